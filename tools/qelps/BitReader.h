/*
 * Walks a byte range with one bit cursor shared by reading, skipping and aligning; the overrun
 * flag stays set, so one test after a series of reads is enough.
 */
#pragma once
// Reads big-endian bit fields from a byte range; reads past the end give 0 and set `overrun`.

#include <cstddef>
#include <cstdint>

namespace qelps::tool {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Read(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      size_t byte = bit_ >> 3;
      uint32_t b = 0;
      if (byte < size_) {
        // The top bit of a byte comes first: at bit_ 10 this shifts byte 1 right by 5.
        b = (data_[byte] >> (7 - (bit_ & 7))) & 1u;
      } else {
        overrun_ = true;
      }
      v = (v << 1) | b;
      ++bit_;
    }
    return v;
  }
  // Ending exactly at the end is allowed: with 2 bytes, bit 16 passes and bit 17 sets the flag.
  void Skip(int bits) { bit_ += static_cast<size_t>(bits); if ((bit_ + 7) / 8 > size_) overrun_ = true; }
  void AlignToByte() { bit_ = (bit_ + 7) & ~static_cast<size_t>(7); }
  size_t BytePosition() const { return bit_ >> 3; }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t bit_ = 0;
  bool overrun_ = false;
};

inline uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace qelps::tool
