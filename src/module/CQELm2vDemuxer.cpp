#include "module/CQELm2vDemuxer.h"

#include <cstddef>
#include <new>

#include "platform/RefPtr.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "samples/MediaObjects.h"

namespace qelps {

namespace {

constexpr uint16_t kStreamId = 0;

}  // namespace

CQELm2vDemuxer::CQELm2vDemuxer() = default;

CQELm2vDemuxer::~CQELm2vDemuxer() = default;

void* CQELm2vDemuxer::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELm2vDemuxer, IQELm2vDemuxer>(),
      InterfaceEntry<CQELm2vDemuxer, IQELDemuxerTemplate, IQELm2vDemuxer>(),
      InterfaceEntry<CQELm2vDemuxer, IDispatch, IQELm2vDemuxer>(),
  };
  return LookupInterface(this, kTable, iid);
}

template <class Fn>
HRESULT CQELm2vDemuxer::Locked(Fn&& fn) noexcept {
  try {
    CMutexGuard guard(mutex_);
    return fn();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CQELm2vDemuxer::Restart() {
  return Locked([&] {
    demuxer_.Restart();
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::Clear() {
  return Locked([&] {
    demuxer_.Clear();
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::ClearStream(uint16_t) { return Clear(); }

HRESULT CQELm2vDemuxer::SendData(IUnknown* pData, int32_t*) {
  return Locked([&]() -> HRESULT {
    if (demuxer_.Ended()) return S_OK;
    if (!pData) {
      demuxer_.EndOfInput();
      return S_OK;
    }
    // A sample that offers no ISampleData adds nothing.
    TSampleBytes bytes;
    if (!GetSampleBytes(pData, bytes)) return S_OK;
    return demuxer_.Append(bytes.data, bytes.size);
  });
}

HRESULT CQELm2vDemuxer::ReceiveData(uint16_t, IUnknown** pData) {
  if (!pData) return E_POINTER;
  return Locked([&] { return demuxer_.ReceiveData(pData); });
}

HRESULT CQELm2vDemuxer::get_StreamsCount(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&] {
    *pVal = 1;
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::StreamIDGetAt(int32_t, uint16_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&] {
    *pVal = kStreamId;
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::StreamPresent(uint16_t, VARIANT_BOOL*) {
  return Locked([] { return S_OK; });
}

HRESULT CQELm2vDemuxer::StreamMediaTypeByID(uint16_t StreamID, int32_t* pVal) {
  return Locked([&]() -> HRESULT {
    if (StreamID != kStreamId) return S_OK;
    if (!pVal) return E_POINTER;
    *pVal = kDemuxMediaTypeVideo;
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::StreamSettingByID(uint16_t StreamID, IUnknown** pVal) {
  return Locked([&]() -> HRESULT {
    if (StreamID != kStreamId) return S_OK;
    if (!pVal) return E_POINTER;
    return demuxer_.GetSetting(pVal);
  });
}

HRESULT CQELm2vDemuxer::get_StreamEnabled(uint16_t, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&] {
    *pVal = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::put_StreamEnabled(uint16_t, VARIANT_BOOL) {
  return Locked([] { return S_FALSE; });
}

HRESULT CQELm2vDemuxer::get_SearchState(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&] {
    *pVal = demuxer_.GetSearchState();
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::put_SearchState(int32_t newVal) {
  return Locked([&] {
    demuxer_.PutSearchState(newVal);
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::get_AutoCorrect(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Locked([&] {
    *pVal = demuxer_.GetAutoCorrect();
    return S_OK;
  });
}

HRESULT CQELm2vDemuxer::put_AutoCorrect(VARIANT_BOOL newVal) {
  return Locked([&] {
    demuxer_.PutAutoCorrect(newVal);
    return S_OK;
  });
}

HRESULT CreateQELm2vDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELm2vDemuxer>(outer, iid, out);
}

}  // namespace qelps
