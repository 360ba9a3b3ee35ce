#pragma once

// Public interfaces of the demultiplexers: the program stream demultiplexer (CQELPSDemuxer:
// IQELPSDemuxer, IQELDemuxerTemplate, IQELPSDemuxerEx) and the raw MPEG video demultiplexer
// (CQELm2vDemuxer: IQELm2vDemuxer, IQELDemuxerTemplate).
//
// All are dual interfaces: IUnknown (slots 0-2), IDispatch (slots 3-6), then the operations
// below in table order; a derived interface appends after its base. Properties are get_/put_
// pairs sharing one dispatch identifier. Booleans are VARIANT_BOOL (true = -1).
//
// StreamID: high byte = PES stream_id, low byte = sub-stream identifier (private stream 1
// 0xBD, private stream 2 0xBF), 0 otherwise. An unknown StreamID is no error: getters answer
// their defaults, setters do nothing.

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

namespace qelps {

inline constexpr CLSID CLSID_QELPSDemuxer = MakeGuid("{475740F3-DE43-4808-9B8C-E591C2045A80}");
inline constexpr CLSID CLSID_QELm2vDemuxer = MakeGuid("{FC503515-CB0E-4C52-8A7C-9F83D10EFBD9}");

inline constexpr IID IID_IQELDemuxerTemplate = MakeGuid("{39692938-AF5C-4ADC-B5CE-DE46471962C6}");
inline constexpr IID IID_IQELPSDemuxer = MakeGuid("{BC8D885D-4A5F-4EFE-A9A1-4A8E31E4B48F}");
inline constexpr IID IID_IQELm2vDemuxer = MakeGuid("{923FDB94-462A-4523-BA58-E9E898F78ED9}");
inline constexpr IID IID_IQELPSDemuxerEx = MakeGuid("{7F1AEC3A-5D22-45A3-B0DC-0FA6EF9A3ECD}");

// Media type codes answered by StreamMediaTypeByID, typed; the integer constants are the same.
enum class EDemuxMediaType : int32_t {
  None = 0,  // navigation data, or no such stream
  Audio = 100,
  Video = 200,
  Subpicture = 301,
};
inline constexpr int32_t kDemuxMediaTypeNone = static_cast<int32_t>(EDemuxMediaType::None);
inline constexpr int32_t kDemuxMediaTypeAudio = static_cast<int32_t>(EDemuxMediaType::Audio);
inline constexpr int32_t kDemuxMediaTypeVideo = static_cast<int32_t>(EDemuxMediaType::Video);
inline constexpr int32_t kDemuxMediaTypeSubpicture = static_cast<int32_t>(EDemuxMediaType::Subpicture);
constexpr int32_t QelValue(EDemuxMediaType type) noexcept { return static_cast<int32_t>(type); }

// Dispatch identifiers of the demultiplexer interfaces.
namespace demux_dispid {
// IQELDemuxerTemplate
inline constexpr DISPID Restart = 500010;
inline constexpr DISPID Clear = 500020;
inline constexpr DISPID ClearStream = 500030;
inline constexpr DISPID SendData = 500040;
inline constexpr DISPID ReceiveData = 500050;
inline constexpr DISPID StreamsCount = 500100;
inline constexpr DISPID StreamIDGetAt = 500110;
inline constexpr DISPID StreamPresent = 500120;
inline constexpr DISPID StreamMediaTypeByID = 500130;
inline constexpr DISPID StreamSettingByID = 500140;
inline constexpr DISPID StreamEnabled = 500150;
// IQELPSDemuxer and IQELm2vDemuxer
inline constexpr DISPID SearchState = 501001;
inline constexpr DISPID AutoCorrect = 501002;
// IQELPSDemuxer
inline constexpr DISPID ReceiveAudio = 501050;
inline constexpr DISPID SystemTime = 501060;
// IQELPSDemuxerEx
inline constexpr DISPID GetStreamParams = 601001;
inline constexpr DISPID SetStreamParams = 601002;
inline constexpr DISPID SetAdditionalParam = 601100;
inline constexpr DISPID GetAdditionalParam = 601101;
}  // namespace demux_dispid

// Operations common to both demultiplexers.
struct IQELDemuxerTemplate : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELDemuxerTemplate; }
  // 7: forgets every stream and all input.
  virtual HRESULT Restart() = 0;
  // 8: drops all input and queued data; the streams stay known with their settings.
  virtual HRESULT Clear() = 0;
  // 9: drops the queued data of one stream.
  virtual HRESULT ClearStream(uint16_t StreamID) = 0;
  // 10: appends the bytes of a media sample (ISampleData); null pData = end of input.
  // pNewStreamsCount (may be null) receives the number of streams first seen in this call.
  virtual HRESULT SendData(IUnknown* pData, int32_t* pNewStreamsCount) = 0;
  // 11: one whole frame of the stream as a media sample (one reference), or null. Subpicture
  // streams give one whole unit per sample; navigation streams (0xBF00, 0xBF01, 0xBF50) one
  // PCI, DSI or RDI object (qelps/NavData.h) per packet.
  virtual HRESULT ReceiveData(uint16_t StreamID, IUnknown** pData) = 0;
  // 12
  virtual HRESULT get_StreamsCount(int32_t* pVal) = 0;
  // 13: StreamID at Index in order of discovery; 0 when out of range.
  virtual HRESULT StreamIDGetAt(int32_t Index, uint16_t* pVal) = 0;
  // 14
  virtual HRESULT StreamPresent(uint16_t StreamID, VARIANT_BOOL* pVal) = 0;
  // 15: kDemuxMediaType... code.
  virtual HRESULT StreamMediaTypeByID(uint16_t StreamID, int32_t* pVal) = 0;
  // 16: the stream's format description object (one reference), or null.
  virtual HRESULT StreamSettingByID(uint16_t StreamID, IUnknown** pVal) = 0;
  // 17, 18
  virtual HRESULT get_StreamEnabled(uint16_t StreamID, VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_StreamEnabled(uint16_t StreamID, VARIANT_BOOL newVal) = 0;
};

