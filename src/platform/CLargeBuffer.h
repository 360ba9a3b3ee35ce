#pragma once
// An owned byte buffer, either from new[] or, for large buffers whose bytes may be handed on
// without a copy, a mapping of its own straight from the operating system: mapped buffers can
// pass whole pages to each other (MovePages), so that bytes gathered in several buffers end up
// in one without being copied into fresh memory. Mappings start on a 2 MiB boundary and span
// whole 2 MiB units, so that a system that backs such mappings with huge pages by its own
// policy can do so. On systems without such mappings every buffer comes from new[].

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace qelps {

class CLargeBuffer {
 public:
  static constexpr size_t kMapUnit = size_t{2} << 20;

  CLargeBuffer() = default;
  ~CLargeBuffer() { Reset(); }
  CLargeBuffer(CLargeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        mapped_(std::exchange(other.mapped_, 0)),
        lead_(std::exchange(other.lead_, 0)) {}
  CLargeBuffer& operator=(CLargeBuffer&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
      mapped_ = std::exchange(other.mapped_, 0);
      lead_ = std::exchange(other.lead_, 0);
    }
    return *this;
  }
  CLargeBuffer(const CLargeBuffer&) = delete;
  CLargeBuffer& operator=(const CLargeBuffer&) = delete;

  // At least n bytes from new[] (contents undefined). Empty when the memory is not there (or
  // n is 0).
  // Inline, as every media sample's buffer comes from here.
  static CLargeBuffer Allocate(size_t n) noexcept {
    CLargeBuffer b;
    if (n > 0) b.data_ = new (std::nothrow) uint8_t[n];
    return b;
  }
  // At least n bytes in a mapping of their own, the data starting lead bytes (less than a map
  // unit) after a map unit boundary; from new[] where no mapping can be made. prefault: the
  // pages are made at once, in one call into the system, instead of one fault per page as they
  // are first written (for a buffer that is about to be filled whole).
  static CLargeBuffer Map(size_t n, size_t lead = 0, bool prefault = false) noexcept;

  // Moves n bytes from one buffer into another by handing over their pages instead of copying
  // them: both buffers are mappings, both ranges start on a page boundary and n is a multiple
  // of the page size. The source range stays usable and reads as fresh memory afterwards.
  // False (nothing moved) otherwise or where the system cannot; the caller copies then.
  static bool MovePages(CLargeBuffer& to, size_t toOffset, CLargeBuffer& from, size_t fromOffset, size_t n) noexcept;

  uint8_t* Data() const noexcept { return data_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }
  // Whether the bytes lie in a mapping of their own.
  bool Mapped() const noexcept { return mapped_ != 0; }
  void Reset() noexcept {
    if (mapped_) {
      Unmap();
    } else {
      delete[] data_;
    }
    data_ = nullptr;
  }

 private:
  void Unmap() noexcept;
  // Whether n bytes from offset lie in the mapping and start on a page boundary.
  bool MappedPages(size_t offset, size_t n) const noexcept;

  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;  // length of the mapping; 0: from new[]
  size_t lead_ = 0;    // bytes of the mapping before data_
};

}  // namespace qelps
