#pragma once
// Hand-built navigation packets for the navigation data tests.

#include <cstdint>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/NavData.h"

namespace qelps::navtest {

// Sets `bits` bits at byte `offset`, bit `bit` (0 = most significant) of a packet, written
// bit by bit so that it shares nothing with the library's field writer.
inline void HandPut(std::vector<uint8_t>& p, uint32_t offset, uint32_t bit, uint32_t bits, uint64_t value) {
  for (uint32_t k = 0; k < bits; ++k) {
    const uint32_t at = offset * 8 + bit + k;
    const uint8_t mask = uint8_t(0x80u >> (at % 8));
    if ((value >> (bits - 1 - k)) & 1)
      p[at / 8] |= mask;
    else
      p[at / 8] &= uint8_t(~mask);
  }
}

// A private stream 2 packet frame: start code, PES_packet_length, sub-stream id, zeros.
inline std::vector<uint8_t> NavPacket(uint8_t subStreamId, std::size_t size) {
  std::vector<uint8_t> p(size, 0);
  p[0] = 0x00, p[1] = 0x00, p[2] = 0x01, p[3] = 0xBF;
  p[4] = uint8_t((size - 6) >> 8), p[5] = uint8_t(size - 6);
  p[6] = subStreamId;
  return p;
}

template <class I>
ComPtr<I> Create(const CLSID& clsid) {
  ComPtr<I> object;
  QelCreateInstance(clsid, object.Out());
  return object;
}

}  // namespace qelps::navtest
