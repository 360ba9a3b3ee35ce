/*
 * Replaces the global operator new and delete so that the tests can read how many heap bytes the
 * program holds through them. Each form of new ends in Take and each form of delete in Give, which
 * add and subtract a block's usable size on one shared atomic counter. Memory taken by calling
 * malloc directly is not counted.
 */
#include "robustness/HeapMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace qelps::test {
namespace {

// Relaxed order is enough: the counter publishes no other data, and atomic adds lose no update
// between threads.
std::atomic<int64_t> liveBytes{0};

void* Take(std::size_t size, std::size_t align) noexcept {
  // malloc(0) may return null, which operator new would take for a failure.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, align, size) != 0) {
    p = nullptr;
  }
  // Counts what the allocator really set aside, not the size asked for, so Give can subtract the
  // same figure from the pointer alone.
  if (p) liveBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}

void Give(void* p) noexcept {
  if (!p) return;
  // The size must be read before free, while the block is still valid.
  liveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

void* TakeOrThrow(std::size_t size, std::size_t align) {
  void* p = Take(size, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

int64_t LiveHeapBytes() noexcept { return liveBytes.load(std::memory_order_relaxed); }

}  // namespace qelps::test

using qelps::test::Give;
using qelps::test::Take;
using qelps::test::TakeOrThrow;

// Alignment 0 selects the plain malloc branch in Take.
void* operator new(std::size_t n) { return TakeOrThrow(n, 0); }
void* operator new[](std::size_t n) { return TakeOrThrow(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return TakeOrThrow(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return TakeOrThrow(n, std::size_t(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Take(n, std::size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return Take(n, std::size_t(a)); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Give(p); }
// Size and alignment can be ignored, since free releases blocks from both malloc and
// posix_memalign.
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Give(p); }
