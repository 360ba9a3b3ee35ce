#pragma once
// An owned byte buffer whose large sizes come straight from the operating system in mappings
// aligned to the 2 MiB huge page, marked for huge pages where the system offers them on
// request. A buffer filled once from fresh memory then takes one page fault per 2 MiB instead
// of one per 4 KiB, which is most of what filling fresh memory costs. Smaller sizes, and every
// size on systems without such mappings, come from new[].

#include <cstddef>
#include <cstdint>

namespace qelps {

class CLargeBuffer {
 public:
  static constexpr size_t kHugePage = size_t{2} << 20;

  CLargeBuffer() = default;
  ~CLargeBuffer() { Reset(); }
  CLargeBuffer(CLargeBuffer&& other) noexcept;
  CLargeBuffer& operator=(CLargeBuffer&& other) noexcept;
  CLargeBuffer(const CLargeBuffer&) = delete;
  CLargeBuffer& operator=(const CLargeBuffer&) = delete;

  // At least n bytes (contents undefined); sizes of mappedFrom bytes or more are mapped, their
  // data starting lead bytes (less than a huge page) after a huge page boundary. An empty
  // buffer when the memory is not there (or n is 0).
  static CLargeBuffer Allocate(size_t n, size_t mappedFrom, size_t lead = 0) noexcept;

  // Moves n bytes from one buffer into another by handing over their pages instead of copying
  // them: both buffers are mapped, both ranges start on a huge page boundary and n is a
  // multiple of the huge page. The source range stays usable and reads as fresh memory
  // afterwards. False (nothing moved) otherwise or where the system cannot; the caller copies.
  static bool MovePages(CLargeBuffer& to, size_t toOffset, CLargeBuffer& from, size_t fromOffset, size_t n) noexcept;

  uint8_t* Data() const noexcept { return data_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }
  // Whether the bytes lie in a huge-page-aligned mapping of their own.
  bool Mapped() const noexcept { return mapped_ != 0; }
  void Reset() noexcept;

 private:
  // Whether n bytes from offset lie in the mapping, starting on a huge page boundary.
  bool MappedPages(size_t offset, size_t n) const noexcept;

  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;  // length of the mapping; 0: from new[]
  size_t lead_ = 0;    // bytes of the mapping before data_
};

}  // namespace qelps
