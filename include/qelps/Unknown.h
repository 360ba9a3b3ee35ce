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

// Kinds of type description (GetTypeKind).
inline constexpr uint32_t TKIND_INTERFACE = 3;
inline constexpr uint32_t TKIND_DISPATCH = 4;
inline constexpr uint32_t TKIND_COCLASS = 5;
// Member id naming the described type itself (GetDocumentation).
inline constexpr DISPID MEMBERID_NIL = -1;
// Flags of an interface a class implements (GetImplType).
inline constexpr int32_t IMPLTYPEFLAG_FDEFAULT = 1;
inline constexpr int32_t IMPLTYPEFLAG_FSOURCE = 2;
// Flags of a parameter (GetParam).
inline constexpr uint16_t PARAMFLAG_FIN = 1;
inline constexpr uint16_t PARAMFLAG_FOUT = 2;
inline constexpr uint16_t PARAMFLAG_FRETVAL = 8;

struct ITypeInfo;

// Type description of an interface or a class, read from the module's type library. An
// interface's members are its own, in table order; its base is implemented type 0. Names
// and strings come back as BSTRs the caller frees.
struct ITypeInfo : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_ITypeInfo; }
  virtual HRESULT GetTypeKind(uint32_t* kind) = 0;                                         // slot 3
  virtual HRESULT GetGuid(GUID* guid) = 0;                                                 // slot 4
  // MEMBERID_NIL: the type's name and help string; else the member's name (doc may be null).
  virtual HRESULT GetDocumentation(DISPID memid, OLECHAR** name, OLECHAR** doc) = 0;       // slot 5
  virtual HRESULT GetFuncCount(uint32_t* count) = 0;                                       // slot 6
  // invokeKind: DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT.
  virtual HRESULT GetFunc(uint32_t index, DISPID* id, uint16_t* invokeKind, uint32_t* paramCount) = 0;  // slot 7
  virtual HRESULT GetParam(uint32_t func, uint32_t param, OLECHAR** name, uint16_t* vartype,
                           uint16_t* flags) = 0;                                           // slot 8
  // Names to ids over the interface and its bases (names after the first: parameter positions).
  virtual HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) = 0;  // slot 9
  // Late-bound call of a member of the interface or its bases on instance.
  virtual HRESULT Invoke(IUnknown* instance, DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, uint32_t* argError) = 0;                        // slot 10
  // A class: the interfaces it implements; an interface: its base (none for IDispatch's).
  virtual HRESULT GetImplTypeCount(uint32_t* count) = 0;                                   // slot 11
  virtual HRESULT GetImplType(uint32_t index, int32_t* flags, ITypeInfo** info) = 0;       // slot 12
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
