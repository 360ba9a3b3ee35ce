#pragma once
// Name resolution of late binding, for any table of members: names are matched without regard
// to case, a property also in its "get_" and "put_" forms, and parameter names answer their
// positions. The member tables themselves (the type library's rows, the navigation objects'
// property tables) stay with their owners.

#include <cstdint>

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Whether name (null: never) is text, ASCII letters compared without regard to case.
bool SameName(const OLECHAR* name, const char* text) noexcept;

// Whether name calls member: its own name, or its "get_" / "put_" form where the member has
// that form.
bool CallsMember(const OLECHAR* name, const char* member, bool hasGet, bool hasPut) noexcept;

// GetIDsOfNames over a table: findMember(names[0]) answers the member's row (anything with a
// DISPID `id`) or null; findParam(row, names[i]) answers the position of parameter names[i]
// of that member or DISPID_UNKNOWN. Unmatched names get DISPID_UNKNOWN and the call
// DISP_E_UNKNOWNNAME.
template <class FindMember, class FindParam>
HRESULT ResolveNames(const OLECHAR* const* names, uint32_t count, DISPID* ids, FindMember&& findMember,
                     FindParam&& findParam) noexcept {
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  const auto* member = findMember(names[0]);
  HRESULT hr = S_OK;
  ids[0] = member ? member->id : DISPID_UNKNOWN;
  if (!member) hr = DISP_E_UNKNOWNNAME;
  for (uint32_t i = 1; i < count; ++i) {
    ids[i] = member ? findParam(*member, names[i]) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

}  // namespace qelps
