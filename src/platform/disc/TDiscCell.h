#pragma once

#include <cstdint>
#include <vector>

namespace qelps {

// Sectors [first, last] of a cell, counted from the first sector of the VOB files it lies in.
struct TDiscSectorRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

// One cell of a cell address table: its VOB and cell identifiers and its pieces (a cell of an
// interleaved block is stored in several pieces).
struct TDiscCell {
  uint16_t vobId = 0;
  uint8_t cellId = 0;
  std::vector<TDiscSectorRange> ranges;
};

}  // namespace qelps
