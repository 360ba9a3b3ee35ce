#pragma once

// Media sample objects: data samples, compressed video and audio frames, their format
// descriptions and the audio probe. Operation slots are fixed: IUnknown 0-2, IDispatch 3-6,
// then each interface's own operations as numbered below. Slots without a meaning of their
// own are reserved and answer E_NOTIMPL.

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

// Declares reserved slot n.
#define QELPS_RESERVED_SLOT(n) virtual HRESULT Reserved##n() = 0

namespace qelps {

inline constexpr CLSID CLSID_SampleData = MakeGuid("{142B5713-0AA8-4D89-87CC-0AE636F381E9}");
inline constexpr IID IID_ISampleData = MakeGuid("{C04D2557-D06D-406C-BA7D-27657B1F788C}");
inline constexpr CLSID CLSID_CompressedVideoSample = MakeGuid("{B1775B10-FD1E-448D-A5AB-68F1BCDDF4EB}");
inline constexpr IID IID_ICompressedVideoSample = MakeGuid("{D1AB8643-9E1E-4037-A4C1-D166CCF47467}");
inline constexpr CLSID CLSID_CompressedAudioSample = MakeGuid("{3AC2E3B2-9B92-4006-AC78-A1A376F1A212}");
inline constexpr IID IID_ICompressedAudioSample = MakeGuid("{31858644-1101-4825-A7FE-3AA261BA74AC}");
inline constexpr CLSID CLSID_VideoFormatInfo = MakeGuid("{ABB081C7-9765-4225-BC71-0B3F521D143F}");
inline constexpr IID IID_IVideoFormatInfo = MakeGuid("{F6EB57E2-EADD-4D7D-A8C3-3D53023E8DC4}");
inline constexpr CLSID CLSID_AudioFormatInfo = MakeGuid("{573912EE-8BC2-4099-B598-971635E2F602}");
inline constexpr IID IID_IAudioFormatInfo = MakeGuid("{67879F80-A4C8-4907-84FB-C79BE09C7D87}");
inline constexpr CLSID CLSID_AudioProbe = MakeGuid("{75724698-0312-4AE4-AB60-DC23333527F2}");
inline constexpr IID IID_IAudioProbe = MakeGuid("{D59056F1-595F-45BE-9FF5-A3A4219146EA}");
inline constexpr IID IID_IMediaFormat = MakeGuid("{097AB95D-451B-45F7-A8DD-9F8CAA861AF6}");
// Our own identifier: the probe's format result.
inline constexpr IID IID_IAudioProbeResult = MakeGuid("{45D5D181-BBCA-4021-B496-F72E7575994C}");

// FourCC as a little-endian int32 of its four characters ("MPG2" -> 'M' in the low byte).
constexpr int32_t MakeFourCC(const char (&text)[5]) noexcept {
  return static_cast<int32_t>(uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
                              uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24);
}
inline constexpr int32_t kFourCC_MPG1 = MakeFourCC("MPG1");
inline constexpr int32_t kFourCC_MPG2 = MakeFourCC("MPG2");
inline constexpr int32_t kFourCC_MP4V = MakeFourCC("MP4V");  // MPEG-4 visual (ISO/IEC 14496-2)

// Media type codes of a format description.
inline constexpr int32_t kMediaTypeAudio = 100;
inline constexpr int32_t kMediaTypeVideo = 200;

// A block of bytes with a time, a duration and flags. Allocate(n) gives a buffer of n bytes
// whose data size is n; the data size may then be lowered or raised up to the buffer size.
struct ISampleData : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_ISampleData; }
  virtual HRESULT Reset() = 0;                                 // 7: free the buffer, clear time and flags
  virtual HRESULT Free() = 0;                                  // 8: free the buffer only
  virtual HRESULT Allocate(int32_t size) = 0;                  // 9: E_INVALIDARG when < 0
  virtual HRESULT get_Buffer(uint8_t** data) = 0;              // 10: null while none allocated
  virtual HRESULT get_BufferSize(int32_t* size) = 0;           // 11
  virtual HRESULT get_DataSize(int32_t* size) = 0;             // 12
  virtual HRESULT put_DataSize(int32_t size) = 0;              // 13: E_INVALIDARG outside 0..buffer size
  virtual HRESULT get_Discontinuity(VARIANT_BOOL* value) = 0;  // 14
  virtual HRESULT put_Discontinuity(VARIANT_BOOL value) = 0;   // 15
  virtual HRESULT get_TimePresent(VARIANT_BOOL* value) = 0;    // 16
  virtual HRESULT get_Time(double* ms) = 0;                    // 17: 0 while no time is set
  virtual HRESULT put_Time(double ms) = 0;                     // 18: also marks the time present
  virtual HRESULT ClearTime() = 0;                             // 19
  virtual HRESULT get_Duration(double* ms) = 0;                // 20
  virtual HRESULT put_Duration(double ms) = 0;                 // 21
  virtual HRESULT get_SyncPoint(VARIANT_BOOL* value) = 0;      // 22
  virtual HRESULT put_SyncPoint(VARIANT_BOOL value) = 0;       // 23
};

