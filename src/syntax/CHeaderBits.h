#pragma once
// Most-significant-bit-first field reads from a byte span, for the system-layer headers that
// are read once per pack or packet: a 64-bit load inside the span, byte by byte near its end.
// Bits past the end read as zero and mark the reader as short.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qelps {

class CHeaderBits {
 public:
  explicit CHeaderBits(std::span<const uint8_t> bytes, size_t bytePosition = 0) noexcept
      : data_(bytes.data()), size_(bytes.size()), bit_(bytePosition * 8) {}

  // n from 1 to 32 bits.
  uint32_t Read(int n) noexcept {
    const size_t byte = bit_ >> 3;
    const int shift = static_cast<int>(bit_ & 7);
    uint64_t w;
    if (byte + sizeof w <= size_) {
      std::memcpy(&w, data_ + byte, sizeof w);
      w = __builtin_bswap64(w);
    } else {
      w = 0;
      for (size_t k = 0; k < sizeof w; ++k) w = w << 8 | (byte + k < size_ ? data_[byte + k] : 0);
      if (bit_ + static_cast<size_t>(n) > size_ * 8) short_ = true;
    }
    bit_ += static_cast<size_t>(n);
    return static_cast<uint32_t>((w << shift) >> (64 - n));
  }
  // One marker bit: true when it is 1.
  bool Marker() noexcept { return Read(1) == 1; }
  void Skip(size_t bits) noexcept {
    bit_ += bits;
    if (bit_ > size_ * 8) short_ = true;
  }
  void SkipBytes(size_t n) noexcept { Skip(n * 8); }

  size_t BitPosition() const noexcept { return bit_; }
  // Whole bytes read so far (a partly read byte does not count).
  size_t BytePosition() const noexcept { return bit_ >> 3; }
  // The byte at the (byte-aligned) position, 0 past the end.
  uint8_t PeekByte() const noexcept { return (bit_ >> 3) < size_ ? data_[bit_ >> 3] : 0; }
  // True when a read or skip went past the end of the span.
  bool Short() const noexcept { return short_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_;
  bool short_ = false;
};

}  // namespace qelps
