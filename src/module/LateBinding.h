#pragma once
// Late binding over rows of the type library: names to dispatch identifiers and calls with
// argument conversion, for any set of interfaces a class exposes that way.

#include <span>

#include "module/ClassTable.h"
#include "module/TypeLibrary.h"

namespace qelps {

// Names are matched without regard to case: names[0] against the member names (properties
// also in their "get_" and "put_" forms), the others against that member's parameter names
// (answering their positions). Unmatched names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
HRESULT LateGetIDsOfNames(std::span<const TLateBound> members, const OLECHAR* const* names, uint32_t count,
                          DISPID* ids) noexcept;

// Calls member id on instance: DISP_E_MEMBERNOTFOUND for an id (or a get/put form) not among
// the members, DISP_E_BADPARAMCOUNT for a wrong argument count, DISP_E_TYPEMISMATCH (with
// *argError = the argument's index in rgvarg) for an argument that does not convert to the
// declared type; otherwise the operation's own result, its out-value in *result.
HRESULT LateInvoke(std::span<const TLateBound> members, IUnknown* instance, DISPID id, uint16_t flags,
                   DISPPARAMS* params, VARIANT* result, uint32_t* argError) noexcept;

// Type descriptions of an interface and of a class of the class table.
HRESULT CreateInterfaceTypeInfo(const TInterfaceInfo& itf, ITypeInfo** out) noexcept;
HRESULT CreateClassTypeInfo(const TClassEntry& entry, ITypeInfo** out) noexcept;

}  // namespace qelps
