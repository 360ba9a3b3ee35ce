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

  // At least n bytes (contents undefined); sizes of mappedFrom bytes or more are mapped. An
  // empty buffer when the memory is not there (or n is 0).
  static CLargeBuffer Allocate(size_t n, size_t mappedFrom) noexcept;

  uint8_t* Data() const noexcept { return data_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }
  // Whether the bytes lie in a huge-page-aligned mapping of their own.
  bool Mapped() const noexcept { return mapped_ != 0; }
  void Reset() noexcept;

 private:
  uint8_t* data_ = nullptr;
  size_t mapped_ = 0;  // length of the mapping; 0: from new[]
};

}  // namespace qelps
