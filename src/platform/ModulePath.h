#pragma once

#include <string>

namespace qelps {

// Full path of the loaded file (shared library or program) that holds this code; empty when
// it cannot be found.
std::string ModulePath();

}  // namespace qelps