// One coded picture.
struct ICompressedVideoSample : ISampleData {
  static constexpr const IID& Iid() noexcept { return IID_ICompressedVideoSample; }
  virtual HRESULT get_FourCC(int32_t* fourcc) = 0;         // 24
  virtual HRESULT put_FourCC(int32_t fourcc) = 0;          // 25
  virtual HRESULT get_KeyFrame(VARIANT_BOOL* value) = 0;   // 26: picture type 1 (I picture)
  virtual HRESULT get_PictureType(int32_t* type) = 0;      // 27: picture_coding_type, 1 = I
  virtual HRESULT put_PictureType(int32_t type) = 0;       // 28
};

// Audio bytes behind an 18-byte format block (see AudioFormatBlock) and its extra bytes.
struct ICompressedAudioSample : ISampleData {
  static constexpr const IID& Iid() noexcept { return IID_ICompressedAudioSample; }
  virtual HRESULT get_FormatTag(int32_t* tag) = 0;          // 24: from the block; E_FAIL when too short
  virtual HRESULT get_PayloadOffset(int32_t* offset) = 0;   // 25: 18 + extra size; E_FAIL when too short
};

// Queried from either format description object.
struct IMediaFormat : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IMediaFormat; }
  virtual HRESULT get_MediaType(int32_t* type) = 0;  // 7: kMediaTypeVideo or kMediaTypeAudio
  virtual HRESULT CopySetting(IUnknown** out) = 0;   // 8: the object's identity, one reference
};

