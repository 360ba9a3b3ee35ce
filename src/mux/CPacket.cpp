/*
 * Serializes one pack and counts its bytes. TotalSize and the pointer form of WriteTo must cover
 * the same parts under the same conditions, because the vector form makes room with the first and
 * fills it with the second.
 */
#include "mux/CPacket.h"

#include <cstring>

namespace qelps {

void CPacket::WriteTo(std::vector<uint8_t>& out) const {
  const size_t at = out.size();
  out.resize(at + TotalSize());
  WriteTo(out.data() + at);
}

uint8_t* CPacket::WriteTo(uint8_t* out) const {
  auto put = [&out](const uint8_t* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  };
  // Absent areas are skipped, and the empty checks keep a null data() pointer away from memcpy.
  if (packHeader.length > 0) put(packHeader.bytes, static_cast<size_t>(packHeader.length));
  if (systemHeader.length > 0) put(systemHeader.bytes, static_cast<size_t>(systemHeader.length));
  if (!parserBlock.empty()) put(parserBlock.data(), parserBlock.size());
  if (pesHeader.length > 0) put(pesHeader.bytes, static_cast<size_t>(pesHeader.length));
  if (!payload.empty()) put(payload.data(), payload.size());
  return out;
}

size_t CPacket::TotalSize() const {
  size_t n = payload.size() + parserBlock.size();
  for (const THeaderArea* a : {&packHeader, &systemHeader, &pesHeader}) {
    if (a->length > 0) n += static_cast<size_t>(a->length);
  }
  return n;
}

int64_t CPacket::ChunkBytes() const {
  int64_t n = 0;
  for (const TChunk& c : chunks) n += c.bytes;
  return n;
}

}  // namespace qelps
