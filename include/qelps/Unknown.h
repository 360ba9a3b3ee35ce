#pragma once

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"

namespace qelps {

struct VARIANT;
struct DISPPARAMS;
struct EXCEPINFO;
using DISPID = int32_t;
using LCID = uint32_t;
using OLECHAR = char16_t;

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_ITypeInfo = MakeGuid("{00020401-0000-0000-C000-000000000046}");

// Interfaces are structs of pure virtual operations in table order. They have no virtual
// destructor (it would take a slot); an object is destroyed by its own Release.
// Iid() is static and takes no slot.

// Identity interface: slots 0-2.
struct IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IUnknown; }
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;  // slot 0
  virtual uint32_t AddRef() = 0;                                    // slot 1
  virtual uint32_t Release() = 0;                                   // slot 2
};

// Type description of a dispatch interface; kept opaque.
struct ITypeInfo : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_ITypeInfo; }
};

// Dispatch flags of Invoke.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// Late-bound access: slots 3-6.
struct IDispatch : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IDispatch; }
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;                               // slot 3
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;        // slot 4
  virtual HRESULT GetIDsOfNames(const IID& iid, const OLECHAR* const* names, uint32_t count, LCID lcid,
                                DISPID* ids) = 0;                                       // slot 5
  virtual HRESULT Invoke(DISPID id, const IID& iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, uint32_t* argError) = 0;   // slot 6
};

}  // namespace qelps
