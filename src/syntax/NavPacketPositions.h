#pragma once
// Byte positions in the DVD navigation packets (private stream 2) that are read below the
// navigation data layer: the sub-stream id, and the VOB and cell numbers of a DSI packet that
// the pack-layer walk counts cells by. Counted from the first byte of the start code prefix;
// the navigation layouts (navdata/NavLayout.h) take their fields from here.

#include <cstdint>

namespace qelps {

inline constexpr int32_t kNavPacketSubStreamOffset = 6;  // sub-stream id, 1 byte
inline constexpr int32_t kDsiVobNumberOffset = 31;
inline constexpr int32_t kDsiVobNumberBits = 16;
inline constexpr int32_t kDsiCellNumberOffset = 34;
inline constexpr int32_t kDsiCellNumberBits = 8;

}  // namespace qelps
