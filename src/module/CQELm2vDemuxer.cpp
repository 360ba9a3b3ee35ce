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

// Names answered by GetIDsOfNames: the members of IQELm2vDemuxer's own, in their three
// forms, and the parameter names of their accessors (position 0).
struct TDispatchName {
  const char* name;
  DISPID id;
};
constexpr TDispatchName kMembers[] = {
    {"SearchState", demux_dispid::SearchState}, {"get_SearchState", demux_dispid::SearchState},
    {"put_SearchState", demux_dispid::SearchState}, {"AutoCorrect", demux_dispid::AutoCorrect},
    {"get_AutoCorrect", demux_dispid::AutoCorrect}, {"put_AutoCorrect", demux_dispid::AutoCorrect},
};
constexpr TDispatchName kParameters[] = {{"pVal", 0}, {"newVal", 0}};

bool SameName(const OLECHAR* name, const char* member) noexcept {
  auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (; *member; ++name, ++member)
    if (!*name || lower(*name) != lower(static_cast<unsigned char>(*member))) return false;
  return *name == 0;
}

template <std::size_t N>
bool FindName(const TDispatchName (&table)[N], const OLECHAR* name, DISPID& id) noexcept {
  for (const TDispatchName& entry : table) {
    if (name && SameName(name, entry.name)) {
      id = entry.id;
      return true;
    }
  }
  return false;
}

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

HRESULT CQELm2vDemuxer::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CQELm2vDemuxer::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CQELm2vDemuxer::GetIDsOfNames(const IID&, const OLECHAR* const* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  if (!FindName(kMembers, names[0], ids[0])) {
    ids[0] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  for (uint32_t i = 1; i < count; ++i) {
    if (!FindName(kParameters, names[i], ids[i])) {
      ids[i] = DISPID_UNKNOWN;
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

HRESULT CQELm2vDemuxer::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, uint32_t* argError) {
  if (id != demux_dispid::SearchState && id != demux_dispid::AutoCorrect) return DISP_E_MEMBERNOTFOUND;
  const uint32_t argc = params ? params->cArgs : 0;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (argc != 1 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    VARIANT value;
    VarInit(&value);
    const VARTYPE type = id == demux_dispid::SearchState ? VT_I4 : VT_BOOL;
    if (FAILED(VarChangeType(&value, &params->rgvarg[0], type))) {
      if (argError) *argError = 0;
      return DISP_E_TYPEMISMATCH;
    }
    return id == demux_dispid::SearchState ? put_SearchState(value.lVal) : put_AutoCorrect(value.boolVal);
  }
  if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
  if (argc != 0) return DISP_E_BADPARAMCOUNT;
  VARIANT answer;
  VarInit(&answer);
  HRESULT hr = S_OK;
  if (id == demux_dispid::SearchState) {
    answer.vt = VT_I4;
    hr = get_SearchState(&answer.lVal);
  } else {
    answer.vt = VT_BOOL;
    hr = get_AutoCorrect(&answer.boolVal);
  }
  if (SUCCEEDED(hr) && result) {
    VarClear(result);
    *result = answer;
  }
  return hr;
}

HRESULT CreateQELm2vDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELm2vDemuxer>(outer, iid, out);
}

}  // namespace qelps
