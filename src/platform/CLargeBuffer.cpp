#include "platform/CLargeBuffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qelps {

namespace {

#if defined(__linux__)
// A mapping of n bytes (a multiple of the map unit) starting on a map unit boundary: a larger
// one is made and the ends beyond the aligned part are given back.
uint8_t* MapAligned(size_t n) noexcept {
  constexpr size_t kAlign = CLargeBuffer::kMapUnit;
  void* p = mmap(nullptr, n + kAlign, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kAlign - 1) & ~uintptr_t{kAlign - 1};
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t tail = start + n + kAlign - (aligned + n);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + n), tail);
  return reinterpret_cast<uint8_t*>(aligned);
}

size_t PageSize() noexcept {
  const long n = sysconf(_SC_PAGESIZE);
  return n > 0 ? static_cast<size_t>(n) : CLargeBuffer::kMapUnit;
}
#endif

}  // namespace

CLargeBuffer CLargeBuffer::Map(size_t n, size_t lead, bool prefault) noexcept {
  if (n == 0) return {};
#if defined(__linux__)
  lead %= kMapUnit;
  if (n <= SIZE_MAX - 3 * kMapUnit) {
    const size_t length = (lead + n + kMapUnit - 1) & ~(kMapUnit - 1);
    if (uint8_t* p = MapAligned(length)) {
#if defined(MADV_POPULATE_WRITE)
      // Advice only: without it the pages come as they are written.
      if (prefault) madvise(p, length, MADV_POPULATE_WRITE);
#endif
      CLargeBuffer b;
      b.data_ = p + lead;
      b.mapped_ = length;
      b.lead_ = lead;
      return b;
    }
  }
#else
  (void)lead;
#endif
  (void)prefault;
  return Allocate(n);
}

bool CLargeBuffer::MappedPages(size_t offset, size_t n) const noexcept {
#if defined(__linux__)
  if (mapped_ == 0 || offset > mapped_ - lead_) return false;
  const size_t at = lead_ + offset;  // from the start of the mapping
  return at % PageSize() == 0 && n <= mapped_ - at;
#else
  (void)offset;
  (void)n;
  return false;
#endif
}

bool CLargeBuffer::MovePages(CLargeBuffer& to, size_t toOffset, CLargeBuffer& from, size_t fromOffset,
                             size_t n) noexcept {
  if (n == 0 || &to == &from || !to.MappedPages(toOffset, n) || !from.MappedPages(fromOffset, n)) return false;
#if defined(__linux__) && defined(MREMAP_DONTUNMAP)
  if (n % PageSize() != 0) return false;
  // The page tables move to the destination (whose pages are replaced); the source keeps its
  // mapping, now empty.
  uint8_t* const target = to.data_ + toOffset;
  return mremap(from.data_ + fromOffset, n, n, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, target) == target;
#else
  return false;
#endif
}

void CLargeBuffer::Unmap() noexcept {
#if defined(__linux__)
  munmap(data_ - lead_, mapped_);
#endif
  mapped_ = 0;
  lead_ = 0;
}

}  // namespace qelps
