#pragma once
// The parts of a pack that a stream's parser writes: the block ahead of the PES header, the
// payload and the room left in the pack. The multiplexer's packet (CPacket) is built on it,
// so parsers write into packets without knowing the rest of the pack.

#include <cstdint>
#include <vector>

namespace qelps {

struct TPacketBody {
  // Bytes a stream's parser writes ahead of the PES header (empty = none).
  std::vector<uint8_t> parserBlock;
  // Payload bytes, then padding, then zero stuffing. A parser may place a private stream
  // header at its front and patch it by offset while units are added.
  std::vector<uint8_t> payload;
  int32_t left = 0;
};

}  // namespace qelps
