#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelps::testing {

// Operation-table slot of a virtual member function. On the Itanium C++ ABI a pointer to a
// virtual member function holds 1 + the byte offset of its entry in the table.
template <class C, class R, class... A>
std::ptrdiff_t VtableSlot(R (C::*fn)(A...)) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adjust;
  } rep;
  static_assert(sizeof(fn) == sizeof(rep));
  std::memcpy(&rep, &fn, sizeof(rep));
  if ((rep.ptr & 1) == 0) return -1;  // not virtual
  return static_cast<std::ptrdiff_t>((rep.ptr - 1) / sizeof(void*));
}

}  // namespace qelps::testing
