#pragma once
// The module's type library as constant data: every interface with its members (names,
// dispatch identifiers, kinds, parameter names and declared types) and every class with the
// interfaces it implements. Each member row also carries the call that late binding makes:
// Member<&IThing::Op>(...) checks at compile time that the declared parameters match the
// operation's signature (count, storage type, out-parameter last), so the table cannot drift
// from the interfaces in include/qelps/.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

namespace qelps {

inline constexpr std::size_t kMaxMemberParams = 4;

struct TParamInfo {
  const char* name = nullptr;
  VARTYPE type = VT_EMPTY;
};

// Calls the member on itf (the declaring interface) with args already converted to the
// declared types, in declared order; the out-parameter, if any, is answered in *ret.
using TInvokeThunk = HRESULT (*)(void* itf, VARIANT* args, VARIANT* ret);

struct TMemberInfo {
  const char* name = nullptr;
  DISPID id = 0;
  uint16_t kind = DISPATCH_METHOD;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  TParamInfo params[kMaxMemberParams]{};
  uint8_t paramCount = 0;
  bool hasRetval = false;  // the last parameter is the result
  TInvokeThunk invoke = nullptr;

  uint32_t InCount() const noexcept { return paramCount - (hasRetval ? 1u : 0u); }
};

struct TInterfaceInfo {
  const char* name;
  const IID* iid;
  const TInterfaceInfo* base;  // null: derived from IDispatch directly
  bool dual;                   // false: dispatch only (an event interface)
  std::span<const TMemberInfo> members;
};

// Members a class reaches through late binding: an interface's own, or also its bases'.
struct TLateBound {
  const TInterfaceInfo* itf;
  bool withBases;
};

struct TImplType {
  const TInterfaceInfo* itf;
  int32_t flags;  // IMPLTYPEFLAG_...
};

struct TCoClassInfo {
  std::span<const TImplType> interfaces;  // first = default
  std::span<const TLateBound> lateBound;
  bool typeInfoDispatch;  // late binding resolved through the type library (type info offered)
  const IID* source;      // outgoing interface, or null
};

struct TTypeLibraryInfo {
  const char* name;
  const char* helpString;
  const GUID* libid;
  uint16_t major, minor;
  LCID lcid;
  std::span<const TInterfaceInfo* const> interfaces;
};

const TTypeLibraryInfo& TypeLibrary() noexcept;
const TInterfaceInfo* FindInterfaceInfo(const IID& iid) noexcept;

// ---------------------------------------------------------------------------------------------
// Binding of a member row to its operation.
namespace typelib_detail {

template <class T>
inline constexpr bool kIsInterfacePointer =
    std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>> &&
    std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

// Whether a parameter of C++ type T can hold a value of declared type vt.
template <class T>
constexpr bool Holds(VARTYPE vt) {
  if constexpr (std::is_same_v<T, int32_t>) return vt == VT_I4;
  else if constexpr (std::is_same_v<T, uint32_t>) return vt == VT_UI4;
  else if constexpr (std::is_same_v<T, uint16_t>) return vt == VT_UI2;
  else if constexpr (std::is_same_v<T, int16_t>) return vt == VT_I2 || vt == VT_BOOL;
  else if constexpr (std::is_same_v<T, int64_t>) return vt == VT_I8;
  else if constexpr (std::is_same_v<T, uint8_t>) return vt == VT_UI1;
  else if constexpr (std::is_same_v<T, double>) return vt == VT_R8;
  else if constexpr (std::is_same_v<T, BSTR>) return vt == VT_BSTR;
  else if constexpr (std::is_same_v<T, VARIANT>) return vt == VT_VARIANT;
  else if constexpr (std::is_same_v<T, SAFEARRAY*>) return vt == (VT_ARRAY | VT_UI1);
  else if constexpr (std::is_same_v<T, IUnknown*>) return vt == VT_UNKNOWN;
  else if constexpr (kIsInterfacePointer<T>) return vt == VT_DISPATCH && std::is_base_of_v<IDispatch, std::remove_pointer_t<T>>;
  else return false;
}

// An out-parameter: a pointer to a value (not a BSTR, which is itself a pointer to text, and
// not an array or an object handed in).
template <class T>
inline constexpr bool kIsOut = std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && !std::is_same_v<T, SAFEARRAY*> &&
                               !kIsInterfacePointer<T>;

template <class T>
T InValue(VARIANT& v) noexcept {
  if constexpr (std::is_same_v<T, int32_t>) return v.lVal;
  else if constexpr (std::is_same_v<T, uint32_t>) return v.ulVal;
  else if constexpr (std::is_same_v<T, uint16_t>) return v.uiVal;
  else if constexpr (std::is_same_v<T, int16_t>) return v.iVal;
  else if constexpr (std::is_same_v<T, int64_t>) return v.llVal;
  else if constexpr (std::is_same_v<T, uint8_t>) return v.bVal;
  else if constexpr (std::is_same_v<T, double>) return v.dblVal;
  else if constexpr (std::is_same_v<T, BSTR>) return v.bstrVal;
  else if constexpr (std::is_same_v<T, VARIANT>) return v;
  else if constexpr (std::is_same_v<T, SAFEARRAY*>) return v.parray;
  else if constexpr (std::is_same_v<T, IUnknown*>) return v.punkVal;
  else return static_cast<T>(v.pdispVal);  // an interface derived from IDispatch
}

// Storage of an out-parameter during the call, moved into the result afterwards.
template <class T>
struct TOutSlot {
  T value{};
  T* Pointer(VARIANT&) noexcept { return &value; }
  void Store(VARIANT& ret, VARTYPE vt) noexcept {
    ret.vt = vt;
    if constexpr (std::is_same_v<T, int32_t>) ret.lVal = value;
    else if constexpr (std::is_same_v<T, uint32_t>) ret.ulVal = value;
    else if constexpr (std::is_same_v<T, uint16_t>) ret.uiVal = value;
    else if constexpr (std::is_same_v<T, int16_t>) ret.iVal = value;
    else if constexpr (std::is_same_v<T, int64_t>) ret.llVal = value;
    else if constexpr (std::is_same_v<T, uint8_t>) ret.bVal = value;
    else if constexpr (std::is_same_v<T, double>) ret.dblVal = value;
    else if constexpr (std::is_same_v<T, BSTR>) ret.bstrVal = value;
    else if constexpr (std::is_same_v<T, SAFEARRAY*>) ret.parray = value;
    else if constexpr (std::is_same_v<T, IUnknown*>) ret.punkVal = value;
    else ret.pdispVal = value;  // an interface derived from IDispatch
  }
};
template <>
struct TOutSlot<VARIANT> {
  VARIANT* Pointer(VARIANT& ret) noexcept { return &ret; }
  void Store(VARIANT&, VARTYPE) noexcept {}
};

template <auto Fn>
struct TBinding;

template <class I, class... A, HRESULT (I::*Fn)(A...)>
struct TBinding<Fn> {
  static constexpr std::size_t kArity = sizeof...(A);
  using TArgs = std::tuple<A...>;
  template <std::size_t K>
  using TArg = std::tuple_element_t<K, TArgs>;

