#pragma once
// An independent reader of MPEG-2 program streams for the audio tests: walks the packs,
// collects the payload of every audio stream (MPEG audio, and private stream 1 sub-streams
// with their audio sub-stream header taken off) into one run of bytes, and records for each
// packet where its payload lies in that run, its PTS and its sub-stream header.

#include <cstdint>
#include <map>
#include <vector>

namespace qelps::test {

struct TPesAudioPacket {
  int64_t runOffset = 0;     // position of the packet's first audio byte in the run
  int32_t payloadBytes = 0;  // audio bytes in the packet
  bool hasPts = false;
  int64_t pts = 0;
  // Audio sub-stream header of private stream 1 (absent for MPEG audio).
  bool hasSubHeader = false;
  int32_t subHeaderBytes = 0;  // 4 (AC-3, DTS) or 7 (LPCM)
  int32_t frameCount = 0;
  int32_t firstAccessUnit = 0;
  std::vector<uint8_t> subHeader;
  // Run position of the byte the first access unit pointer designates, -1 without one.
  int64_t FirstUnitInRun() const {
    if (!hasSubHeader || frameCount == 0) return -1;
    return runOffset + 3 + firstAccessUnit - subHeaderBytes;
  }
};

struct TPesAudioStream {
  std::vector<uint8_t> run;
  std::vector<TPesAudioPacket> packets;
  std::vector<int32_t> pesLengths;  // PES_packet_length of each packet
};

struct TProgramStreamWalk {
  bool ok = false;  // every pack parsed, the stream ends in a program end code or the data
  int packs = 0;
  int sectorErrors = 0;  // packs whose size is not the expected sector size
  std::map<uint16_t, TPesAudioStream> audio;  // by StreamID (stream_id << 8 | sub-stream id)
  std::map<uint16_t, int> packetCounts;       // every PES stream seen, audio or not
};

// sectorSize 0: packs of any size.
TProgramStreamWalk WalkProgramStream(const std::vector<uint8_t>& ps, int sectorSize = 0);

}  // namespace qelps::test
