#pragma once
// Component classes of the program stream multiplexer. CQELPSMuxerImpl<TFinal, TMain> puts the
// multiplexer engine behind its main interface (IQELPSMuxer or one derived from it) and
// IQELPSMuxerParams, early- and late-bound; every operation runs through the object's
// CObjectLock.

#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "mux/CESStream.h"
#include "mux/CMuxer.h"
#include "esparse/CParser.h"
#include "module/CObjectLock.h"
#include "platform/CComponent.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"

namespace qelps {

template <class TFinal, class TMain>
class CQELPSMuxerImpl : public CMuxer, public CComponent, public TMain, public IQELPSMuxerParams {
 public:
  // The class of the final object, by its main interface.
  static constexpr const CLSID& kClassId =
      std::is_same_v<TMain, IQELDVDMuxer> ? CLSID_QELDVDMuxer : CLSID_QELPSMuxer;

  QELPS_COMPONENT_UNKNOWN()
  // Every operation of every interface is reachable late-bound, through the type library.
  QELPS_COMPONENT_LATE_BINDING(kClassId)

  // IQELMuxerTemplate
  HRESULT Reset(int32_t StreamPreset) override {
    return lock_.Run([&] { return CMuxer::Reset(StreamPreset) ? S_OK : E_INVALIDARG; });
  }
  HRESULT ReceiveData(int32_t Mode, IUnknown** pData) override {
    if (!pData) return E_POINTER;
    *pData = nullptr;
    return lock_.Run([&] {
      ISampleData* sample = nullptr;
      const HRESULT hr = CMuxer::ReceiveData(Mode, &sample);
      *pData = sample;
      return hr;
    });
  }
  HRESULT SendData(uint16_t StreamID, IUnknown* pData) override {
    return lock_.Run([&] { CMuxer::SendData(StreamID, pData); });
  }
  HRESULT get_StreamsCount(int32_t* pVal) override {
    return lock_.Get(pVal, [&] { return CMuxer::StreamsCount(); });
  }
  HRESULT GetStreamID(int32_t Index, uint16_t* pVal) override {
    return lock_.Get(pVal, [&] { return CMuxer::GetStreamID(Index); });
  }
  HRESULT AddStream(uint16_t StreamID, int32_t ExtType) override {
    return lock_.Run([&] { return CMuxer::AddStream(StreamID, ExtType) ? S_OK : E_INVALIDARG; });
  }
  HRESULT RemoveStreamByIndex(int32_t Index) override {
    return lock_.Run([&] { CMuxer::RemoveStreamByIndex(Index); });
  }
  HRESULT RemoveStreamByID(uint16_t StreamID) override {
    return lock_.Run([&] { CMuxer::RemoveStreamByID(StreamID); });
  }
  HRESULT RemoveAllStreams() override {
    return lock_.Run([&] { CMuxer::RemoveAllStreams(); });
  }
  HRESULT get_StreamEnabled(uint16_t StreamID, VARIANT_BOOL* pVal) override {
    return lock_.Get(pVal, [&] {
      const CESStream* s = FindStream(StreamID);
      return ToVariantBool(s && s->enabled);
    });
  }
  HRESULT put_StreamEnabled(uint16_t StreamID, VARIANT_BOOL newVal) override {
    return PutStream(StreamID, [&](CESStream& s) { s.enabled = newVal != 0; });
  }
  HRESULT get_StreamNoData(uint16_t StreamID, VARIANT_BOOL* pVal) override {
    return lock_.Get(pVal, [&] { return ToVariantBool(CMuxer::StreamNoData(StreamID)); });
  }

