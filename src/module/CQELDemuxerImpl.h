#pragma once
// Component template of the demultiplexers. CQELDemuxerImpl<TFinal, TMain, TEngine> puts a
// demultiplexer engine behind its main interface (IQELPSDemuxer or IQELm2vDemuxer, both
// derived from IQELDemuxerTemplate), early- and late-bound; every operation runs through the
// object's CObjectLock.
//
// What the engine offers (CPSDemuxer does as it is; CRawVideoEngine adapts CRawVideoDemuxer):
//   void Restart(), Clear(), ClearStream(id)
//   HRESULT SendData(IUnknown*, int32_t* newStreams), ReceiveData(id, IUnknown** out),
//           StreamSettingByID(id, IUnknown** out)   (each with its own out-parameter rules)
//   StreamsCount(), StreamIDGetAt(index)            (always answered)
//   StreamPresent(id), StreamMediaTypeByID(id)      (a value, or an empty optional: nothing written)
//   bool GetStreamEnabled(id, bool&)                (false: unknown stream, nothing written)
//   PutStreamEnabled(id, bool)                      (void for S_OK, or its HRESULT)
//   GetSearchState(), PutSearchState(v), GetAutoCorrect(), PutAutoCorrect(v)

#include <optional>
#include <type_traits>

#include "module/CObjectLock.h"
#include "platform/CComponent.h"
#include "qelps/Demuxer.h"

namespace qelps {

template <class TFinal, class TMain, class TEngine>
class CQELDemuxerImpl : public CComponent, public TMain {
 public:
  // The class of the final object, by its main interface.
  static constexpr const CLSID& kClassId =
      std::is_same_v<TMain, IQELPSDemuxer> ? CLSID_QELPSDemuxer : CLSID_QELm2vDemuxer;

  QELPS_COMPONENT_UNKNOWN()
  // Late binding reaches the members declared in the class's own interfaces (not those of
  // IQELDemuxerTemplate, which are early-bound only), from the class's row of the type library.
  QELPS_COMPONENT_LATE_BINDING(kClassId)

  // IQELDemuxerTemplate
  HRESULT Restart() override {
    return lock_.Run([&] { engine_.Restart(); });
  }
  HRESULT Clear() override {
    return lock_.Run([&] { engine_.Clear(); });
  }
  HRESULT ClearStream(uint16_t StreamID) override {
    return lock_.Run([&] { engine_.ClearStream(StreamID); });
  }
  HRESULT SendData(IUnknown* pData, int32_t* pNewStreamsCount) override {
    return lock_.Run([&] { return engine_.SendData(pData, pNewStreamsCount); });
  }
  HRESULT ReceiveData(uint16_t StreamID, IUnknown** pData) override {
    return lock_.Run([&] { return engine_.ReceiveData(StreamID, pData); });
  }
  HRESULT get_StreamsCount(int32_t* pVal) override {
    return lock_.Get(pVal, [&] { return engine_.StreamsCount(); });
  }
  HRESULT StreamIDGetAt(int32_t Index, uint16_t* pVal) override {
    return lock_.Get(pVal, [&] { return engine_.StreamIDGetAt(Index); });
  }
  HRESULT StreamPresent(uint16_t StreamID, VARIANT_BOOL* pVal) override {
    return lock_.Run([&] { return CObjectLock::Store(pVal, engine_.StreamPresent(StreamID)); });
  }
  HRESULT StreamMediaTypeByID(uint16_t StreamID, int32_t* pVal) override {
    return lock_.Run([&] { return CObjectLock::Store(pVal, engine_.StreamMediaTypeByID(StreamID)); });
  }
  HRESULT StreamSettingByID(uint16_t StreamID, IUnknown** pVal) override {
    return lock_.Run([&] { return engine_.StreamSettingByID(StreamID, pVal); });
  }
  HRESULT get_StreamEnabled(uint16_t StreamID, VARIANT_BOOL* pVal) override {
    return lock_.Get(pVal, [&]() -> std::optional<bool> {
      bool enabled = false;
      if (!engine_.GetStreamEnabled(StreamID, enabled)) return std::nullopt;
      return enabled;
    });
  }
  HRESULT put_StreamEnabled(uint16_t StreamID, VARIANT_BOOL newVal) override {
    return lock_.Run([&] { return engine_.PutStreamEnabled(StreamID, newVal != VARIANT_FALSE); });
  }

  // The main interface's video settings (both declare them).
  HRESULT get_SearchState(int32_t* pVal) override {
    return lock_.Get(pVal, [&] { return engine_.GetSearchState(); });
  }
  HRESULT put_SearchState(int32_t newVal) override {
    return lock_.Run([&] { engine_.PutSearchState(newVal); });
  }
  HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) override {
    return lock_.Get(pVal, [&] { return engine_.GetAutoCorrect(); });
  }
  HRESULT put_AutoCorrect(VARIANT_BOOL newVal) override {
    return lock_.Run([&] { engine_.PutAutoCorrect(newVal); });
  }

 protected:
  CQELDemuxerImpl() = default;
  ~CQELDemuxerImpl() override = default;

  // The interfaces of the template; a derived class adds its own before falling back here.
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<TFinal, TMain>(),
        InterfaceEntry<TFinal, IQELDemuxerTemplate, TMain>(),
        InterfaceEntry<TFinal, IDispatch, TMain>(),
    };
    return LookupInterface(static_cast<TFinal*>(this), kTable, iid);
  }

  CObjectLock lock_;  // created first, closed last
  TEngine engine_;
};

}  // namespace qelps
