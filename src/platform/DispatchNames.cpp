/*
 * Compares UTF-16 member names with ASCII ones for late binding; CallsMember tries the plain name
 * first, then the accessor forms the member has.
 */
#include "platform/DispatchNames.h"

namespace qelps {

namespace {

uint32_t Lower(uint32_t c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether name is prefix + member, case aside.
bool SameName(const OLECHAR* name, const char* prefix, const char* member) noexcept {
  if (!name) return false;
  // Both parts are matched as one string, so "GET_count" fits "get_" plus "Count".
  for (const char* part : {prefix, member})
    for (; *part; ++name, ++part)
      if (!*name || Lower(*name) != Lower(static_cast<unsigned char>(*part))) return false;
  return *name == 0;
}

}  // namespace

bool SameName(const OLECHAR* name, const char* text) noexcept { return SameName(name, "", text); }

bool CallsMember(const OLECHAR* name, const char* member, bool hasGet, bool hasPut) noexcept {
  return SameName(name, "", member) || (hasGet && SameName(name, "get_", member)) ||
         (hasPut && SameName(name, "put_", member));
}

}  // namespace qelps
