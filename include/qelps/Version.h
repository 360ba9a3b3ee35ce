#pragma once

namespace qelps {

// Version of the library as "major.minor.patch".
const char* LibraryVersion() noexcept;

}  // namespace qelps
