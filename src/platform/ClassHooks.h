#pragma once
// What a component needs from the module's class table and type library, answered by
// src/module/ (the component base itself knows no classes).

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Type information of the class's default interface (count 1) when late binding of the class
// goes through the type library, else none (count 0).
HRESULT ClassGetTypeInfoCount(const CLSID& clsid, uint32_t* count) noexcept;
HRESULT ClassGetTypeInfo(const CLSID& clsid, uint32_t index, ITypeInfo** info) noexcept;
// Names and calls over the members late binding reaches for the class.
HRESULT ClassGetIDsOfNames(const CLSID& clsid, const OLECHAR* const* names, uint32_t count, DISPID* ids) noexcept;
HRESULT ClassInvoke(const CLSID& clsid, IUnknown* inner, DISPID id, uint16_t flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO* excep, uint32_t* argError) noexcept;
// Class information: the class's type description and its outgoing interface (GUID_NULL).
HRESULT ClassGetClassInfo(const CLSID& clsid, ITypeInfo** info) noexcept;
HRESULT ClassGetSourceInterface(const CLSID& clsid, GUID* iid) noexcept;

}  // namespace qelps
