/*
 * Supplies the library version as a string literal, which callers must not free.
 */
#include "qelps/Version.h"

namespace qelps {

const char* LibraryVersion() noexcept { return "1.0.0"; }

}  // namespace qelps