  // IQELPSMuxer, per stream
  HRESULT get_PSTDBufferScale(uint16_t StreamID, int32_t* pVal) override {
    return GetStream(StreamID, pVal, [](const CESStream& s) { return int32_t{s.pstdScale}; });
  }
  HRESULT put_PSTDBufferScale(uint16_t StreamID, int32_t newVal) override {
    // The P-STD field has one scale bit: 128 or 1024 bytes; anything else would spill into
    // its marker bits.
    if (newVal != kPstdScaleSmall && newVal != kPstdScaleLarge) return E_INVALIDARG;
    return PutStream(StreamID, [&](CESStream& s) { s.pstdScale = static_cast<uint16_t>(newVal); });
  }
  HRESULT get_PSTDBufferSize(uint16_t StreamID, int32_t* pVal) override {
    return GetStream(StreamID, pVal, [](const CESStream& s) { return int32_t{s.pstdSize}; });
  }
  HRESULT put_PSTDBufferSize(uint16_t StreamID, int32_t newVal) override {
    return PutStream(StreamID, [&](CESStream& s) { s.pstdSize = static_cast<uint16_t>(newVal); });
  }
  HRESULT get_AlignMode(uint16_t StreamID, int32_t* pVal) override {
    return GetStream(StreamID, pVal, [](const CESStream& s) { return s.filler->alignMode; });
  }
  HRESULT put_AlignMode(uint16_t StreamID, int32_t newVal) override {
    return PutStream(StreamID, [&](CESStream& s) { s.filler->alignMode = newVal; });
  }
  HRESULT get_TimestampsMode(uint16_t StreamID, int32_t* pVal) override {
    return GetStream(StreamID, pVal, [](const CESStream& s) { return s.parser->TimestampsMode(); });
  }
  HRESULT put_TimestampsMode(uint16_t StreamID, int32_t newVal) override {
    return PutStream(StreamID, [&](CESStream& s) { s.parser->SetTimestampsMode(newVal); });
  }

