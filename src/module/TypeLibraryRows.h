#pragma once
// How the type library's tables write their rows: the member kinds, and a property as its two
// rows (get with pVal, put with newVal), plain or behind one index.

#include "module/TypeLibrary.h"

namespace qelps::typelib_rows {

inline constexpr uint16_t kMethod = DISPATCH_METHOD;
inline constexpr uint16_t kGet = DISPATCH_PROPERTYGET;
inline constexpr uint16_t kPut = DISPATCH_PROPERTYPUT;
inline constexpr VARTYPE kBytes = VT_ARRAY | VT_UI1;

}  // namespace qelps::typelib_rows

#define QELPS_PROPERTY(I, Name, id, vt)                                                       \
  ::qelps::Member<&I::get_##Name>(#Name, id, ::qelps::typelib_rows::kGet, {{"pVal", vt}}), \
      ::qelps::Member<&I::put_##Name>(#Name, id, ::qelps::typelib_rows::kPut, {{"newVal", vt}})
#define QELPS_INDEXED_PROPERTY(I, Name, id, index, indexVt, vt)                                              \
  ::qelps::Member<&I::get_##Name>(#Name, id, ::qelps::typelib_rows::kGet, {{index, indexVt}, {"pVal", vt}}), \
      ::qelps::Member<&I::put_##Name>(#Name, id, ::qelps::typelib_rows::kPut, {{index, indexVt}, {"newVal", vt}})
