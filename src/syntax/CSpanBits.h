#pragma once
// Most-significant-bit-first access to a small byte span, for reading and writing frame
// headers field by field. Reads past the end give zero bits and mark the reader as short.

#include <cstddef>
#include <cstdint>

namespace qelps {

class CSpanBitReader {
 public:
  CSpanBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Read(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      v <<= 1;
      const size_t byte = pos_ >> 3;
      if (byte < size_) {
        v |= (data_[byte] >> (7 - (pos_ & 7))) & 1u;
      } else {
        short_ = true;
      }
      ++pos_;
    }
    return v;
  }
  void Skip(int bits) { pos_ += size_t(bits); if ((pos_ + 7) / 8 > size_) short_ = true; }
  size_t BitPosition() const { return pos_; }
  // True when a read or skip went past the end of the span.
  bool Short() const { return short_; }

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
