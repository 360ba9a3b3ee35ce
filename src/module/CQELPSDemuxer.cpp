#include "module/CQELPSDemuxer.h"

#include <cstddef>
#include <new>

namespace qelps {

namespace {

// The members late binding reaches, with the parameter names of each (ids by position).
struct TDispatchMember {
  const char* name;
  DISPID id;
  bool property;  // also answers to "get_" and "put_" + name
  const char* parameters[3];
};
constexpr TDispatchMember kDispatchMembers[] = {
    {"SearchState", demux_dispid::SearchState, true, {"pVal", "newVal", nullptr}},
    {"AutoCorrect", demux_dispid::AutoCorrect, true, {"pVal", "newVal", nullptr}},
    {"ReceiveAudio", demux_dispid::ReceiveAudio, false, {"StreamID", "Duration", "pData"}},
    {"SystemTime", demux_dispid::SystemTime, true, {"pVal", nullptr, nullptr}},
    {"GetStreamParams", demux_dispid::GetStreamParams, false, {"aStreamID", "aData", nullptr}},
    {"SetStreamParams", demux_dispid::SetStreamParams, false, {"aStreamID", "aData", nullptr}},
    {"SetAdditionalParam", demux_dispid::SetAdditionalParam, false, {"aParamName", "ParamValue", nullptr}},
    {"GetAdditionalParam", demux_dispid::GetAdditionalParam, false, {"aParamName", "ParamValue", nullptr}},
};

// Case-insensitive comparison of a UTF-16 name with prefix + member.
bool SameName(const OLECHAR* name, const char* prefix, const char* member) noexcept {
  auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (const char* part : {prefix, member})
    for (; *part; ++name, ++part)
      if (!*name || lower(*name) != lower(static_cast<unsigned char>(*part))) return false;
  return *name == 0;
}

const TDispatchMember* FindMember(const OLECHAR* name) noexcept {
  if (!name) return nullptr;
  for (const TDispatchMember& m : kDispatchMembers) {
    if (SameName(name, "", m.name)) return &m;
    if (m.property && (SameName(name, "get_", m.name) || SameName(name, "put_", m.name))) return &m;
  }
  return nullptr;
}

const TDispatchMember* FindMember(DISPID id) noexcept {
  for (const TDispatchMember& m : kDispatchMembers)
    if (m.id == id) return &m;
  return nullptr;
}

// Argument `index` (in declared order; DISPPARAMS holds them last first) converted to type.
HRESULT Argument(const DISPPARAMS& params, uint32_t index, VARTYPE type, VARIANT& out, uint32_t* argError) {
  VarInit(&out);
  const uint32_t at = params.cArgs - 1 - index;
  if (FAILED(VarChangeType(&out, &params.rgvarg[at], type))) {
    if (argError) *argError = at;
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

HRESULT StreamIdArgument(const DISPPARAMS& params, uint32_t index, uint16_t& id, uint32_t* argError) {
  VARIANT v;
  const HRESULT hr = Argument(params, index, VT_I4, v, argError);
  if (FAILED(hr)) return hr;
  if (v.lVal < 0 || v.lVal > 0xFFFF) {
    if (argError) *argError = params.cArgs - 1 - index;
    return DISP_E_TYPEMISMATCH;
  }
  id = static_cast<uint16_t>(v.lVal);
  return S_OK;
}

void SetResult(VARIANT* result, const VARIANT& value) noexcept {
  if (!result) return;
  VarClear(result);
  *result = value;
}

}  // namespace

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

HRESULT CQELPSDemuxer::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CQELPSDemuxer::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CQELPSDemuxer::GetIDsOfNames(const IID&, const OLECHAR* const* names, uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  const TDispatchMember* member = FindMember(names[0]);
  ids[0] = member ? member->id : DISPID_UNKNOWN;
  if (!member) hr = DISP_E_UNKNOWNNAME;
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (DISPID p = 0; member && p < 3 && member->parameters[p]; ++p)
      if (names[i] && SameName(names[i], "", member->parameters[p])) ids[i] = p;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CQELPSDemuxer::Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO*, uint32_t* argError) {
  const TDispatchMember* member = FindMember(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const DISPPARAMS& args = params ? *params : none;
  if (args.cArgs > 0 && !args.rgvarg) return E_INVALIDARG;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put && !member->property) return DISP_E_MEMBERNOTFOUND;
  VARIANT answer;
  VarInit(&answer);
  VARIANT a, b;
  HRESULT hr = S_OK;
  switch (id) {
    case demux_dispid::SearchState:
    case demux_dispid::AutoCorrect: {
      const bool search = id == demux_dispid::SearchState;
      if (put) {
        if (args.cArgs != 1) return DISP_E_BADPARAMCOUNT;
        if (FAILED(hr = Argument(args, 0, search ? VT_I4 : VT_BOOL, a, argError))) return hr;
        return search ? put_SearchState(a.lVal) : put_AutoCorrect(a.boolVal);
      }
      if (args.cArgs != 0) return DISP_E_BADPARAMCOUNT;
      answer.vt = search ? VT_I4 : VT_BOOL;
      hr = search ? get_SearchState(&answer.lVal) : get_AutoCorrect(&answer.boolVal);
      break;
    }
    case demux_dispid::SystemTime:
      if (put) return DISP_E_MEMBERNOTFOUND;  // read-only
      if (args.cArgs != 0) return DISP_E_BADPARAMCOUNT;
      answer.vt = VT_R8;
      hr = get_SystemTime(&answer.dblVal);
      break;
    case demux_dispid::ReceiveAudio: {
      if (args.cArgs != 2) return DISP_E_BADPARAMCOUNT;
      uint16_t stream = 0;
      if (FAILED(hr = StreamIdArgument(args, 0, stream, argError))) return hr;
      if (FAILED(hr = Argument(args, 1, VT_R8, b, argError))) return hr;
      IUnknown* data = nullptr;
      hr = ReceiveAudio(stream, b.dblVal, &data);
      answer.vt = VT_UNKNOWN;  // the sample's reference passes to the result
      answer.punkVal = data;
      break;
    }
    case demux_dispid::GetStreamParams: {
      if (args.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      uint16_t stream = 0;
      if (FAILED(hr = StreamIdArgument(args, 0, stream, argError))) return hr;
      answer.vt = VT_UI4;
      answer.ulVal = 0;
      hr = GetStreamParams(stream, &answer.ulVal);
      break;
    }
    case demux_dispid::SetStreamParams: {
      if (args.cArgs != 2) return DISP_E_BADPARAMCOUNT;
      uint16_t stream = 0;
      if (FAILED(hr = StreamIdArgument(args, 0, stream, argError))) return hr;
      if (FAILED(hr = Argument(args, 1, VT_UI4, b, argError))) return hr;
      return SetStreamParams(stream, b.ulVal);
    }
    case demux_dispid::SetAdditionalParam:
    case demux_dispid::GetAdditionalParam: {
      const bool set = id == demux_dispid::SetAdditionalParam;
      if (args.cArgs != (set ? 2u : 1u)) return DISP_E_BADPARAMCOUNT;
      if (FAILED(hr = Argument(args, 0, VT_BSTR, a, argError))) return hr;
      hr = set ? SetAdditionalParam(a.bstrVal, args.rgvarg[0]) : GetAdditionalParam(a.bstrVal, &answer);
      VarClear(&a);
      if (set) return hr;
      break;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  if (SUCCEEDED(hr) && result) {
    SetResult(result, answer);
  } else {
    VarClear(&answer);
  }
  return hr;
}

HRESULT CreateQELPSDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELPSDemuxer>(outer, iid, out);
}

}  // namespace qelps
