/*
 * Replaces the program's global operator new and delete with malloc and free versions that can be
 * made to fail. While the calling thread's flag is set, the throwing forms raise std::bad_alloc
 * and the nothrow forms return null. The delete forms ignore the flag, so cleanup still works
 * during a simulated failure.
 */
#include "module/FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace qelps::test {
thread_local bool gFailAllocations = false;
}  // namespace qelps::test

namespace {
void* Allocate(std::size_t size) {
  if (qelps::test::gFailAllocations) throw std::bad_alloc();
  // One byte stands in for zero, because malloc(0) may return null and would look like exhausted
  // memory.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return qelps::test::gFailAllocations ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return qelps::test::gFailAllocations ? nullptr : std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