// Format of a video stream. Getter at slot n - 1, setter at slot n.
struct IVideoFormatInfo : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IVideoFormatInfo; }
  QELPS_RESERVED_SLOT(7);
  QELPS_RESERVED_SLOT(8);
  QELPS_RESERVED_SLOT(9);
  QELPS_RESERVED_SLOT(10);
  QELPS_RESERVED_SLOT(11);
  QELPS_RESERVED_SLOT(12);
  virtual HRESULT get_FourCC(int32_t* v) = 0;             // 13
  virtual HRESULT put_FourCC(int32_t v) = 0;              // 14
  virtual HRESULT get_BitRate(int32_t* v) = 0;            // 15: bits per second
  virtual HRESULT put_BitRate(int32_t v) = 0;             // 16
  virtual HRESULT get_FrameRate(double* v) = 0;           // 17: frames per second
  virtual HRESULT put_FrameRate(double v) = 0;            // 18
  virtual HRESULT get_Width(int32_t* v) = 0;              // 19: coded width
  virtual HRESULT put_Width(int32_t v) = 0;               // 20
  virtual HRESULT get_Height(int32_t* v) = 0;             // 21: coded height
  virtual HRESULT put_Height(int32_t v) = 0;              // 22
  virtual HRESULT get_Chroma(int32_t* v) = 0;             // 23: 2 = 4:2:0, 0x10000 = 4:2:2, 0x20000 = 4:4:4
  virtual HRESULT put_Chroma(int32_t v) = 0;              // 24
  virtual HRESULT get_AspectX(int32_t* v) = 0;            // 25: display aspect ratio X:Y
  virtual HRESULT put_AspectX(int32_t v) = 0;             // 26
  virtual HRESULT get_AspectY(int32_t* v) = 0;            // 27
  virtual HRESULT put_AspectY(int32_t v) = 0;             // 28
  QELPS_RESERVED_SLOT(29);
  virtual HRESULT get_SubType(int32_t* v) = 0;            // 30: 21 for MPEG video
  virtual HRESULT put_SubType(int32_t v) = 0;             // 31
  virtual HRESULT get_Version(int32_t* v) = 0;            // 32: 1 = MPEG-1, 2 = MPEG-2
  virtual HRESULT put_Version(int32_t v) = 0;             // 33
  QELPS_RESERVED_SLOT(34);
  QELPS_RESERVED_SLOT(35);
  QELPS_RESERVED_SLOT(36);
  QELPS_RESERVED_SLOT(37);
  QELPS_RESERVED_SLOT(38);
  QELPS_RESERVED_SLOT(39);
  virtual HRESULT get_ConstantRate(VARIANT_BOOL* v) = 0;  // 40
  virtual HRESULT put_ConstantRate(VARIANT_BOOL v) = 0;   // 41
  QELPS_RESERVED_SLOT(42);
  QELPS_RESERVED_SLOT(43);
  virtual HRESULT get_Profile(int32_t* v) = 0;            // 44
  virtual HRESULT put_Profile(int32_t v) = 0;             // 45
  virtual HRESULT get_Level(int32_t* v) = 0;              // 46
  virtual HRESULT put_Level(int32_t v) = 0;               // 47
  virtual HRESULT get_LowDelay(VARIANT_BOOL* v) = 0;      // 48
  virtual HRESULT put_LowDelay(VARIANT_BOOL v) = 0;       // 49
  QELPS_RESERVED_SLOT(50);
  QELPS_RESERVED_SLOT(51);
  QELPS_RESERVED_SLOT(52);
  QELPS_RESERVED_SLOT(53);
  virtual HRESULT get_Interlaced(VARIANT_BOOL* v) = 0;    // 54
  virtual HRESULT put_Interlaced(VARIANT_BOOL v) = 0;     // 55
  QELPS_RESERVED_SLOT(56);
  QELPS_RESERVED_SLOT(57);
  QELPS_RESERVED_SLOT(58);
  QELPS_RESERVED_SLOT(59);
  QELPS_RESERVED_SLOT(60);
  QELPS_RESERVED_SLOT(61);
  QELPS_RESERVED_SLOT(62);
  QELPS_RESERVED_SLOT(63);
  QELPS_RESERVED_SLOT(64);
  QELPS_RESERVED_SLOT(65);
  QELPS_RESERVED_SLOT(66);
  QELPS_RESERVED_SLOT(67);
  QELPS_RESERVED_SLOT(68);
  QELPS_RESERVED_SLOT(69);
  QELPS_RESERVED_SLOT(70);
  QELPS_RESERVED_SLOT(71);
  QELPS_RESERVED_SLOT(72);
  QELPS_RESERVED_SLOT(73);
  QELPS_RESERVED_SLOT(74);
  QELPS_RESERVED_SLOT(75);
  QELPS_RESERVED_SLOT(76);
  QELPS_RESERVED_SLOT(77);
  QELPS_RESERVED_SLOT(78);
  QELPS_RESERVED_SLOT(79);
  QELPS_RESERVED_SLOT(80);
  QELPS_RESERVED_SLOT(81);
  virtual HRESULT get_DisplayWidth(int32_t* v) = 0;             // 82
  virtual HRESULT put_DisplayWidth(int32_t v) = 0;              // 83
  virtual HRESULT get_DisplayHeight(int32_t* v) = 0;            // 84
  virtual HRESULT put_DisplayHeight(int32_t v) = 0;             // 85
  virtual HRESULT get_VbvBufferSize(int32_t* v) = 0;            // 86
  virtual HRESULT put_VbvBufferSize(int32_t v) = 0;             // 87
  virtual HRESULT get_ColourDescription(int32_t* v) = 0;        // 88: colour description flag
  virtual HRESULT put_ColourDescription(int32_t v) = 0;         // 89
  virtual HRESULT get_ColourPrimaries(int32_t* v) = 0;          // 90
  virtual HRESULT put_ColourPrimaries(int32_t v) = 0;           // 91
  virtual HRESULT get_TransferCharacteristics(int32_t* v) = 0;  // 92
  virtual HRESULT put_TransferCharacteristics(int32_t v) = 0;   // 93
  virtual HRESULT get_MatrixCoefficients(int32_t* v) = 0;       // 94
  virtual HRESULT put_MatrixCoefficients(int32_t v) = 0;        // 95
  // Byte arrays: put copies the caller's array (which the caller keeps); get hands out a new
  // copy that the caller destroys (null when never set).
  virtual HRESULT get_IntraMatrix(SAFEARRAY** v) = 0;           // 96: 64 bytes, raster order
  virtual HRESULT put_IntraMatrix(SAFEARRAY* v) = 0;            // 97
  virtual HRESULT get_NonIntraMatrix(SAFEARRAY** v) = 0;        // 98
  virtual HRESULT put_NonIntraMatrix(SAFEARRAY* v) = 0;         // 99
  virtual HRESULT get_SequenceHeader(SAFEARRAY** v) = 0;        // 100: sequence header and extensions
  virtual HRESULT put_SequenceHeader(SAFEARRAY* v) = 0;         // 101
};

