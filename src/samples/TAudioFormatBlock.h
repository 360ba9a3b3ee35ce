#pragma once

#include <cstddef>
#include <cstdint>

namespace qelps {

// The 18-byte audio format block that opens every compressed audio sample (little-endian,
// the classic wave-format layout), followed by extraSize extra bytes and then the audio.
struct TAudioFormatBlock {
  static constexpr std::size_t kSize = 18;

  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;  // bytes following the block

  // Writes the kSize bytes of the block to out.
  void Write(uint8_t* out) const noexcept;
  // Reads the block from kSize bytes at in.
  static TAudioFormatBlock Read(const uint8_t* in) noexcept;
  // Reads the block from a buffer of size bytes; false when the buffer is shorter than the
  // block or than the block plus its extra bytes.
  static bool Parse(const uint8_t* data, std::size_t size, TAudioFormatBlock& out) noexcept;

  // Offset of the audio bytes behind the block and its extra bytes.
  std::size_t PayloadOffset() const noexcept { return kSize + extraSize; }

  friend bool operator==(const TAudioFormatBlock&, const TAudioFormatBlock&) = default;
};

}  // namespace qelps
