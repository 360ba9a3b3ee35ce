#include "module/FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace qelps::test {
thread_local bool gFailAllocations = false;
}  // namespace qelps::test

void* operator new(std::size_t size) {
  if (qelps::test::gFailAllocations) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
