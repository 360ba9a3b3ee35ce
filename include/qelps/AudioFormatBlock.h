#pragma once

// The 18-byte audio format block that opens every compressed audio sample: the multiplexer
// reads it from each audio input sample, the demultiplexer and the audio probe write it in
// front of the audio bytes they hand out. Little-endian, the classic wave-format layout,
// followed by extraSize extra bytes and then the audio. Header only.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TAudioFormatBlock {
  static constexpr std::size_t kSize = 18;

  uint16_t formatTag = 0;       // 0x50 MPEG audio, 0x92 AC-3, 0x08 DTS, 0x674D LPCM ...
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;  // bytes following the block

  // Writes the kSize bytes of the block to out.
  constexpr void Write(uint8_t* out) const noexcept {
    out = PutU16(out, formatTag);
    out = PutU16(out, channels);
    out = PutU32(out, samplesPerSec);
    out = PutU32(out, avgBytesPerSec);
    out = PutU16(out, blockAlign);
    out = PutU16(out, bitsPerSample);
    PutU16(out, extraSize);
  }
  // Reads the block from kSize bytes at in.
  static constexpr TAudioFormatBlock Read(const uint8_t* in) noexcept {
    TAudioFormatBlock b;
    b.formatTag = GetU16(in);
    b.channels = GetU16(in);
    b.samplesPerSec = GetU32(in);
    b.avgBytesPerSec = GetU32(in);
    b.blockAlign = GetU16(in);
    b.bitsPerSample = GetU16(in);
    b.extraSize = GetU16(in);
    return b;
  }
  // Reads the block from a buffer of size bytes; false when the buffer is shorter than the
  // block or than the block plus its extra bytes.
  static constexpr bool Parse(const uint8_t* data, std::size_t size, TAudioFormatBlock& out) noexcept {
    if (!data || size < kSize) return false;
    const TAudioFormatBlock b = Read(data);
    if (size < b.PayloadOffset()) return false;
    out = b;
    return true;
  }

  // Offset of the audio bytes behind the block and its extra bytes.
  constexpr std::size_t PayloadOffset() const noexcept { return kSize + extraSize; }

  friend constexpr bool operator==(const TAudioFormatBlock&, const TAudioFormatBlock&) = default;

 private:
  static constexpr uint8_t* PutU16(uint8_t* p, uint16_t v) noexcept {
    *p++ = static_cast<uint8_t>(v);
    *p++ = static_cast<uint8_t>(v >> 8);
    return p;
  }
  static constexpr uint8_t* PutU32(uint8_t* p, uint32_t v) noexcept {
    return PutU16(PutU16(p, static_cast<uint16_t>(v)), static_cast<uint16_t>(v >> 16));
  }
  // Read and advance.
  static constexpr uint16_t GetU16(const uint8_t*& p) noexcept {
    const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  static constexpr uint32_t GetU32(const uint8_t*& p) noexcept {
    const uint32_t low = GetU16(p);
    return low | (uint32_t{GetU16(p)} << 16);
  }
};

}  // namespace qelps
