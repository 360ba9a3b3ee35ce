#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "navdata/TNavProperty.h"
#include "platform/CComponent.h"
#include "qelps/Variant.h"

namespace qelps::nav {

// Base of the five navigation data objects: a value holder described by a constant table of
// properties (TNavProperty). Numbers are kept in a value array of the derived class, cut to
// their storage width on every store; byte arrays are owned SAFEARRAYs. Early-bound accessors
// and late binding both go through GetNumber/SetNumber and GetBytes/SetBytes, so both follow
// the same width and index rules. No lock: a host serialises calls on one object itself.
class CNavObject : public CComponent {
 public:
  static constexpr std::size_t kMaxArrays = 2;

  // The table entry of dispatch id `id`, or null.
  const TNavProperty* FindProperty(DISPID id) const noexcept;

  // Entry (i, j) of a number or boolean property; false (value untouched) for an index out of
  // range. Booleans read as 0xFFFF (true) or 0.
  bool GetNumber(const TNavProperty& p, int32_t i, int32_t j, uint32_t& value) const noexcept;
  // Stores the low `bits` bits (booleans: 0xFFFF when the low 16 bits are nonzero, else 0);
  // an index out of range is ignored.
  void SetNumber(const TNavProperty& p, int32_t i, int32_t j, uint32_t value) noexcept;
  // Replaces a byte array with an owned copy (lower bound 0, the source's element count);
  // null empties it. S_FALSE, property empty, when the copy cannot be made.
  HRESULT SetBytes(const TNavProperty& p, const SAFEARRAY* source) noexcept;
  HRESULT SetBytes(const TNavProperty& p, std::span<const uint8_t> bytes) noexcept;
  // A new copy the caller owns, or null while empty. E_OUTOFMEMORY when no copy can be made.
  HRESULT GetBytes(const TNavProperty& p, SAFEARRAY** out) const noexcept;
  // The bytes held (empty while none).
  std::span<const uint8_t> Bytes(const TNavProperty& p) const noexcept;

 protected:
  CNavObject(std::span<const TNavProperty> table, std::span<uint32_t> values) noexcept
      : table_(table), values_(values) {}
  ~CNavObject() override;

  // Typed early-bound accessors.
  template <class T>
  HRESULT GetAs(const TNavProperty& p, T* out, int32_t i = 0, int32_t j = 0) const noexcept {
    if (!out) return E_POINTER;
    uint32_t v = 0;
    if (GetNumber(p, i, j, v))
      *out = static_cast<T>(v);
    else if (!p.keepOutput)
      *out = T{};
    return S_OK;
  }
  template <class T>
  HRESULT PutAs(const TNavProperty& p, T value, int32_t i = 0, int32_t j = 0) noexcept {
    SetNumber(p, i, j, static_cast<uint32_t>(value));
    return S_OK;
  }

  // Members late binding cannot answer from the value array: objects (ENavType::Object,
  // one reference added, null when there is none) and derived numbers.
  virtual HRESULT GetObjectMember(const TNavProperty& p, int32_t i, IDispatch** out) noexcept;
  virtual int32_t DerivedValue(const TNavProperty& p) const noexcept;

  // The IDispatch operations, answered from the table.
  HRESULT NavGetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) const noexcept;
  HRESULT NavInvoke(DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, uint32_t* argError) noexcept;

 private:
  // NavInvoke once the arguments stand in declared order (no named ones).
  HRESULT NavInvokeInOrder(const TNavProperty& p, bool store, const DISPPARAMS& args, VARIANT* result,
                           uint32_t* argError) noexcept;

 private:
  std::span<const TNavProperty> table_;
  std::span<uint32_t> values_;
  std::array<SAFEARRAY*, kMaxArrays> arrays_{};
};

}  // namespace qelps::nav

// IDispatch of a navigation object class: no type information, names and ids from its table.
#define QELPS_NAV_DISPATCH()                                                                            \
  ::qelps::HRESULT GetTypeInfoCount(uint32_t* count) override {                                        \
    if (!count) return ::qelps::E_POINTER;                                                              \
    *count = 0;                                                                                         \
    return ::qelps::S_OK;                                                                               \
  }                                                                                                     \
  ::qelps::HRESULT GetTypeInfo(uint32_t, ::qelps::LCID, ::qelps::ITypeInfo** info) override {          \
    if (info) *info = nullptr;                                                                          \
    return ::qelps::E_NOTIMPL;                                                                          \
  }                                                                                                     \
  ::qelps::HRESULT GetIDsOfNames(const ::qelps::IID&, const ::qelps::OLECHAR* const* names, uint32_t count, \
                                 ::qelps::LCID, ::qelps::DISPID* ids) override {                        \
    return NavGetIDsOfNames(names, count, ids);                                                         \
  }                                                                                                     \
  ::qelps::HRESULT Invoke(::qelps::DISPID id, const ::qelps::IID&, ::qelps::LCID, uint16_t flags,       \
                          ::qelps::DISPPARAMS* params, ::qelps::VARIANT* result, ::qelps::EXCEPINFO*,   \
                          uint32_t* argError) override {                                                \
    return NavInvoke(id, flags, params, result, argError);                                              \
  }

// get_/put_ pair of a plain property described by k<Name>.
#define QELPS_NAV_PROPERTY(Class, Name, Type)                                                           \
  ::qelps::HRESULT Class::get_##Name(Type* pVal) { return GetAs(k##Name, pVal); }                      \
  ::qelps::HRESULT Class::put_##Name(Type newVal) { return PutAs(k##Name, newVal); }

// get_/put_ pair of a property with one index.
#define QELPS_NAV_INDEXED(Class, Name, Type)                                                            \
  ::qelps::HRESULT Class::get_##Name(int32_t index, Type* pVal) { return GetAs(k##Name, pVal, index); } \
  ::qelps::HRESULT Class::put_##Name(int32_t index, Type newVal) { return PutAs(k##Name, newVal, index); }
