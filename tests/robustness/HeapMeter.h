#pragma once
// Live heap bytes of the whole test program, counted by its own global operator new and
// delete: lets a test see how much memory an object holds on to without looking inside it.

#include <cstdint>

namespace qelps::test {

int64_t LiveHeapBytes() noexcept;

}  // namespace qelps::test
