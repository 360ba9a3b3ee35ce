#pragma once
// Most-significant-bit-first access to a small byte span, for reading and writing headers
// field by field (frame headers, and the system layer's pack and PES headers once per packet).
// Reads past the end give zero bits and mark the reader as short.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qelps {

class CSpanBitReader {
 public:
  CSpanBitReader(const uint8_t* data, size_t size) noexcept : data_(data), size_(size) {}
  // Starts at a whole byte of the span.
  explicit CSpanBitReader(std::span<const uint8_t> bytes, size_t bytePosition = 0) noexcept
      : data_(bytes.data()), size_(bytes.size()), pos_(bytePosition * 8) {}

  // n from 0 to 32 bits; a 64-bit load inside the span, byte by byte near its end.
  uint32_t Read(int n) noexcept {
    if (n <= 0) return 0;
    const size_t byte = pos_ >> 3;
    const int shift = static_cast<int>(pos_ & 7);
    uint64_t w;
    if (byte + sizeof w <= size_) {
      std::memcpy(&w, data_ + byte, sizeof w);
      w = __builtin_bswap64(w);
    } else {
      // Fewer than 8 bytes left: those there, zeros after them.
      const size_t have = byte < size_ ? size_ - byte : 0;
      w = 0;
      for (size_t k = 0; k < have; ++k) w = w << 8 | data_[byte + k];
      if (have > 0) w <<= 8 * (sizeof w - have);
      if (pos_ + static_cast<size_t>(n) > size_ * 8) short_ = true;
    }
    pos_ += static_cast<size_t>(n);
    return static_cast<uint32_t>((w << shift) >> (64 - n));
  }
  // One marker bit: true when it is 1.
  bool Marker() noexcept { return Read(1) == 1; }
  void Skip(size_t bits) noexcept {
    pos_ += bits;
    if (pos_ > size_ * 8) short_ = true;
  }
  void SkipBytes(size_t n) noexcept { Skip(n * 8); }

  size_t BitPosition() const noexcept { return pos_; }
  // Whole bytes read so far (a partly read byte does not count).
  size_t BytePosition() const noexcept { return pos_ >> 3; }
  // The byte at the (byte-aligned) position, 0 past the end.
  uint8_t PeekByte() const noexcept { return (pos_ >> 3) < size_ ? data_[pos_ >> 3] : 0; }
  // True when a read or skip went past the end of the span.
  bool Short() const noexcept { return short_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool short_ = false;
};

class CSpanBitWriter {
 public:
  // The span must be zero-initialised by the caller; bits are ORed in.
  CSpanBitWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

  void Write(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      const size_t byte = pos_ >> 3;
      if (byte < size_ && ((value >> i) & 1u)) data_[byte] |= uint8_t(0x80u >> (pos_ & 7));
      ++pos_;
    }
  }
  size_t BitPosition() const { return pos_; }

 private:
  uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qelps
