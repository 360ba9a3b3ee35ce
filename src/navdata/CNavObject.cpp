/*
 * Gives an automation object its property storage and late-bound calls, driven by rows of
 * TNavProperty. Numbers sit in values_ as 32-bit words and byte arrays in arrays_, each found
 * through its row's slot. NavGetIDsOfNames turns names into ids; NavInvoke then checks a call
 * against the row, sorts the arguments into declared order and passes them to NavInvokeInOrder,
 * which converts them and reads or stores the value.
 */
#include "navdata/CNavObject.h"

#include "platform/DispatchNames.h"

namespace qelps::nav {

namespace {

bool IsProperty(const TNavProperty& p) noexcept {
  return p.access == ENavAccess::Property || p.access == ENavAccess::ReadOnly;
}

// Shifting a 32-bit value by 32 is undefined, so full width is handled apart; 5 bits give 31.
uint32_t Mask(uint32_t bits) noexcept { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// Argument `index` in declared order (DISPPARAMS holds them last first).
const VARIANT& ArgumentAt(const DISPPARAMS& params, uint32_t index) noexcept {
  // The index must be below cArgs or the subtraction wraps. With three arguments, index 0 is
  // rgvarg[2].
  return params.rgvarg[params.cArgs - 1 - index];
}

// Converts into a separate variant, so the caller's argument keeps its type. The error position is
// the entry in rgvarg, not the declared index.
HRESULT IntegerArgument(const DISPPARAMS& params, uint32_t index, VARTYPE type, VARIANT& out, uint32_t* argError) {
  VarInit(&out);
  if (Failed(VarChangeType(&out, &ArgumentAt(params, index), type))) {
    if (argError) *argError = params.cArgs - 1 - index;
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// A byte-array argument: an array of bytes (possibly by reference), or null/empty for none.
HRESULT ArrayArgument(const DISPPARAMS& params, uint32_t index, const SAFEARRAY*& out, uint32_t* argError) {
  // The array answered is borrowed: it still belongs to the caller's variant and must not be
  // destroyed here.
  const VARIANT* v = &ArgumentAt(params, index);
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
    out = nullptr;
    return S_OK;
  }
  if (v->vt == (VT_ARRAY | VT_UI1)) {
    out = v->parray;
    return S_OK;
  }
  if (v->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v->pparray) {
    out = *v->pparray;
    return S_OK;
  }
  if (argError) *argError = params.cArgs - 1 - index;
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

// arrays_ owns its arrays. SetBytes stores copies and GetBytes hands out copies, so no caller
// shares them.
CNavObject::~CNavObject() {
  for (SAFEARRAY*& a : arrays_) {
    SafeArrayDestroy(a);
    a = nullptr;
  }
}

const TNavProperty* CNavObject::FindProperty(DISPID id) const noexcept {
  for (const TNavProperty& p : table_)
    if (p.id == id) return &p;
  return nullptr;
}

// On false, value is left untouched; a bad index and a slot beyond the storage are treated alike.
bool CNavObject::GetNumber(const TNavProperty& p, int32_t i, int32_t j, uint32_t& value) const noexcept {
  if (!p.InRange(i, j)) return false;
  const uint32_t at = p.SlotOf(i, j);
  if (at >= values_.size()) return false;
  value = values_[at];
  return true;
}

// Indices out of range are ignored without an error. A Bool looks at the low 16 bits only and is
// stored as 0xFFFF or 0; other types are cut to their width, so 37 in a 5-bit field becomes 5.
void CNavObject::SetNumber(const TNavProperty& p, int32_t i, int32_t j, uint32_t value) noexcept {
  if (!p.InRange(i, j)) return;
  const uint32_t at = p.SlotOf(i, j);
  if (at >= values_.size()) return;
  values_[at] = p.type == ENavType::Bool ? ((value & 0xFFFF) ? 0xFFFFu : 0u) : value & Mask(p.bits);
}

HRESULT CNavObject::SetBytes(const TNavProperty& p, const SAFEARRAY* source) noexcept {
  if (!source) return SetBytes(p, std::span<const uint8_t>());
  if (p.slot >= arrays_.size()) return S_OK;
  SafeArrayDestroy(arrays_[p.slot]);
  arrays_[p.slot] = nullptr;
  // An array without dimensions counts as zero elements. Elements that are not one byte wide leave
  // the property empty with S_FALSE, which is still a success code.
  const uint32_t count = source->cDims ? source->rgsabound[0].cElements : 0;
  if (count && (!source->pvData || source->cbElements != 1)) return S_FALSE;
  arrays_[p.slot] = SafeArrayFromBytes(static_cast<const uint8_t*>(source->pvData), count, 0);
  return arrays_[p.slot] ? S_OK : S_FALSE;
}

// The old array is destroyed before the copy is made, so bytes must not be a view obtained from
// Bytes() for the same property.
HRESULT CNavObject::SetBytes(const TNavProperty& p, std::span<const uint8_t> bytes) noexcept {
  if (p.slot >= arrays_.size()) return S_OK;
  SafeArrayDestroy(arrays_[p.slot]);
  arrays_[p.slot] = nullptr;
  if (bytes.data() == nullptr) return S_OK;  // null: the property stays empty
  arrays_[p.slot] = SafeArrayFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  return arrays_[p.slot] ? S_OK : S_FALSE;
}

// The caller owns the copy. An empty property is no error: it gives S_OK with a null array.
HRESULT CNavObject::GetBytes(const TNavProperty& p, SAFEARRAY** out) const noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (p.slot >= arrays_.size() || !arrays_[p.slot]) return S_OK;
  const SAFEARRAY* held = arrays_[p.slot];
  *out = SafeArrayFromBytes(static_cast<const uint8_t*>(held->pvData), held->rgsabound[0].cElements, 0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The view points into the held array and ends with the next SetBytes on this property or with the
// object.
std::span<const uint8_t> CNavObject::Bytes(const TNavProperty& p) const noexcept {
  if (p.slot >= arrays_.size() || !arrays_[p.slot]) return {};
  const SAFEARRAY* held = arrays_[p.slot];
  return {static_cast<const uint8_t*>(held->pvData), held->rgsabound[0].cElements};
}

HRESULT CNavObject::GetObjectMember(const TNavProperty&, int32_t, IDispatch** out) noexcept {
  if (out) *out = nullptr;
  return S_OK;
}

int32_t CNavObject::DerivedValue(const TNavProperty&) const noexcept { return 0; }

HRESULT CNavObject::NavGetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) const noexcept {
  return ResolveNames(
      names, count, ids,
      [&](const OLECHAR* name) -> const TNavProperty* {
        for (const TNavProperty& p : table_)
          if (CallsMember(name, p.name, IsProperty(p), p.access == ENavAccess::Property)) return &p;
        return nullptr;
      },
      [](const TNavProperty& p, const OLECHAR* name) {
        // The position answered is what NavInvoke later accepts as a named argument's id. For a
        // property with one index, newVal answers 1, the place after index 0.
        DISPID position = DISPID_UNKNOWN;
        for (DISPID n = 0; n < 4 && p.parameters[n]; ++n)
          if (SameName(name, p.parameters[n])) position = n;
        // The put form of a property names its value newVal, where the get form has pVal.
        if (position == DISPID_UNKNOWN && p.access == ENavAccess::Property && SameName(name, "newVal"))
          position = static_cast<DISPID>(p.Indices());
        return position;
      });
}

HRESULT CNavObject::NavInvoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                              uint32_t* argError) noexcept {
  const TNavProperty* member = FindProperty(id);
  if (!member) return DISP_E_MEMBERNOTFOUND;
  const TNavProperty& p = *member;
  // An empty set stands in for null params, so the checks below need no null case.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const DISPPARAMS& given = params ? *params : none;
  if (given.cArgs > 0 && !given.rgvarg) return E_INVALIDARG;
  if (given.cNamedArgs > given.cArgs || (given.cNamedArgs > 0 && !given.rgdispidNamedArgs)) return E_INVALIDARG;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  bool store = false;
  // For a Property the put flag decides between reading and storing. A Setter stores through a
  // plain call and refuses the put flag.
  switch (p.access) {
    case ENavAccess::Property: store = put; break;
    case ENavAccess::ReadOnly:
    case ENavAccess::Getter:
      if (put) return DISP_E_MEMBERNOTFOUND;
      break;
    case ENavAccess::Setter:
      if (put) return DISP_E_MEMBERNOTFOUND;
      store = true;
      break;
  }
  const uint32_t indices = p.Indices();
  // At most two indices fit: with the stored value they fill the kMaxArgs entries.
  const uint32_t count = indices + (store ? 1u : 0u);
  if (given.cArgs != count) return DISP_E_BADPARAMCOUNT;
  // Named arguments (a put's value as DISPID_PROPERTYPUT, parameters by the positions their
  // names answer) go to their positions; `args` then holds every argument in order.
  constexpr uint32_t kMaxArgs = 3;
  uint32_t source[kMaxArgs] = {};  // declared position -> entry of given.rgvarg
  bool placed[kMaxArgs] = {};
  // Cannot wrap, since cArgs equals count and cNamedArgs is no larger. Named arguments come first
  // in rgvarg, positional ones after them, last first. A put with one index arrives as {value,
  // index}: positional is 1 and source[0] is 1, then the named value gets source[1] = 0.
  const uint32_t positional = count - given.cNamedArgs;
  for (uint32_t k = 0; k < positional; ++k) {
    source[k] = count - 1 - k;
    placed[k] = true;
  }
  for (uint32_t i = 0; i < given.cNamedArgs; ++i) {
    DISPID position = given.rgdispidNamedArgs[i];
    if (position == DISPID_PROPERTYPUT && put) position = static_cast<DISPID>(count - 1);
    // Refusing a position already taken also ensures that every position is filled, because the
    // number of arguments equals count.
    if (position < 0 || static_cast<uint32_t>(position) >= count || placed[position]) {
      if (argError) *argError = i;
      return DISP_E_PARAMNOTFOUND;
    }
    source[position] = i;
    placed[position] = true;
  }
  VARIANT ordered[kMaxArgs];
  // Puts the arguments back in last-first order, as ArgumentAt expects. These are shallow copies,
  // so the caller keeps ownership and nothing is cleared here.
  for (uint32_t k = 0; k < count; ++k) ordered[count - 1 - k] = given.rgvarg[source[k]];
  const DISPPARAMS args{count ? ordered : nullptr, nullptr, count, 0};
  uint32_t orderedError = 0;
  const HRESULT hr0 = NavInvokeInOrder(p, store, args, result, &orderedError);
  // A refused argument is named by its entry in the caller's array.
  if (hr0 == DISP_E_TYPEMISMATCH && argError) *argError = source[count - 1 - orderedError];
  return hr0;
}

HRESULT CNavObject::NavInvokeInOrder(const TNavProperty& p, bool store, const DISPPARAMS& args, VARIANT* result,
                                     uint32_t* argError) noexcept {
  const uint32_t indices = p.Indices();
  int32_t index[2] = {0, 0};
  HRESULT hr = S_OK;
  for (uint32_t k = 0; k < indices; ++k) {
    VARIANT v;
    if (Failed(hr = IntegerArgument(args, k, VT_I4, v, argError))) return hr;
    index[k] = v.lVal;
  }
  if (store) {
    if (p.type == ENavType::Bytes) {
      const SAFEARRAY* source = nullptr;
      if (Failed(hr = ArrayArgument(args, indices, source, argError))) return hr;
      return SetBytes(p, source);
    }
    if (p.type == ENavType::Object || p.type == ENavType::Derived) return DISP_E_MEMBERNOTFOUND;
    VARIANT v;
    // VT_I8 takes negative numbers as well as the full unsigned 32-bit range. The casts keep the
    // low 32 bits, so -1 becomes 0xFFFFFFFF before SetNumber narrows it.
    if (Failed(hr = IntegerArgument(args, indices, VT_I8, v, argError))) return hr;
    SetNumber(p, index[0], index[1], static_cast<uint32_t>(static_cast<uint64_t>(v.llVal)));
    return S_OK;
  }

  // The answer is built apart from result, so a failure on the way leaves the caller's variant as
  // it was.
  VARIANT answer;
  VarInit(&answer);
  switch (p.type) {
    case ENavType::Bytes: {
      SAFEARRAY* copy = nullptr;
      if (Failed(hr = GetBytes(p, &copy))) return hr;
      if (copy) {
        answer.vt = VT_ARRAY | VT_UI1;
        answer.parray = copy;
      } else {
        answer.vt = VT_NULL;
      }
      break;
    }
    case ENavType::Object: {
      IDispatch* object = nullptr;
      if (Failed(hr = GetObjectMember(p, index[0], &object))) return hr;
      answer.vt = VT_DISPATCH;
      answer.pdispVal = object;
      break;
    }
    case ENavType::Derived:
      answer.vt = VT_I4;
      answer.lVal = DerivedValue(p);
      break;
    default: {
      uint32_t v = 0;
      // An index out of range reads as 0 unless keepOutput is set; then answer stays as VarInit
      // left it.
      if (!GetNumber(p, index[0], index[1], v)) {
        if (p.keepOutput) break;  // nothing is written to the output
        v = 0;
      }
      switch (p.type) {
        case ENavType::UInt32: answer.vt = VT_UI4; answer.ulVal = v; break;
        // The cast restores the sign lost in unsigned storage: 0xFFFF reads as -1.
        case ENavType::Int16: answer.vt = VT_I2; answer.iVal = static_cast<int16_t>(v); break;
        case ENavType::Bool: answer.vt = VT_BOOL; answer.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; break;
        case ENavType::UInt16: answer.vt = VT_UI2; answer.uiVal = static_cast<uint16_t>(v); break;
        default: answer.vt = VT_I4; answer.lVal = static_cast<int32_t>(v); break;  // Int32
      }
    }
  }
  if (result) {
    // Frees what result held, then the plain assignment hands over the array or object. That is
    // why answer is cleared only in the other branch, where nobody takes it.
    VarClear(result);
    *result = answer;
  } else {
    VarClear(&answer);
  }
  return S_OK;
}

}  // namespace qelps::nav
