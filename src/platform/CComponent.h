#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/ClassHooks.h"
#include "platform/ModuleLock.h"
#include "qelps/Module.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

namespace qelps {

// One line of an object's interface table: an interface id and how to reach that interface
// from the object (the this-adjustment).
struct TInterfaceEntry {
  const IID* iid;
  void* (*cast)(void* object);  // object: pointer to the most derived class
};

// Entry for interface I of class T; Via picks the path when I is a base of several of T's
// interfaces (IDispatch reached through one dual interface).
template <class T, class I, class Via = I>
constexpr TInterfaceEntry InterfaceEntry() noexcept {
  return {&I::Iid(), [](void* object) -> void* {
            return static_cast<I*>(static_cast<Via*>(static_cast<T*>(object)));
          }};
}

// Base of component objects: interlocked count, interface lookup through a table and
// aggregation. A class derives from CComponent and its interfaces, puts
// QELPS_COMPONENT_UNKNOWN() in its body and implements FindInterface:
//
//   void* FindInterface(const IID& iid) noexcept override {
//     static constexpr TInterfaceEntry kTable[] = {
//         InterfaceEntry<CThing, IThing>(), InterfaceEntry<CThing, IDispatch, IThing>()};
//     return LookupInterface(this, kTable, iid);
//   }
//
// Identity: QueryInterface(IID_IUnknown) answers the object's inner unknown, or, when
// aggregated, the outer object's identity (every interface delegates to the outer object).
// Every live component holds one module lock. A class of the class table names its class id
// (QELPS_COMPONENT_LATE_BINDING does) and then also answers IProvideClassInfo(2).
class CComponent {
 public:
  CComponent(const CComponent&) = delete;
  CComponent& operator=(const CComponent&) = delete;

  // The non-delegating identity, whatever the outer object.
  IUnknown* InnerUnknown() noexcept { return &inner_; }

  // Sets the controlling object; only right after construction, before any reference is given out.
  void SetOuter(IUnknown* outer) noexcept { outer_ = outer; }
  bool IsAggregated() const noexcept { return outer_ != nullptr; }

 protected:
  CComponent() noexcept : inner_(this), classInfo_(this) { ModuleLock(); }
  virtual ~CComponent() { ModuleUnlock(); }

  // The class identifier of the object's class in the class table, or null.
  virtual const CLSID* ComponentClassId() const noexcept { return nullptr; }

  // Answers interface iid of this object (no reference added) or null. IUnknown is answered
  // by the base and need not be listed.
  virtual void* FindInterface(const IID& iid) noexcept = 0;

  template <class T, std::size_t N>
  static void* LookupInterface(T* self, const TInterfaceEntry (&table)[N], const IID& iid) noexcept {
    for (const TInterfaceEntry& e : table)
      if (*e.iid == iid) return e.cast(static_cast<void*>(self));
    return nullptr;
  }

  // The IUnknown operations of the object's interfaces: forwarded to the outer object when
  // aggregated.
  HRESULT OuterQueryInterface(const IID& iid, void** out) noexcept {
    return outer_ ? outer_->QueryInterface(iid, out) : InnerQueryInterface(iid, out);
  }
  uint32_t OuterAddRef() noexcept { return outer_ ? outer_->AddRef() : InnerAddRef(); }
  uint32_t OuterRelease() noexcept { return outer_ ? outer_->Release() : InnerRelease(); }

 private:
  HRESULT InnerQueryInterface(const IID& iid, void** out) noexcept {
    if (!out) return E_POINTER;
    void* found = iid == IID_IUnknown ? static_cast<void*>(&inner_) : FindInterface(iid);
    if (!found && ComponentClassId() && (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2))
      found = static_cast<IProvideClassInfo2*>(&classInfo_);
    *out = found;
    if (!found) return E_NOINTERFACE;
    static_cast<IUnknown*>(found)->AddRef();
    return S_OK;
  }
  uint32_t InnerAddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t InnerRelease() noexcept {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  struct CInner final : IUnknown {
    explicit CInner(CComponent* owner) noexcept : owner_(owner) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return owner_->InnerQueryInterface(iid, out); }
    uint32_t AddRef() override { return owner_->InnerAddRef(); }
    uint32_t Release() override { return owner_->InnerRelease(); }
    CComponent* owner_;
  };

  // IProvideClassInfo2 of every class-table object, through the class's row.
  struct CClassInfo final : IProvideClassInfo2 {
    explicit CClassInfo(CComponent* owner) noexcept : owner_(owner) {}
    HRESULT QueryInterface(const IID& iid, void** out) override { return owner_->OuterQueryInterface(iid, out); }
    uint32_t AddRef() override { return owner_->OuterAddRef(); }
    uint32_t Release() override { return owner_->OuterRelease(); }
    HRESULT GetClassInfo(ITypeInfo** info) override {
      if (!info) return E_POINTER;
      *info = nullptr;
      return ClassGetClassInfo(*owner_->ComponentClassId(), info);
    }
    HRESULT GetGUID(uint32_t kind, GUID* guid) override {
      if (!guid) return E_POINTER;
      *guid = GUID_NULL;
      if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
      return ClassGetSourceInterface(*owner_->ComponentClassId(), guid);
    }
    CComponent* owner_;
  };