// Program stream demultiplexer.
struct IQELPSDemuxer : IQELDemuxerTemplate {
  static constexpr const IID& Iid() noexcept { return IID_IQELPSDemuxer; }
  // 19, 20: start-up search state of the video streams.
  virtual HRESULT get_SearchState(int32_t* pVal) = 0;
  virtual HRESULT put_SearchState(int32_t newVal) = 0;
  // 21, 22: frame order correction of the video streams.
  virtual HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_AutoCorrect(VARIANT_BOOL newVal) = 0;
  // 23: whole audio frames lasting at least Duration milliseconds in one sample, or null.
  virtual HRESULT ReceiveAudio(uint16_t StreamID, double Duration, IUnknown** pData) = 0;
  // 24: SCR of the last pack parsed, in milliseconds.
  virtual HRESULT get_SystemTime(double* pVal) = 0;
};

// Raw MPEG-1/2 video demultiplexer.
struct IQELm2vDemuxer : IQELDemuxerTemplate {
  static constexpr const IID& Iid() noexcept { return IID_IQELm2vDemuxer; }
  // 19, 20
  virtual HRESULT get_SearchState(int32_t* pVal) = 0;
  virtual HRESULT put_SearchState(int32_t newVal) = 0;
  // 21, 22
  virtual HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) = 0;
  virtual HRESULT put_AutoCorrect(VARIANT_BOOL newVal) = 0;
};

// Per-stream parameters and named parameters of the program stream demultiplexer.
struct IQELPSDemuxerEx : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IQELPSDemuxerEx; }
  // 7: the video stream's parameter word (bit 0: assign display-order times); aData is left
  // unchanged for other streams.
  virtual HRESULT GetStreamParams(uint16_t aStreamID, uint32_t* aData) = 0;
  // 8
  virtual HRESULT SetStreamParams(uint16_t aStreamID, uint32_t aData) = 0;
  // 9, 10: no named parameters are defined; both have no effect.
  virtual HRESULT SetAdditionalParam(BSTR aParamName, VARIANT ParamValue) = 0;
  virtual HRESULT GetAdditionalParam(BSTR aParamName, VARIANT* ParamValue) = 0;
};

}  // namespace qelps
