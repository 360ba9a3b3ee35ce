#include "platform/ModulePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace qelps {

std::string ModulePath() {
  Dl_info info{};
  // Any address inside this module names it.
  if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
  // The name the module was loaded by (libqelpscore3.so.1, not the versioned file it links
  // to), so a registration follows upgrades; only a relative name is resolved.
  if (info.dli_fname[0] == '/') return info.dli_fname;
  char resolved[PATH_MAX];
  if (!::realpath(info.dli_fname, resolved)) return {};
  return resolved;
}

}  // namespace qelps
