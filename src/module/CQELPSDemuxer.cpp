#include "module/CQELPSDemuxer.h"

#include <cstddef>
#include <new>

namespace qelps {

CQELPSDemuxer::CQELPSDemuxer() : demuxer_(std::make_unique<CPSDemuxer>()) {}

CQELPSDemuxer::~CQELPSDemuxer() {
  CMutexGuard guard(mutex_);
  demuxer_.reset();
}

void* CQELPSDemuxer::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELPSDemuxer, IQELPSDemuxer>(),
      InterfaceEntry<CQELPSDemuxer, IQELDemuxerTemplate, IQELPSDemuxer>(),
      InterfaceEntry<CQELPSDemuxer, IQELPSDemuxerEx>(),
      InterfaceEntry<CQELPSDemuxer, IDispatch, IQELPSDemuxer>(),
  };
  return LookupInterface(this, kTable, iid);
}

template <class Fn>
HRESULT CQELPSDemuxer::Locked(Fn&& fn) noexcept {
  CMutexGuard guard(mutex_);
  try {
    return fn(*demuxer_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;  // a host's object threw through the operation; the lock is released all the same
  }
}

HRESULT CQELPSDemuxer::Restart() {
  return Locked([](CPSDemuxer& d) {
    d.Restart();
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::Clear() {
  return Locked([](CPSDemuxer& d) {
    d.Clear();
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::ClearStream(uint16_t StreamID) {
  return Locked([&](CPSDemuxer& d) {
    d.ClearStream(StreamID);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::SendData(IUnknown* pData, int32_t* pNewStreamsCount) {
  if (pNewStreamsCount) *pNewStreamsCount = 0;
  return Locked([&](CPSDemuxer& d) { return d.SendData(pData, pNewStreamsCount); });
}

HRESULT CQELPSDemuxer::ReceiveData(uint16_t StreamID, IUnknown** pData) {
  if (!pData) return E_POINTER;
  *pData = nullptr;
  return Locked([&](CPSDemuxer& d) { return d.ReceiveData(StreamID, pData); });
}

HRESULT CQELPSDemuxer::get_StreamsCount(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = d.StreamsCount();
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::StreamIDGetAt(int32_t Index, uint16_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = d.StreamIDGetAt(Index);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::StreamPresent(uint16_t StreamID, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = ToVariantBool(d.StreamPresent(StreamID));
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::StreamMediaTypeByID(uint16_t StreamID, int32_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = d.StreamMediaTypeByID(StreamID);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::StreamSettingByID(uint16_t StreamID, IUnknown** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Locked([&](CPSDemuxer& d) { return d.StreamSettingByID(StreamID, pVal); });
}

HRESULT CQELPSDemuxer::get_StreamEnabled(uint16_t StreamID, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    bool enabled = false;
    if (d.GetStreamEnabled(StreamID, enabled)) *pVal = ToVariantBool(enabled);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::put_StreamEnabled(uint16_t StreamID, VARIANT_BOOL newVal) {
  return Locked([&](CPSDemuxer& d) {
    d.PutStreamEnabled(StreamID, newVal != VARIANT_FALSE);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::get_SearchState(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = d.GetSearchState();
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::put_SearchState(int32_t newVal) {
  return Locked([&](CPSDemuxer& d) {
    d.PutSearchState(newVal);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::get_AutoCorrect(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = d.GetAutoCorrect();
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::put_AutoCorrect(VARIANT_BOOL newVal) {
  return Locked([&](CPSDemuxer& d) {
    d.PutAutoCorrect(newVal);
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::ReceiveAudio(uint16_t StreamID, double Duration, IUnknown** pData) {
  if (!pData) return E_POINTER;
  *pData = nullptr;
  return Locked([&](CPSDemuxer& d) { return d.ReceiveAudio(StreamID, Duration, pData); });
}

HRESULT CQELPSDemuxer::get_SystemTime(double* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    *pVal = d.SystemTime();
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::GetStreamParams(uint16_t aStreamID, uint32_t* aData) {
  if (!aData) return E_POINTER;
  return Locked([&](CPSDemuxer& d) {
    uint32_t params = 0;
    if (d.GetStreamParams(aStreamID, params)) *aData = params;
    return S_OK;
  });
}

HRESULT CQELPSDemuxer::SetStreamParams(uint16_t aStreamID, uint32_t aData) {
  return Locked([&](CPSDemuxer& d) {
    d.SetStreamParams(aStreamID, aData);
    return S_OK;
  });
}

// No named parameters are defined for the demultiplexer.
HRESULT CQELPSDemuxer::SetAdditionalParam(BSTR, VARIANT) {
  return Locked([](CPSDemuxer&) { return S_OK; });
}

HRESULT CQELPSDemuxer::GetAdditionalParam(BSTR, VARIANT*) {
  return Locked([](CPSDemuxer&) { return S_OK; });
}

TDemuxBacklog CQELPSDemuxer::Backlog() {
  CMutexGuard guard(mutex_);
  return demuxer_->Backlog();
}

HRESULT CreateQELPSDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELPSDemuxer>(outer, iid, out);
}

}  // namespace qelps
