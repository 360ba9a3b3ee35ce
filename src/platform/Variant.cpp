/*
 * Manages what VARIANTs own and converts between their types. VarChangeType works in two steps:
 * ReadValue reduces the source to a TValue, following references, and Convert builds the target
 * from it with the help of ParseText, ToInteger and ToText. A TValue owns nothing; its text,
 * object and array still belong to the source, which must stay alive until Convert has made its
 * own copy or taken its own reference.
 */
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "qelps/Variant.h"

namespace qelps {

// Zero bits mean VT_EMPTY. Earlier contents are overwritten without being released, so a variant
// that owns something goes through VarClear instead.
void VarInit(VARIANT* v) noexcept {
  if (v) std::memset(v, 0, sizeof(VARIANT));
}

HRESULT VarClear(VARIANT* v) noexcept {
  if (!v) return E_POINTER;
  // A by-reference variant does not own its target, so it is only reset.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(v->parray);
      // A locked array cannot be destroyed; leaving here keeps the variant intact and still its
      // owner.
      if (Failed(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      BstrFree(v->bstrVal);
    } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
      v->punkVal->Release();
    }
  }
  VarInit(v);
  return S_OK;
}

HRESULT VarCopy(VARIANT* dest, const VARIANT* src) noexcept {
  if (!dest || !src) return E_POINTER;
  if (dest == src) return S_OK;
  // The plain copy is enough for numbers and for by-reference variants, which go on pointing at
  // the same target. Strings and arrays are duplicated below, and interface pointers gain a
  // reference.
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
      if (Failed(hr)) return hr;
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = BstrAllocLen(src->bstrVal, BstrLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  // dest is cleared only after the copy is complete, so running out of memory leaves it unchanged.
  // If dest holds a locked array the clear fails, and the copy gives back what it acquired.
  const HRESULT hr = VarClear(dest);
  if (Failed(hr)) {
    VarClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

namespace {

// A value read from a variant, the common ground of all conversions.
struct TValue {
  // kind tells which of the fields below counts; the others may hold leftovers from a parse that
  // did not succeed.
  enum Kind { kEmpty, kSigned, kUnsigned, kReal, kBool, kText, kObject, kArray } kind = kEmpty;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  std::u16string_view text;
  IUnknown* object = nullptr;
  bool isDispatch = false;
  const SAFEARRAY* array = nullptr;
};

// Reads src (through a reference when by-reference).
HRESULT ReadValue(const VARIANT& src, TValue& v) noexcept {
  const bool byRef = (src.vt & VT_BYREF) != 0;
  const VARTYPE type = src.vt & ~VT_BYREF;
  if (byRef && !src.byref) return E_INVALIDARG;
  // Byte arrays are the one array type supported; others fall through to DISP_E_BADVARTYPE.
  if (type == (VT_ARRAY | VT_UI1)) {
    v.kind = TValue::kArray;
    v.array = byRef ? *src.pparray : src.parray;
    return S_OK;
  }
  switch (type) {
    case VT_EMPTY:
      if (byRef) return DISP_E_BADVARTYPE;
      v.kind = TValue::kEmpty;
      return S_OK;
    case VT_I2:
      v.kind = TValue::kSigned, v.i = byRef ? *src.piVal : src.iVal;
      return S_OK;
    case VT_I4:
      v.kind = TValue::kSigned, v.i = byRef ? *src.plVal : src.lVal;
      return S_OK;
    case VT_I8:
      v.kind = TValue::kSigned, v.i = byRef ? *src.pllVal : src.llVal;
      return S_OK;
    case VT_UI1:
      v.kind = TValue::kUnsigned, v.u = byRef ? *src.pbVal : src.bVal;
      return S_OK;
    case VT_UI2:
      v.kind = TValue::kUnsigned, v.u = byRef ? *src.puiVal : src.uiVal;
      return S_OK;
    case VT_UI4:
      v.kind = TValue::kUnsigned, v.u = byRef ? *src.pulVal : src.ulVal;
      return S_OK;
    case VT_UI8:
      v.kind = TValue::kUnsigned, v.u = byRef ? *src.pullVal : src.ullVal;
      return S_OK;
    case VT_R8:
      v.kind = TValue::kReal, v.d = byRef ? *src.pdblVal : src.dblVal;
      return S_OK;
    case VT_BOOL:
      v.kind = TValue::kBool, v.b = (byRef ? *src.pboolVal : src.boolVal) != 0;
      return S_OK;
    case VT_BSTR:
      v.kind = TValue::kText, v.text = BstrView(byRef ? *src.pbstrVal : src.bstrVal);
      return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      v.kind = TValue::kObject, v.object = byRef ? *src.ppunkVal : src.punkVal;
      v.isDispatch = type == VT_DISPATCH;
      return S_OK;
    case VT_VARIANT:
      // A variant may refer to another one but not contain it. The inner variant is read in turn
      // and may itself be by reference.
      if (!byRef) return DISP_E_BADVARTYPE;
      return ReadValue(*src.pvarVal, v);
    case VT_NULL:
    case VT_ERROR:
      return DISP_E_TYPEMISMATCH;
    default:
      return DISP_E_BADVARTYPE;
  }
}

// Only a is folded, so b must be given in lower case.
bool EqualsNoCase(std::u16string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(b[i])) return false;
  }
  return true;
}

// Text -> boolean words or a number; anything else is a type mismatch.
HRESULT ParseText(std::u16string_view text, TValue& v) noexcept {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  if (EqualsNoCase(text, "true") || EqualsNoCase(text, "false")) {
    v.kind = TValue::kBool;
    // The text is known to be one of the two words, and "true" is the one with four letters.
    v.b = text.size() == 4;
    return S_OK;
  }
  char buffer[64];
  // Text of 64 characters or more is refused, so the copy below fits the buffer.
  if (text.empty() || text.size() >= sizeof(buffer)) return DISP_E_TYPEMISMATCH;
  std::size_t n = 0;
  for (char16_t c : text) {
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    buffer[n++] = static_cast<char>(c);
  }
  const char* begin = buffer;
  const char* end = buffer + n;
  if (*begin == '+') {  // from_chars takes no plus sign
    ++begin;
    // A second sign must be caught here, because from_chars would read the rest of "+-5" as -5.
    if (begin == end || *begin == '+' || *begin == '-') return DISP_E_TYPEMISMATCH;
  }
  // Signed is tried first, then unsigned, then real, and each must use up the whole text. "42"
  // becomes signed; "9223372036854775808" is one past the signed maximum and becomes unsigned;
  // "2.5" stops both integer parses at the point and becomes real.
  if (auto [p, ec] = std::from_chars(begin, end, v.i); ec == std::errc() && p == end) {
    v.kind = TValue::kSigned;
    return S_OK;
  }
  if (auto [p, ec] = std::from_chars(begin, end, v.u); ec == std::errc() && p == end) {
    v.kind = TValue::kUnsigned;
    return S_OK;
  }
  auto [p, ec] = std::from_chars(begin, end, v.d, std::chars_format::general);
  if (p != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return DISP_E_TYPEMISMATCH;
  if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  v.kind = TValue::kReal;
  return S_OK;
}

// Range of an integer target: [low, high] with high + 1 = highExclusive as a double.
struct TRange {
  bool isSigned;
  int64_t low;
  uint64_t high;
  double lowReal;
  // The limit is exclusive because INT64_MAX and UINT64_MAX have no exact double, while the powers
  // of two just above them do.
  double highExclusive;
};

TRange RangeOf(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_I2: return {true, -32768, 32767, -32768.0, 32768.0};
    case VT_I4: return {true, INT32_MIN, INT32_MAX, -2147483648.0, 2147483648.0};
    case VT_I8: return {true, INT64_MIN, INT64_MAX, -9223372036854775808.0, 9223372036854775808.0};
    case VT_UI1: return {false, 0, 255, 0.0, 256.0};
    case VT_UI2: return {false, 0, 65535, 0.0, 65536.0};
    case VT_UI4: return {false, 0, UINT32_MAX, 0.0, 4294967296.0};
    default: return {false, 0, UINT64_MAX, 0.0, 18446744073709551616.0};  // VT_UI8
  }
}

// Numeric value as a target integer (stored in the 64-bit member of the variant).
HRESULT ToInteger(const TValue& v, VARTYPE vt, VARIANT& out) noexcept {
  const TRange r = RangeOf(vt);
  // si feeds the signed targets and ui the unsigned ones; negative records the true sign, since si
  // can look negative when a large unsigned value is stored in it.
  int64_t si = 0;
  uint64_t ui = 0;
  bool negative = false;
  switch (v.kind) {
    case TValue::kEmpty:
      break;
    case TValue::kBool:
      // True counts as -1, the numeric value of VARIANT_TRUE.
      negative = v.b, si = v.b ? -1 : 0;
      break;
    case TValue::kSigned:
      negative = v.i < 0, si = v.i, ui = static_cast<uint64_t>(v.i);
      break;
    case TValue::kUnsigned:
      ui = v.u, si = static_cast<int64_t>(v.u);
      // Beyond this limit si has wrapped and can no longer stand for the value.
      if (r.isSigned && v.u > static_cast<uint64_t>(INT64_MAX)) return DISP_E_OVERFLOW;
      break;
    case TValue::kReal: {
      // NaN compares false with both limits, so it would pass the range test and reach a cast with
      // no defined result.
      if (std::isnan(v.d)) return DISP_E_OVERFLOW;
      // Rounding comes before the range test, and both before the cast. For VT_UI1, 254.5 rounds
      // to 254 and fits, while 255.5 rounds to 256 and overflows.
      const double rounded = std::nearbyint(v.d);  // halves to even
      if (rounded < r.lowReal || rounded >= r.highExclusive) return DISP_E_OVERFLOW;
      if (r.isSigned) {
        si = static_cast<int64_t>(rounded);
        negative = si < 0;
        ui = static_cast<uint64_t>(si);
      } else {
        ui = static_cast<uint64_t>(rounded);
        si = static_cast<int64_t>(ui);
      }
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // For a value that is not negative, a negative si means it lies above INT64_MAX, so ui is
  // compared instead. UINT64_MAX read as unsigned has si -1 and still fits VT_UI8.
  if (negative) {
    if (!r.isSigned || si < r.low) return DISP_E_OVERFLOW;
  } else if (static_cast<uint64_t>(si < 0 ? ui : static_cast<uint64_t>(si)) > r.high) {
    return DISP_E_OVERFLOW;
  }
  out.vt = vt;
  // The range has been checked, so the narrowing casts lose nothing.
  switch (vt) {
    case VT_I2: out.iVal = static_cast<int16_t>(si); break;
    case VT_I4: out.lVal = static_cast<int32_t>(si); break;
    case VT_I8: out.llVal = si; break;
    case VT_UI1: out.bVal = static_cast<uint8_t>(ui); break;
    case VT_UI2: out.uiVal = static_cast<uint16_t>(ui); break;
    case VT_UI4: out.ulVal = static_cast<uint32_t>(ui); break;
    default: out.ullVal = ui; break;
  }
  return S_OK;
}

HRESULT ToText(const TValue& v, VARIANT& out) noexcept {
  char buffer[64];
  // res starts at the front of the buffer, so an empty value becomes an empty string.
  std::to_chars_result res{buffer, std::errc()};
  switch (v.kind) {
    case TValue::kEmpty: break;
    case TValue::kSigned: res = std::to_chars(buffer, buffer + sizeof(buffer), v.i); break;
    case TValue::kUnsigned: res = std::to_chars(buffer, buffer + sizeof(buffer), v.u); break;
    case TValue::kReal: res = std::to_chars(buffer, buffer + sizeof(buffer), v.d); break;
    // strcpy returns the buffer, and adding the word's length puts ptr where to_chars would leave
    // it.
    case TValue::kBool: res.ptr = std::strcpy(buffer, v.b ? "True" : "False") + (v.b ? 4 : 5); break;
    case TValue::kText: {
      BSTR s = BstrAllocLen(v.text.data(), static_cast<uint32_t>(v.text.size()));
      if (!s) return E_OUTOFMEMORY;
      out.vt = VT_BSTR, out.bstrVal = s;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  if (res.ec != std::errc()) return DISP_E_OVERFLOW;
  char16_t wide[64];
  // to_chars writes no terminator, so the length comes from the end pointer. The characters are
  // ASCII and widen one by one.
  const std::size_t n = static_cast<std::size_t>(res.ptr - buffer);
  for (std::size_t k = 0; k < n; ++k) wide[k] = static_cast<char16_t>(buffer[k]);
  BSTR s = BstrAllocLen(wide, static_cast<uint32_t>(n));
  if (!s) return E_OUTOFMEMORY;
  out.vt = VT_BSTR, out.bstrVal = s;
  return S_OK;
}

HRESULT Convert(const TValue& in, VARTYPE vt, VARIANT& out) noexcept {
  TValue v = in;
  // Text is parsed first for every target but a string, so "12" can become an integer, a real or a
  // boolean, and text that is neither a number nor a boolean word fails here.
  if (v.kind == TValue::kText && vt != VT_BSTR) {
    const HRESULT hr = ParseText(in.text, v);
    if (Failed(hr)) return hr;
  }
  if (vt == (VT_ARRAY | VT_UI1)) {
    if (v.kind != TValue::kArray) return DISP_E_TYPEMISMATCH;
    // If the copy fails, parray is null, so the caller can still clear this variant.
    out.vt = vt;
    return SafeArrayCopy(v.array, &out.parray);
  }
  if (v.kind == TValue::kArray) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_EMPTY:
      // out is already empty from VarInit.
      return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
      return ToInteger(v, vt, out);
    case VT_R8:
      switch (v.kind) {
        case TValue::kEmpty: out.dblVal = 0; break;
        // Agrees with ToInteger, where true is also -1.
        case TValue::kBool: out.dblVal = v.b ? -1.0 : 0.0; break;
        case TValue::kSigned: out.dblVal = static_cast<double>(v.i); break;
        case TValue::kUnsigned: out.dblVal = static_cast<double>(v.u); break;
        case TValue::kReal: out.dblVal = v.d; break;
        default: return DISP_E_TYPEMISMATCH;
      }
      out.vt = VT_R8;
      return S_OK;
    case VT_BOOL:
      switch (v.kind) {
        case TValue::kEmpty: out.boolVal = VARIANT_FALSE; break;
        case TValue::kBool: out.boolVal = ToVariantBool(v.b); break;
        // Any number other than zero is true, so the text "2" converts to true by way of
        // ParseText.
        case TValue::kSigned: out.boolVal = ToVariantBool(v.i != 0); break;
        case TValue::kUnsigned: out.boolVal = ToVariantBool(v.u != 0); break;
        case TValue::kReal: out.boolVal = ToVariantBool(v.d != 0); break;
        default: return DISP_E_TYPEMISMATCH;
      }
      out.vt = VT_BOOL;
      return S_OK;
    case VT_BSTR:
      return ToText(v, out);
    case VT_UNKNOWN:
      if (v.kind != TValue::kObject) return DISP_E_TYPEMISMATCH;
      out.vt = VT_UNKNOWN, out.punkVal = v.object;
      // The result owns its own reference, independent of the source's.
      if (v.object) v.object->AddRef();
      return S_OK;
    case VT_DISPATCH:
      if (v.kind != TValue::kObject) return DISP_E_TYPEMISMATCH;
      out.vt = VT_DISPATCH, out.pdispVal = nullptr;
      if (!v.object) return S_OK;
      // A source marked VT_DISPATCH already holds the right interface and needs only another
      // reference.
      if (v.isDispatch) {
        v.object->AddRef();
        out.punkVal = v.object;
        return S_OK;
      }
      // QueryInterface hands back a reference of its own, so no AddRef follows.
      if (Failed(v.object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal)))) {
        // Marked empty so that the caller's VarClear does not release a pointer that was never
        // obtained.
        out.vt = VT_EMPTY;
        return DISP_E_TYPEMISMATCH;
      }
      return S_OK;
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

// The result is built apart from dest, so a failed conversion leaves dest unchanged.
HRESULT VarChangeType(VARIANT* dest, const VARIANT* src, VARTYPE vt) noexcept {
  if (!dest || !src) return E_POINTER;
  TValue value;
  HRESULT hr = ReadValue(*src, value);
  if (Failed(hr)) return hr;
  VARIANT result;
  VarInit(&result);
  hr = Convert(value, vt, result);
  if (Failed(hr)) {
    VarClear(&result);
    return hr;
  }
  // src may be dest: the conversion above no longer needs it.
  if (dest == src) {
    // The old contents are released last. When an object is converted in place, Convert has
    // already taken the new reference, so this release cannot destroy it.
    VARIANT old = *dest;
    *dest = result;
    VarClear(&old);
    return S_OK;
  }
  VarClear(dest);
  *dest = result;
  return S_OK;
}

}  // namespace qelps
