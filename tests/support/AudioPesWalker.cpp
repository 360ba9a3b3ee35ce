/*
 * Reads a program stream in a single pass, stepping from start code to start code by the length
 * field of each packet. Packs are measured against the sector size, audio payloads are appended to
 * one run per stream, and other packets are only counted. A truncated header or an unexpected byte
 * ends the walk with ok still false, and what was gathered so far is kept.
 */
#include "support/AudioPesWalker.h"

#include <cstddef>

namespace qelps::test {
namespace {

using std::size_t;

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kEndCode = 0xB9;
constexpr uint8_t kPrivate1 = 0xBD;

// Joins 3 + 15 + 15 bits and shifts out the marker bits that end the first, third and fifth byte.
// The bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000.
int64_t ReadPts(const uint8_t* p) {
  return (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
         int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
}

bool IsStartCode(const std::vector<uint8_t>& b, size_t i) {
  return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

}  // namespace

TProgramStreamWalk WalkProgramStream(const std::vector<uint8_t>& b, int sectorSize) {
  TProgramStreamWalk w;
  size_t i = 0;
  size_t packStart = 0;
  bool inPack = false;
  // A pack's size is known only when the next pack, the end code or the end of the data is
  // reached. The end code's four bytes count towards the last pack.
  auto closePack = [&](size_t at) {
    if (inPack && sectorSize > 0 && at - packStart != size_t(sectorSize)) ++w.sectorErrors;
  };
  while (i < b.size()) {
    if (!IsStartCode(b, i)) {
      // Zero stuffing at the end of a pack (or the end of the data).
      if (b[i] == 0) {
        ++i;
        continue;
      }
      return w;
    }
    const uint8_t id = b[i + 3];
    if (id == kEndCode) {
      closePack(i + 4);
      w.ok = true;
      return w;
    }
    if (id == kPackStart) {
      closePack(i);
      inPack = true;
      packStart = i;
      ++w.packs;
      if (i + 14 > b.size()) return w;
      if ((b[i + 4] & 0xC0) != 0x40) return w;  // MPEG-2 packs only
      // The low three bits of byte 13 count the stuffing bytes after the fixed 14.
      i += 14 + (b[i + 13] & 7);
      continue;
    }
    if (i + 6 > b.size()) return w;
    const size_t length = size_t(b[i + 4] << 8 | b[i + 5]);
    const size_t end = i + 6 + length;
    if (end > b.size()) return w;
    const bool audio = (id & 0xE0) == 0xC0 || id == kPrivate1;
    if (audio && length >= 3) {
      const size_t headerLength = b[i + 8];
      size_t payload = i + 9 + headerLength;
      TPesAudioPacket pk;
      if (b[i + 7] & 0x80) {
        pk.hasPts = true;
        pk.pts = ReadPts(&b[i + 9]);
      }
      uint16_t streamId = uint16_t(id << 8);
      bool keep = true;
      if (id == kPrivate1 && payload < end) {
        const uint8_t sub = b[payload];
        streamId |= sub;
        int headerBytes = 0;
        if ((sub & 0xF0) == 0x80) headerBytes = 4;  // AC-3, DTS
        if ((sub & 0xF8) == 0xA0) headerBytes = 7;  // LPCM
        // An unknown sub-stream, or one cut off inside its header, is still counted below but adds
        // nothing to a run.
        keep = headerBytes > 0 && payload + size_t(headerBytes) <= end;
        if (keep) {
          pk.hasSubHeader = true;
          pk.subHeaderBytes = headerBytes;
          pk.frameCount = b[payload + 1];
          pk.firstAccessUnit = b[payload + 2] << 8 | b[payload + 3];
          pk.subHeader.assign(b.begin() + long(payload), b.begin() + long(payload) + headerBytes);
          payload += size_t(headerBytes);
        }
      }
      ++w.packetCounts[streamId];
      if (keep && payload <= end) {
        TPesAudioStream& s = w.audio[streamId];
        // Taken before the append, so that it points at this packet's first byte.
        pk.runOffset = int64_t(s.run.size());
        pk.payloadBytes = int32_t(end - payload);
        s.run.insert(s.run.end(), b.begin() + long(payload), b.begin() + long(end));
        s.packets.push_back(pk);
        s.pesLengths.push_back(int32_t(length));
      }
    } else {
      uint16_t streamId = uint16_t(id << 8);
      ++w.packetCounts[streamId];
    }
    i = end;
  }
  closePack(b.size());
  w.ok = true;
  return w;
}

}  // namespace qelps::test
