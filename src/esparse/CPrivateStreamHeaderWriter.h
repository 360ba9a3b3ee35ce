#pragma once
// Places an audio sub-stream header (CPrivateAudioHeader, or the longer CLpcmHeader) at the
// front of a packet's payload when the packet gets its first bytes, and keeps its frame
// count and first access unit pointer up to date as units begin in the packet.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelps {

class CPrivateStreamHeaderWriter {
 public:
  // True when the payload has no header yet (nothing placed in it so far).
  static bool NeedsHeader(std::span<const uint8_t> payload);
  // Puts the n header bytes at the front of the payload and takes them from the room left.
  static void Place(std::vector<uint8_t>& payload, int32_t& left, const uint8_t* header, size_t n);
  // A unit begins at the current end of the payload: the first one sets the pointer, each
  // one counts.
  static void CountUnit(std::span<uint8_t> payload);
};

}  // namespace qelps