// Format of an audio stream (the fields of the 18-byte format block and the speaker mask).
// Getter at slot n - 1, setter at slot n.
struct IAudioFormatInfo : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IAudioFormatInfo; }
  QELPS_RESERVED_SLOT(7);
  QELPS_RESERVED_SLOT(8);
  QELPS_RESERVED_SLOT(9);
  QELPS_RESERVED_SLOT(10);
  QELPS_RESERVED_SLOT(11);
  QELPS_RESERVED_SLOT(12);
  virtual HRESULT get_FormatTag(int32_t* v) = 0;      // 13
  virtual HRESULT put_FormatTag(int32_t v) = 0;       // 14
  virtual HRESULT get_SamplesPerSec(int32_t* v) = 0;  // 15
  virtual HRESULT put_SamplesPerSec(int32_t v) = 0;   // 16
  virtual HRESULT get_BitRate(int32_t* v) = 0;        // 17: bits per second (average bytes per second x 8)
  virtual HRESULT put_BitRate(int32_t v) = 0;         // 18
  virtual HRESULT get_Channels(int32_t* v) = 0;       // 19
  virtual HRESULT put_Channels(int32_t v) = 0;        // 20
  virtual HRESULT get_BitsPerSample(int32_t* v) = 0;  // 21
  virtual HRESULT put_BitsPerSample(int32_t v) = 0;   // 22
  virtual HRESULT get_BlockAlign(int32_t* v) = 0;     // 23
  virtual HRESULT put_BlockAlign(int32_t v) = 0;      // 24
  QELPS_RESERVED_SLOT(25);
  virtual HRESULT get_ChannelMask(int32_t* v) = 0;    // 26
  virtual HRESULT put_ChannelMask(int32_t v) = 0;     // 27
  // Extra bytes of the format block; same ownership as the video byte arrays.
  virtual HRESULT get_ExtraData(SAFEARRAY** v) = 0;   // 28
  virtual HRESULT put_ExtraData(SAFEARRAY* v) = 0;    // 29
};

// Format found by the audio probe; read-only.
struct IAudioProbeResult : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IAudioProbeResult; }
  virtual HRESULT get_SamplesPerSec(int32_t* v) = 0;    // 7
  virtual HRESULT get_BitRate(int32_t* v) = 0;          // 8: bits per second
  QELPS_RESERVED_SLOT(9);
  QELPS_RESERVED_SLOT(10);
  virtual HRESULT get_Channels(int32_t* v) = 0;         // 11
  virtual HRESULT get_ChannelMask(int32_t* v) = 0;      // 12
  virtual HRESULT get_BitsPerSample(int32_t* v) = 0;    // 13
  virtual HRESULT get_FormatTag(int32_t* v) = 0;        // 14
  QELPS_RESERVED_SLOT(15);
  virtual HRESULT get_BlockAlign(int32_t* v) = 0;       // 16
};

// Examines compressed audio and reports its format.
struct IAudioProbe : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IAudioProbe; }
  virtual HRESULT Initialize(int32_t value) = 0;                    // 7: called once, with 20
  QELPS_RESERVED_SLOT(8);
  // 9: examines a compressed audio sample (format block + bytes); S_OK with an output sample
  // (one reference) once the format is recognised.
  virtual HRESULT Examine(ISampleData* in, ISampleData** out) = 0;
  QELPS_RESERVED_SLOT(10);
  QELPS_RESERVED_SLOT(11);
  QELPS_RESERVED_SLOT(12);
  QELPS_RESERVED_SLOT(13);
  QELPS_RESERVED_SLOT(14);
  QELPS_RESERVED_SLOT(15);
  QELPS_RESERVED_SLOT(16);
  QELPS_RESERVED_SLOT(17);
  QELPS_RESERVED_SLOT(18);
  QELPS_RESERVED_SLOT(19);
  QELPS_RESERVED_SLOT(20);
  QELPS_RESERVED_SLOT(21);
  QELPS_RESERVED_SLOT(22);
  QELPS_RESERVED_SLOT(23);
  QELPS_RESERVED_SLOT(24);
  QELPS_RESERVED_SLOT(25);
  QELPS_RESERVED_SLOT(26);
  QELPS_RESERVED_SLOT(27);
  QELPS_RESERVED_SLOT(28);
  QELPS_RESERVED_SLOT(29);
  virtual HRESULT get_Format(IAudioProbeResult** out) = 0;          // 30: null until recognised
};

}  // namespace qelps

// Implements reserved slot n in an object class.
#define QELPS_IMPLEMENT_RESERVED_SLOT(n) \
  ::qelps::HRESULT Reserved##n() override { return ::qelps::E_NOTIMPL; }
