#pragma once
// The audio sub-stream header that opens the payload of a private stream 1 packet carrying
// AC-3 or DTS: sub-stream id, number of frames that begin in the packet, and the pointer
// to the first of them (counted from the last byte of the pointer field, so 1 is the byte
// right after the header). The LPCM header (CLpcmHeader) starts with the same fields.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TPrivateAudioHeader {
  uint8_t subStreamId = 0;
  uint8_t frameCount = 0;
  uint16_t firstAccessUnit = 0;
};

class CPrivateAudioHeader {
 public:
  static constexpr size_t kBytes = 4;
  static constexpr size_t kSubStreamOffset = 0;
  static constexpr size_t kFrameCountOffset = 1;
  static constexpr size_t kPointerOffset = 2;  // 2 bytes, big-endian
  // The pointer designates the byte at kPointerBase + pointer.
  static constexpr size_t kPointerBase = kPointerOffset + 1;

  static bool Read(const uint8_t* p, size_t n, TPrivateAudioHeader& out);
  static void Write(uint8_t* p, const TPrivateAudioHeader& h);
  // In-place updates of a header already written.
  static void WriteFrameCount(uint8_t* p, uint8_t count) { p[kFrameCountOffset] = count; }
  static void WriteFirstAccessUnit(uint8_t* p, uint16_t pointer);
  // The pointer that designates the byte at offset `offset` from the header's first byte.
  static uint16_t PointerFor(size_t offset) { return uint16_t(offset - kPointerBase); }
};

}  // namespace qelps
