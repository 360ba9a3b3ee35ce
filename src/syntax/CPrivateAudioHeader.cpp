/*
 * Reads and writes the 4-byte audio sub-stream header, whose pointer is in big-endian order.
 */
#include "syntax/CPrivateAudioHeader.h"

namespace qelps {

bool CPrivateAudioHeader::Read(const uint8_t* p, size_t n, TPrivateAudioHeader& out) {
  if (p == nullptr || n < kBytes) return false;
  out.subStreamId = p[kSubStreamOffset];
  out.frameCount = p[kFrameCountOffset];
  out.firstAccessUnit = uint16_t((p[kPointerOffset] << 8) | p[kPointerOffset + 1]);
  return true;
}

// The caller provides room for kBytes bytes at p.
void CPrivateAudioHeader::Write(uint8_t* p, const TPrivateAudioHeader& h) {
  p[kSubStreamOffset] = h.subStreamId;
  WriteFrameCount(p, h.frameCount);
  WriteFirstAccessUnit(p, h.firstAccessUnit);
}

// High byte first: pointer 0x0123 is stored as 01 23.
void CPrivateAudioHeader::WriteFirstAccessUnit(uint8_t* p, uint16_t pointer) {
  p[kPointerOffset] = uint8_t(pointer >> 8);
  p[kPointerOffset + 1] = uint8_t(pointer);
}

}  // namespace qelps