  // IQELPSMuxer, global
  HRESULT get_SectorSize(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::SectorSize); }
  // Outside these sizes the writer cannot keep every pack at SectorSize with its headers and
  // data in it (packs come out short or long, or their data is lost), so they are refused.
  static constexpr int32_t kMinSectorSize = 256;
  static constexpr int32_t kMaxSectorSize = 65536;
  HRESULT put_SectorSize(int32_t v) override {
    return lock_.Run([&] {
      if (v < kMinSectorSize || v > kMaxSectorSize || packWriter->PaddingSize > v / 2) return E_INVALIDARG;
      packWriter->SectorSize = v;
      return S_OK;
    });
  }
  HRESULT get_PaddingSize(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::PaddingSize); }
  HRESULT put_PaddingSize(int32_t v) override {
    return lock_.Run([&] {
      if (v < 0 || v > packWriter->SectorSize / 2) return E_INVALIDARG;
      packWriter->PaddingSize = v;
      return S_OK;
    });
  }
  // A start delay before the clock starts loses the stream's first units, and one of days
  // leaves the clock crawling towards it, so delays are kept to 0 to 10 s.
  static constexpr int32_t kMaxStartDelayMs = 10000;
  HRESULT PutDelay(int32_t v, int32_t CPSSpecific::*field) {
    if (v < 0 || v > kMaxStartDelayMs) return E_INVALIDARG;
    return PutSetting(v, field);
  }
  HRESULT get_VideoDelay(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::VideoDelay); }
  HRESULT put_VideoDelay(int32_t v) override { return PutDelay(v, &CPSSpecific::VideoDelay); }
  HRESULT get_AudioDelay(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::AudioDelay); }
  HRESULT put_AudioDelay(int32_t v) override { return PutDelay(v, &CPSSpecific::AudioDelay); }
  HRESULT get_PrivateDelay(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::PrivateDelay); }
  HRESULT put_PrivateDelay(int32_t v) override { return PutDelay(v, &CPSSpecific::PrivateDelay); }
  HRESULT get_SectorsDelay(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::SectorsDelay); }
  HRESULT put_SectorsDelay(int32_t v) override { return PutSetting(v, &CPSSpecific::SectorsDelay); }
  HRESULT get_InsertSysPacket(VARIANT_BOOL* pVal) override {
    return GetSetting(pVal, &CPSSpecific::InsertSysPacket);
  }
  HRESULT put_InsertSysPacket(VARIANT_BOOL v) override {
    return lock_.Run([&] {
      packWriter->InsertSysPacket = v;
      if (v != 0) headerNeeded = true;
      return S_OK;
    });
  }
  HRESULT get_Original(VARIANT_BOOL* pVal) override { return GetSetting(pVal, &CPSSpecific::Original); }
  HRESULT put_Original(VARIANT_BOOL v) override { return PutSetting(v, &CPSSpecific::Original); }
  HRESULT get_InsertEndPaket(VARIANT_BOOL* pVal) override {
    return GetSetting(pVal, &CPSSpecific::InsertEndPaket);
  }
  HRESULT put_InsertEndPaket(VARIANT_BOOL v) override { return PutSetting(v, &CPSSpecific::InsertEndPaket); }
  HRESULT get_MuxRate(int32_t* pVal) override { return GetSetting(pVal, &CPSSpecific::MuxRate); }
  HRESULT put_MuxRate(int32_t v) override {
    return lock_.Run([&] {
      packWriter->MuxRate = v;
      packWriter->muxRateFromHost = true;  // checked against the streams' need at the start
      return S_OK;
    });
  }

  // IQELPSMuxerParams
  HRESULT SetAdditionalParam(BSTR /*ParamName*/, VARIANT /*ParamValue*/) override {
    return lock_.Run([] {});
  }
  HRESULT GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) override {
    return lock_.Run([&] {
      if (BstrView(ParamName) != std::u16string_view(kMuxParamFileSize)) return S_OK;
      if (!ParamValue) return E_POINTER;
      ParamValue->vt = VT_UI8;
      ParamValue->ullVal = static_cast<uint64_t>(bytesOutput);
      return S_OK;
    });
  }

 protected:
  CQELPSMuxerImpl() = default;
  ~CQELPSMuxerImpl() override = default;

  // The interfaces of the template; a derived class adds its own before falling back here.
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<TFinal, TMain>(),
        InterfaceEntry<TFinal, IQELPSMuxer, TMain>(),
        InterfaceEntry<TFinal, IQELMuxerTemplate, TMain>(),
        InterfaceEntry<TFinal, IDispatch, TMain>(),
        InterfaceEntry<TFinal, IQELPSMuxerParams>(),
    };
    return LookupInterface(static_cast<TFinal*>(this), kTable, iid);
  }

  // Per-stream settings: -1 for an unknown StreamID.
  template <class F>
  HRESULT GetStream(uint16_t id, int32_t* out, F&& value) noexcept {
    return lock_.Get(out, [&]() -> int32_t {
      const CESStream* s = FindStream(id);
      return s ? value(*s) : -1;
    });
  }
  template <class F>
  HRESULT PutStream(uint16_t id, F&& apply) noexcept {
    return lock_.Run([&] {
      if (CESStream* s = FindStream(id)) apply(*s);
    });
  }

  template <class T>
  HRESULT GetSetting(T* out, T CPSSpecific::*field) noexcept {
    return lock_.Get(out, [&] { return (*packWriter).*field; });
  }
  template <class T>
  HRESULT PutSetting(T value, T CPSSpecific::*field) noexcept {
    return lock_.Run([&] { (*packWriter).*field = value; });
  }

  CObjectLock lock_;  // the object's lock; every operation runs through it
};

class CQELPSMuxer final : public CQELPSMuxerImpl<CQELPSMuxer, IQELPSMuxer> {
 public:
  CQELPSMuxer() = default;

 private:
  ~CQELPSMuxer() override = default;
};

// Class table entry: creates a CQELPSMuxer under the class-factory rules.
HRESULT CreateQELPSMuxer(IUnknown* outer, const IID& iid, void** out);

}  // namespace qelps