  CInner inner_;
  CClassInfo classInfo_;
  std::atomic<uint32_t> refs_{0};
  IUnknown* outer_ = nullptr;
};

// The IUnknown operations of a CComponent-derived class.
#define QELPS_COMPONENT_UNKNOWN()                                                                       \
  ::qelps::HRESULT QueryInterface(const ::qelps::IID& iid, void** out) override {                      \
    return OuterQueryInterface(iid, out);                                                               \
  }                                                                                                     \
  uint32_t AddRef() override { return OuterAddRef(); }                                                  \
  uint32_t Release() override { return OuterRelease(); }

// IDispatch operations of a class without late binding: no type information, no names.
#define QELPS_COMPONENT_NO_DISPATCH()                                                                   \
  ::qelps::HRESULT GetTypeInfoCount(uint32_t* count) override {                                        \
    if (!count) return ::qelps::E_POINTER;                                                              \
    *count = 0;                                                                                         \
    return ::qelps::S_OK;                                                                               \
  }                                                                                                     \
  ::qelps::HRESULT GetTypeInfo(uint32_t, ::qelps::LCID, ::qelps::ITypeInfo** info) override {          \
    if (info) *info = nullptr;                                                                          \
    return ::qelps::E_NOTIMPL;                                                                          \
  }                                                                                                     \
  ::qelps::HRESULT GetIDsOfNames(const ::qelps::IID&, const ::qelps::OLECHAR* const*, uint32_t count,  \
                                 ::qelps::LCID, ::qelps::DISPID* ids) override {                        \
    for (uint32_t i = 0; ids && i < count; ++i) ids[i] = ::qelps::DISPID_UNKNOWN;                       \
    return ::qelps::DISP_E_UNKNOWNNAME;                                                                 \
  }                                                                                                     \
  ::qelps::HRESULT Invoke(::qelps::DISPID, const ::qelps::IID&, ::qelps::LCID, uint16_t,                \
                          ::qelps::DISPPARAMS*, ::qelps::VARIANT*, ::qelps::EXCEPINFO*, uint32_t*) override { \
    return ::qelps::DISP_E_MEMBERNOTFOUND;                                                              \
  }

// IDispatch of a class of the class table, answered through the class's row of the type library
// (src/module/LateBinding.cpp), and its class identifier.
#define QELPS_COMPONENT_LATE_BINDING(clsid)                                                             \
  const ::qelps::CLSID* ComponentClassId() const noexcept override { return &(clsid); }                 \
  ::qelps::HRESULT GetTypeInfoCount(uint32_t* count) override {                                        \
    return ::qelps::ClassGetTypeInfoCount((clsid), count);                                              \
  }                                                                                                     \
  ::qelps::HRESULT GetTypeInfo(uint32_t index, ::qelps::LCID, ::qelps::ITypeInfo** info) override {    \
    return ::qelps::ClassGetTypeInfo((clsid), index, info);                                             \
  }                                                                                                     \
  ::qelps::HRESULT GetIDsOfNames(const ::qelps::IID&, const ::qelps::OLECHAR* const* names, uint32_t count, \
                                 ::qelps::LCID, ::qelps::DISPID* ids) override {                        \
    return ::qelps::ClassGetIDsOfNames((clsid), names, count, ids);                                     \
  }                                                                                                     \
  ::qelps::HRESULT Invoke(::qelps::DISPID id, const ::qelps::IID&, ::qelps::LCID, uint16_t flags,       \
                          ::qelps::DISPPARAMS* params, ::qelps::VARIANT* result, ::qelps::EXCEPINFO* excep, \
                          uint32_t* argError) override {                                                \
    return ::qelps::ClassInvoke((clsid), InnerUnknown(), id, flags, params, result, excep, argError);   \
  }

// Creates a T (a CComponent) and answers its interface iid in *out, the class-factory rules
// included: null out -> E_POINTER; outer with iid other than IUnknown -> CLASS_E_NOAGGREGATION;
// out of memory -> E_OUTOFMEMORY; missing interface -> E_NOINTERFACE (the object is destroyed).
template <class T, class... Args>
HRESULT CreateComponent(IUnknown* outer, const IID& iid, void** out, Args&&... args) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  T* object = nullptr;
  try {
    object = new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  object->SetOuter(outer);
  IUnknown* inner = object->InnerUnknown();
  inner->AddRef();
  const HRESULT hr = inner->QueryInterface(iid, out);
  inner->Release();
  return hr;
}

}  // namespace qelps
