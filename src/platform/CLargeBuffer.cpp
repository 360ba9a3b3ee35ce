#include "platform/CLargeBuffer.h"

#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qelps {

namespace {

#if defined(__linux__)
// A mapping of n bytes (a multiple of the huge page) starting on a huge page boundary: a
// larger one is made and the ends beyond the aligned part are given back.
uint8_t* MapAligned(size_t n) noexcept {
  constexpr size_t kAlign = CLargeBuffer::kHugePage;
  void* p = mmap(nullptr, n + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kAlign - 1) & ~uintptr_t{kAlign - 1};
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t tail = start + n + kAlign - (aligned + n);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + n), tail);
  // Advice only: without huge pages the mapping still works with small ones.
  madvise(reinterpret_cast<void*>(aligned), n, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(aligned);
}
#endif

}  // namespace

CLargeBuffer::CLargeBuffer(CLargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}

CLargeBuffer& CLargeBuffer::operator=(CLargeBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

CLargeBuffer CLargeBuffer::Allocate(size_t n, size_t mappedFrom) noexcept {
  CLargeBuffer b;
  if (n == 0) return b;
#if defined(__linux__)
  if (n >= mappedFrom && n <= SIZE_MAX - 2 * kHugePage) {
    const size_t length = (n + kHugePage - 1) & ~(kHugePage - 1);
    if (uint8_t* p = MapAligned(length)) {
      b.data_ = p;
      b.mapped_ = length;
      return b;
    }
  }
#else
  (void)mappedFrom;
#endif
  b.data_ = new (std::nothrow) uint8_t[n];
  return b;
}

void CLargeBuffer::Reset() noexcept {
  if (!data_) return;
#if defined(__linux__)
  if (mapped_) {
    munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    return;
  }
#endif
  delete[] data_;
  data_ = nullptr;
}

}  // namespace qelps
