#pragma once
// Test-side readers of program streams, written from ISO/IEC 11172-1 / 13818-1 directly so that
// they share no code with the library's writers and parsers. One set of field readers (start
// codes, pack headers, time stamps, PES headers) serves two walks:
//  - WalkMuxOutput, strict, for the multiplexer's output: splits it into sectors, checks that
//    every byte of a sector belongs to the pack header or to a packet, and collects SCRs, PES
//    time stamps and each stream's elementary stream bytes;
//  - WalkAudioPackets, lenient, for MPEG-2 program streams of any origin: collects the payload
//    of every audio stream (MPEG audio, and private stream 1 sub-streams with their audio
//    sub-stream header taken off) into one run of bytes, and records for each packet where
//    its payload lies in that run, its PTS and its sub-stream header.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qelps::test {

namespace ps {

inline constexpr uint8_t kPackStart = 0xBA;
inline constexpr uint8_t kSystemHeader = 0xBB;
inline constexpr uint8_t kEndCode = 0xB9;
inline constexpr uint8_t kPrivate1 = 0xBD;
inline constexpr uint8_t kPadding = 0xBE;

bool IsStartCode(const std::vector<uint8_t>& b, std::size_t at);
// A 33-bit time stamp in its five bytes (4 prefix bits, 3 bits, marker, 15, marker, 15, marker).
int64_t ReadTimestamp(const uint8_t* p);
// PES_packet_length of the packet whose start code is at `at` (six bytes must be there).
std::size_t PacketLength(const std::vector<uint8_t>& b, std::size_t at);

// The fields of a PES header that the walks read.
struct TPesHeader {
  int64_t pts = -1;
  int64_t dts = -1;
  int64_t pstdBytes = 0;     // P-STD / STD buffer size in bytes, 0 when absent
  std::size_t payload = 0;   // offset of the first payload byte
  std::string fault;         // first syntax fault, empty when none
  std::size_t faultAt = 0;   // its byte offset
};
// The header of the packet at `at` (start code) ending before `next`; MPEG-2 when its first
// byte after the length is '10xxxxxx', else MPEG-1. Fields that would pass `next` are a fault.
TPesHeader ReadPesHeader(const std::vector<uint8_t>& b, std::size_t at, std::size_t next);
TPesHeader ReadMpeg2PesHeader(const std::vector<uint8_t>& b, std::size_t at, std::size_t next);
TPesHeader ReadMpeg1PesHeader(const std::vector<uint8_t>& b, std::size_t at, std::size_t next);

}  // namespace ps

struct TPesRecord {
  uint8_t streamId = 0;
  int64_t pts = -1;
  int64_t dts = -1;
  size_t esOffset = 0;  // offset of the packet's first payload byte in its stream's ES
  size_t payload = 0;
  int64_t pstdBytes = 0;  // P-STD buffer size field in bytes, 0 when absent
  size_t sector = 0;      // index of the sector holding the packet
};

struct TPsWalk {
  std::string error;  // first layout fault found; empty when none
  std::vector<int64_t> scrs;  // 27 MHz, one per sector
  std::vector<TPesRecord> pes;
  std::map<uint8_t, std::vector<uint8_t>> es;  // by stream_id; padding excluded
  int sectors = 0;
  int systemHeaders = 0;
  int endCodes = 0;
  bool endsWithEndCode = false;
  bool mpeg2 = false;
};

// zeroTail: the number of zero bytes allowed to end a sector (the PaddingSize of audio and
// system header packs).
TPsWalk WalkMuxOutput(const std::vector<uint8_t>& b, std::size_t sectorSize, std::size_t zeroTail = 0);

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
TProgramStreamWalk WalkAudioPackets(const std::vector<uint8_t>& ps, int sectorSize = 0);

}  // namespace qelps::test