  static constexpr bool LastIsOut() {
    if constexpr (kArity == 0) return false;
    else return kIsOut<TArg<kArity - 1>>;
  }

  static constexpr bool Holds(std::size_t k, VARTYPE vt) { return HoldsAt(k, vt, std::index_sequence_for<A...>{}); }
  template <std::size_t... K>
  static constexpr bool HoldsAt(std::size_t k, VARTYPE vt, std::index_sequence<K...>) {
    bool ok = false;
    ((k == K ? (ok = HoldsOne<K>(vt)) : false), ...);
    static_cast<void>(vt);  // unused for operations without parameters
    return ok;
  }
  template <std::size_t K>
  static constexpr bool HoldsOne(VARTYPE vt) {
    using T = TArg<K>;
    if constexpr (K + 1 == kArity && LastIsOut()) return typelib_detail::Holds<std::remove_pointer_t<T>>(vt);
    else return typelib_detail::Holds<T>(vt);
  }

  static HRESULT Call(void* itf, VARIANT* args, VARIANT* ret) {
    return CallWith(static_cast<I*>(itf), args, ret, std::index_sequence_for<A...>{});
  }
  template <std::size_t... K>
  static HRESULT CallWith(I* self, VARIANT* args, VARIANT* ret, std::index_sequence<K...>) {
    if constexpr (LastIsOut()) {
      using TOut = std::remove_pointer_t<TArg<kArity - 1>>;
      TOutSlot<TOut> out;
      const VARTYPE vt = ret->vt;  // the declared type, set by the caller
      ret->vt = VT_EMPTY;
      const HRESULT hr = (self->*Fn)(Pick<K>(args, *ret, out)...);
      out.Store(*ret, vt);
      return hr;
    } else {
      TOutSlot<int32_t> none;
      return (self->*Fn)(Pick<K>(args, *ret, none)...);
    }
  }
  template <std::size_t K, class TSlot>
  static TArg<K> Pick(VARIANT* args, VARIANT& ret, TSlot& out) {
    if constexpr (K + 1 == kArity && LastIsOut()) return out.Pointer(ret);
    else return InValue<TArg<K>>(args[K]);
  }
};

}  // namespace typelib_detail

// A member row bound to operation Fn of its interface. Fails to compile when the declared
// parameters do not fit the operation.
template <auto Fn>
consteval TMemberInfo Member(const char* name, DISPID id, uint16_t kind, std::initializer_list<TParamInfo> params) {
  using TBind = typelib_detail::TBinding<Fn>;
  if (params.size() != TBind::kArity || params.size() > kMaxMemberParams)
    throw "declared parameters differ in number from the operation's";
  TMemberInfo m;
  m.name = name;
  m.id = id;
  m.kind = kind;
  std::size_t k = 0;
  for (const TParamInfo& p : params) {
    if (!TBind::Holds(k, p.type)) throw "declared parameter type does not fit the operation";
    m.params[k++] = p;
  }
  m.paramCount = static_cast<uint8_t>(params.size());
  m.hasRetval = TBind::LastIsOut();
  if (kind == DISPATCH_PROPERTYGET && !m.hasRetval) throw "a property get answers its value";
  if (kind == DISPATCH_PROPERTYPUT && (m.hasRetval || params.size() == 0)) throw "a property put takes its value last";
  m.invoke = &TBind::Call;
  return m;
}

// Member row of an event interface: described, never called on the object.
consteval TMemberInfo EventMember(const char* name, DISPID id, std::initializer_list<TParamInfo> params) {
  TMemberInfo m;
  m.name = name;
  m.id = id;
  m.kind = DISPATCH_METHOD;
  std::size_t k = 0;
  for (const TParamInfo& p : params) m.params[k++] = p;
  m.paramCount = static_cast<uint8_t>(params.size());
  return m;
}

}  // namespace qelps
