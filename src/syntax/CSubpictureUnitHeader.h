#pragma once
// The opening of a DVD subpicture unit: its size and the offset of its control sequence, both
// 16-bit big-endian and counted from the unit's first byte.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TSubpictureUnitHeader {
  uint32_t size = 0;
  uint32_t controlOffset = 0;
};

class CSubpictureUnitHeader {
 public:
  static constexpr size_t kBytes = 4;

  // False when fewer than kBytes bytes are given.
  static bool Read(const uint8_t* p, size_t n, TSubpictureUnitHeader& out);
  // The size holds the header, and the control sequence starts inside the unit.
  static bool IsPlausible(const TSubpictureUnitHeader& h) {
    return h.size >= kBytes && h.controlOffset < h.size;
  }
};

}  // namespace qelps
