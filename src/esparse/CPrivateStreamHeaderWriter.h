#pragma once
// Places an audio sub-stream header (CPrivateAudioHeader, or the longer CLpcmHeader) at the
// front of a packet's payload when the packet gets its first bytes, and keeps its frame
// count and first access unit pointer up to date as units begin in the packet.

#include <cstddef>
#include <cstdint>

namespace qelps {

class CPacket;

class CPrivateStreamHeaderWriter {
 public:
  // True when the packet has no header yet (nothing placed in it so far).
  static bool NeedsHeader(const CPacket& packet);
  // Puts the n header bytes at the front of the payload and takes them from the packet's
  // free space.
  static void Place(CPacket& packet, const uint8_t* header, size_t n);
  // A unit begins at the current end of the payload: the first one sets the pointer, each
  // one counts.
  static void CountUnit(CPacket& packet);
};

}  // namespace qelps
