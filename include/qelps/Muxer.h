#pragma once

// Public interfaces of the multiplexers: the program stream multiplexer (CQELPSMuxer:
// IQELPSMuxer, IQELMuxerTemplate, IQELPSMuxerParams) and the DVD-Video multiplexer
// (CQELDVDMuxer: IQELDVDMuxer, IQELPSMuxer, IQELMuxerTemplate, IQELPSMuxerParams,
// IQELDVDMuxerParams).
//
// All are dual interfaces: IUnknown (slots 0-2), IDispatch (slots 3-6), then the operations
// below in table order; a derived interface appends after its base. Properties are get_/put_
// pairs sharing one dispatch identifier. Booleans are VARIANT_BOOL (true = -1).
//
// StreamID: high byte = PES stream_id, low byte = sub-stream identifier. Multiplexer forms:
// 0xE0xx video, 0xC0xx-0xDFxx MPEG audio, 0xBDA0-0xBDA7 LPCM, 0xBD80-0xBD87 AC-3,
// 0xBD88-0xBD8F DTS, 0xBD20-0xBD3F subpicture. An unknown StreamID is no error: getters answer
// their defaults, setters do nothing.

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

namespace qelps {

inline constexpr CLSID CLSID_QELPSMuxer = MakeGuid("{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}");
inline constexpr CLSID CLSID_QELDVDMuxer = MakeGuid("{74D257BF-2A5A-4852-A315-A3D8B25A000A}");

inline constexpr IID IID_IQELMuxerTemplate = MakeGuid("{F20ABBF9-89A1-4B73-B9BD-211F542AD0FF}");
inline constexpr IID IID_IQELPSMuxer = MakeGuid("{0403A096-1171-42E9-B38F-0854CFBFC351}");
inline constexpr IID IID_IQELDVDMuxer = MakeGuid("{5918142B-B8E3-4FE4-A9FF-823C182453F2}");
inline constexpr IID IID_IQELPSMuxerParams = MakeGuid("{3BAE2EF8-F322-4FDF-9A39-4F8D0C9D708F}");
inline constexpr IID IID_IQELDVDMuxerParams = MakeGuid("{A673CCF9-96BC-4C3A-9489-188D0EBC09EA}");
inline constexpr IID IID__IQELDVDMuxerEvents = MakeGuid("{51198C8F-0AE0-4CB6-BD3B-AF94B58F3D12}");

// Stream presets of Reset, typed; the integer constants below are the same values, for
// Reset(int32_t) and late-bound callers.
enum class EMuxPreset : int32_t {
  Mpeg1 = 0,        // MPEG-1 system stream, 2324-byte sectors
  Mpeg1Sector = 1,  // as Mpeg1, 20 zero bytes ending audio packs
  Mpeg2 = 2,        // MPEG-2 program stream, 2048-byte sectors
  Mpeg2Sector = 3,  // MPEG-2, 2324-byte sectors
  Dvd = 4,          // DVD-Video: fixed rate, navigation packs
  DvdNoNav = 5,     // DVD-Video rate and buffers, no navigation packs
  Stored = -1,      // the preset of a new object (Mpeg2)
};
inline constexpr int32_t kMuxPresetMpeg1 = static_cast<int32_t>(EMuxPreset::Mpeg1);
inline constexpr int32_t kMuxPresetMpeg1Sector = static_cast<int32_t>(EMuxPreset::Mpeg1Sector);
inline constexpr int32_t kMuxPresetMpeg2 = static_cast<int32_t>(EMuxPreset::Mpeg2);
inline constexpr int32_t kMuxPresetMpeg2Sector = static_cast<int32_t>(EMuxPreset::Mpeg2Sector);
inline constexpr int32_t kMuxPresetDvd = static_cast<int32_t>(EMuxPreset::Dvd);
inline constexpr int32_t kMuxPresetDvdNoNav = static_cast<int32_t>(EMuxPreset::DvdNoNav);
inline constexpr int32_t kMuxPresetStored = static_cast<int32_t>(EMuxPreset::Stored);

// ReceiveData Mode bits, typed (combine with |); the integer constants are the same bits.
enum class EMuxMode : int32_t {
  None = 0,        // multiplex what is ready
  EndOfInput = 1,  // flush everything, end the program stream
  SectionEnd = 2,  // flush video, other streams up to its end
};
constexpr EMuxMode operator|(EMuxMode a, EMuxMode b) noexcept {
  return static_cast<EMuxMode>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
inline constexpr int32_t kMuxModeEndOfInput = static_cast<int32_t>(EMuxMode::EndOfInput);
inline constexpr int32_t kMuxModeSectionEnd = static_cast<int32_t>(EMuxMode::SectionEnd);

// Per-stream AlignMode values: where packets start.
enum class EMuxAlignMode : int32_t {
  None = 0,        // a packet ends only when it is full (default of audio)
  EveryUnit = 1,   // every access unit starts a packet (default of subpictures: each unit keeps its PTS)
  IPictures = 2,   // every I picture starts a packet (default of video)
};
// Per-stream TimestampsMode values: which video pictures keep their PTS/DTS.
enum class EMuxTimestampsMode : int32_t {
  All = 0,         // every picture (default, except after the DVD preset)
  NoB = 1,         // I and P pictures
  IOnly = 2,       // I pictures only (default of video added after Reset(EMuxPreset::Dvd))
};

// The integer form of a typed preset or mode: muxer->Reset(QelValue(EMuxPreset::Dvd)).
constexpr int32_t QelValue(EMuxPreset preset) noexcept { return static_cast<int32_t>(preset); }
constexpr int32_t QelValue(EMuxMode mode) noexcept { return static_cast<int32_t>(mode); }
constexpr int32_t QelValue(EMuxAlignMode mode) noexcept { return static_cast<int32_t>(mode); }
constexpr int32_t QelValue(EMuxTimestampsMode mode) noexcept { return static_cast<int32_t>(mode); }

// Named parameter of GetAdditionalParam: bytes handed out since Reset, as VT_UI8.
inline constexpr char16_t kMuxParamFileSize[] = u"FileSize";

// Dispatch identifiers of the multiplexer interfaces.
namespace mux_dispid {
// IQELMuxerTemplate
inline constexpr DISPID Reset = 600010;
inline constexpr DISPID ReceiveData = 600040;
inline constexpr DISPID SendData = 600050;
inline constexpr DISPID StreamsCount = 600060;
inline constexpr DISPID GetStreamID = 600061;
inline constexpr DISPID AddStream = 600062;
inline constexpr DISPID RemoveStreamByIndex = 600063;
inline constexpr DISPID RemoveStreamByID = 600064;
inline constexpr DISPID RemoveAllStreams = 600065;
inline constexpr DISPID StreamEnabled = 600070;
inline constexpr DISPID StreamNoData = 600080;
// IQELPSMuxer
inline constexpr DISPID PSTDBufferScale = 601010;
inline constexpr DISPID PSTDBufferSize = 601020;
inline constexpr DISPID AlignMode = 601030;
inline constexpr DISPID TimestampsMode = 601040;
inline constexpr DISPID SectorSize = 601050;
inline constexpr DISPID PaddingSize = 601060;
inline constexpr DISPID VideoDelay = 601070;
inline constexpr DISPID AudioDelay = 601080;
inline constexpr DISPID PrivateDelay = 601090;
inline constexpr DISPID SectorsDelay = 601100;
inline constexpr DISPID InsertSysPacket = 601110;
inline constexpr DISPID Original = 601120;
inline constexpr DISPID InsertEndPaket = 601130;
inline constexpr DISPID MuxRate = 601140;
// IQELDVDMuxer
inline constexpr DISPID VOBID = 602010;
inline constexpr DISPID CELLID = 602020;
inline constexpr DISPID CurrentSector = 602030;
inline constexpr DISPID AnalogProtectionSystem = 602050;
inline constexpr DISPID UserOperationMask = 602060;
inline constexpr DISPID CellAdd = 602100;
inline constexpr DISPID FinalizeCell = 602110;
inline constexpr DISPID CELLsCount = 602120;
inline constexpr DISPID VOBUsCount = 602130;
inline constexpr DISPID VOBUStartPTM = 602140;
inline constexpr DISPID VOBUStartSector = 602150;
inline constexpr DISPID VOBUSectorsCount = 602160;
inline constexpr DISPID VOBUFramesCount = 602170;
inline constexpr DISPID LastPTM = 602180;
// IQELPSMuxerParams and IQELDVDMuxerParams
inline constexpr DISPID SetAdditionalParam = 603010;
inline constexpr DISPID GetAdditionalParam = 603012;
// _IQELDVDMuxerEvents
inline constexpr DISPID OnFinalizeCell = 1;
}  // namespace mux_dispid

// Operations common to both multiplexers.
struct IQELMuxerTemplate : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELMuxerTemplate; }
  // 7: discards all streams and data and starts empty with the preset (0-5, -1 = the stored
  // preset 2). E_INVALIDARG for any other value; the previous state is kept.
  virtual HRESULT Reset(int32_t StreamPreset) = 0;
  // 8: runs the multiplexer (Mode bits kMuxMode...) and hands out, in one new media sample
  // (ISampleData, one reference), every pack completed since the last call; null when none.
  virtual HRESULT ReceiveData(int32_t Mode, IUnknown** pData) = 0;
  // 9: one input sample (ISampleData) for the stream: one picture for video, a format block
  // followed by audio bytes for audio. Null samples and unknown streams are ignored.
  virtual HRESULT SendData(uint16_t StreamID, IUnknown* pData) = 0;
  // 10
  virtual HRESULT get_StreamsCount(int32_t* pVal) = 0;
  // 11: StreamID of table entry Index; 0 when out of range.
  virtual HRESULT GetStreamID(int32_t Index, uint16_t* pVal) = 0;
  // 12: E_INVALIDARG for a StreamID that names no supported stream (table unchanged); an
  // existing StreamID is no change.
  virtual HRESULT AddStream(uint16_t StreamID, int32_t ExtType) = 0;
  // 13, 14, 15
  virtual HRESULT RemoveStreamByIndex(int32_t Index) = 0;
  virtual HRESULT RemoveStreamByID(uint16_t StreamID) = 0;
  virtual HRESULT RemoveAllStreams() = 0;
  // 16, 17
  virtual HRESULT get_StreamEnabled(uint16_t StreamID, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_StreamEnabled(uint16_t StreamID, VARIANT_BOOL newVal) = 0;
  // 18: true while the multiplexer is waiting for this stream and another one runs far ahead.
  virtual HRESULT get_StreamNoData(uint16_t StreamID, VARIANT_BOOL* pVal) = 0;
};

// Program stream multiplexer: per-stream settings (slots 19-26) and global settings (27-46).
// Per-stream gets answer -1 for an unknown StreamID.
//
// When settings take effect. Reset discards all of them (the preset's values return), so a host
// sets them after Reset. These are copied into a stream when AddStream creates it, so they
// must be set before AddStream and a later change leaves existing streams as they are:
//   VideoDelay, AudioDelay, PrivateDelay  the new stream's start delay (by its class)
//   SectorsDelay                          added to that start delay, in packs (counts only for
//                                         streams added once multiplexing has started since Reset)
//   PaddingSize                           the zero stuffing of a new audio stream's packs (it is
//                                         also read at every system header pack)
// MuxRate is read once when multiplexing starts (the first ReceiveData with all streams ready).
// The per-stream settings (PSTDBufferScale, PSTDBufferSize, AlignMode, TimestampsMode) address
// an existing stream; AddStream gives them their defaults, and PSTDBufferScale/PSTDBufferSize are
// overwritten once the stream's format is recognised. SectorSize, InsertSysPacket, Original and
// InsertEndPaket are read as packs are written.
struct IQELPSMuxer : IQELMuxerTemplate {
  static constexpr const IID& Iid() noexcept { return IID_IQELPSMuxer; }
  virtual HRESULT get_PSTDBufferScale(uint16_t StreamID, int32_t* pVal) = 0;  // 19
  virtual HRESULT put_PSTDBufferScale(uint16_t StreamID, int32_t newVal) = 0;  // 20
  virtual HRESULT get_PSTDBufferSize(uint16_t StreamID, int32_t* pVal) = 0;   // 21
  virtual HRESULT put_PSTDBufferSize(uint16_t StreamID, int32_t newVal) = 0;   // 22
  virtual HRESULT get_AlignMode(uint16_t StreamID, int32_t* pVal) = 0;        // 23
  virtual HRESULT put_AlignMode(uint16_t StreamID, int32_t newVal) = 0;        // 24
  virtual HRESULT get_TimestampsMode(uint16_t StreamID, int32_t* pVal) = 0;   // 25
  virtual HRESULT put_TimestampsMode(uint16_t StreamID, int32_t newVal) = 0;   // 26
  virtual HRESULT get_SectorSize(int32_t* pVal) = 0;                          // 27
  // 28: E_INVALIDARG (value kept) outside 256..65536 or below twice the PaddingSize.
  virtual HRESULT put_SectorSize(int32_t newVal) = 0;                          // 28
  virtual HRESULT get_PaddingSize(int32_t* pVal) = 0;                         // 29
  // 30: E_INVALIDARG (value kept) below 0 or above half the SectorSize.
  virtual HRESULT put_PaddingSize(int32_t newVal) = 0;                         // 30
  virtual HRESULT get_VideoDelay(int32_t* pVal) = 0;                          // 31: ms, 0 to 10000 (E_INVALIDARG otherwise, value kept)
  virtual HRESULT put_VideoDelay(int32_t newVal) = 0;                          // 32
  virtual HRESULT get_AudioDelay(int32_t* pVal) = 0;                          // 33
  virtual HRESULT put_AudioDelay(int32_t newVal) = 0;                          // 34
  virtual HRESULT get_PrivateDelay(int32_t* pVal) = 0;                        // 35
  virtual HRESULT put_PrivateDelay(int32_t newVal) = 0;                        // 36
  virtual HRESULT get_SectorsDelay(int32_t* pVal) = 0;                        // 37
  virtual HRESULT put_SectorsDelay(int32_t newVal) = 0;                        // 38
  virtual HRESULT get_InsertSysPacket(VARIANT_BOOL* pVal) = 0;                // 39
  virtual HRESULT put_InsertSysPacket(VARIANT_BOOL newVal) = 0;                // 40
  virtual HRESULT get_Original(VARIANT_BOOL* pVal) = 0;                       // 41
  virtual HRESULT put_Original(VARIANT_BOOL newVal) = 0;                       // 42
  virtual HRESULT get_InsertEndPaket(VARIANT_BOOL* pVal) = 0;                 // 43
  virtual HRESULT put_InsertEndPaket(VARIANT_BOOL newVal) = 0;                 // 44
  virtual HRESULT get_MuxRate(int32_t* pVal) = 0;                             // 45: units of 50 bytes/s
  virtual HRESULT put_MuxRate(int32_t newVal) = 0;                             // 46
};

// DVD-Video multiplexer: cells, VOBUs and navigation pack settings (slots 47-65).
//
// Reset uses the DVD preset (4) whatever the value; Reset(1) keeps CurrentSector, the VOB and
// cell numbers and the cell's elapsed time (the next VOB continues the numbering). Nothing is
// output before the first CellAdd. CellAdd while a cell is current announces the next cell:
// the current one ends before the first video sample that carries a GOP header, which opens
// the new one. Every finished cell, the last one included (at the end of the input), is
// reported once through the connection point for _IQELDVDMuxerEvents. A VOBU is handed out
// once the VOBUs up to 120 s after it are known (or its cell or the input ends), so that all
// of its search offsets can be given; the VOB end time in its DSI is LastPTM when set, the real
// end when the VOB has ended by then, and 0xFFFFFFFF (not known yet) otherwise.
struct IQELDVDMuxer : IQELPSMuxer {
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDMuxer; }
  virtual HRESULT get_VOBID(int32_t* pVal) = 0;                                          // 47
  virtual HRESULT put_VOBID(int32_t newVal) = 0;                                          // 48
  virtual HRESULT get_CELLID(int32_t* pVal) = 0;                                         // 49
  virtual HRESULT put_CELLID(int32_t newVal) = 0;                                         // 50
  virtual HRESULT get_CurrentSector(int32_t* pVal) = 0;                                  // 51
  virtual HRESULT put_CurrentSector(int32_t newVal) = 0;                                  // 52
  virtual HRESULT get_AnalogProtectionSystem(int32_t* pVal) = 0;                         // 53
  virtual HRESULT put_AnalogProtectionSystem(int32_t newVal) = 0;                         // 54
  virtual HRESULT get_UserOperationMask(int32_t* pVal) = 0;                              // 55
  virtual HRESULT put_UserOperationMask(int32_t newVal) = 0;                              // 56
  virtual HRESULT CellAdd(int32_t VOBID, int32_t CELLID) = 0;                            // 57
  virtual HRESULT FinalizeCell(VARIANT_BOOL Discontinuity, VARIANT_BOOL* Finalized) = 0; // 58
  virtual HRESULT get_CELLsCount(int32_t* pVal) = 0;                                     // 59
  virtual HRESULT get_VOBUsCount(int32_t CellIndex, int32_t* pVal) = 0;                  // 60
  virtual HRESULT get_VOBUStartPTM(int32_t CellIndex, int32_t VobuIndex, int64_t* pVal) = 0;   // 61
  virtual HRESULT get_VOBUStartSector(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) = 0;  // 62
  virtual HRESULT get_VOBUSectorsCount(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) = 0; // 63
  virtual HRESULT get_VOBUFramesCount(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) = 0;  // 64
  // 65: the VOB end time (90 kHz) written into the DSI; -1 = the VOB's real end.
  virtual HRESULT put_LastPTM(int32_t newVal) = 0;
};

// Named parameters of the program stream multiplexer.
struct IQELPSMuxerParams : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELPSMuxerParams; }
  // 7: accepts any name and value and stores nothing.
  virtual HRESULT SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) = 0;
  // 8: "FileSize" (exact) gives VT_UI8 bytes handed out since Reset; other names leave
  // ParamValue untouched.
  virtual HRESULT GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) = 0;
};

// Named parameters of the DVD multiplexer: the same two operations.
struct IQELDVDMuxerParams : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELDVDMuxerParams; }
  virtual HRESULT SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) = 0;  // 7
  virtual HRESULT GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) = 0;  // 8
};

// Events of the DVD multiplexer (outgoing, dispatch only): a sink advised at the multiplexer's
// connection point receives Invoke(OnFinalizeCell) with two VT_I4 arguments, VOBID and CELLID,
// once for every finished cell, from inside ReceiveData.
struct _IQELDVDMuxerEvents : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID__IQELDVDMuxerEvents; }
};

}  // namespace qelps
