/*
 * Appends packs, system headers and packets to one growing byte vector, in the order of the calls.
 * Header fields go through a CBitWriter or come as ready bytes, and the building methods return
 * the builder so that calls can be chained. Nothing here checks field values or the order of packs
 * and packets, so malformed streams can be built as well. Negative option values stand for absent
 * fields.
 */
#pragma once
// Builds small MPEG-1 system streams and MPEG-2 program streams field by field, written
// independently of the library's pack writer so that parser faults are not mirrored.

#include <cstdint>
#include <vector>

#include "support/BitWriter.h"

namespace qelps::test {

struct SystemEntry {
  uint8_t streamId;
  int scale;
  int sizeBound;
};

// Serves both packet kinds, but Pes2 does not read the STD fields, and a DTS is ignored while pts
// is negative.
struct PesOptions {
  int64_t pts = -1;
  int64_t dts = -1;
  int stuffing = 0;      // stuffing bytes in the header
  int stdScale = -1;     // MPEG-1 STD buffer field when >= 0
  int stdSize = 0;
};

class PsBuilder {
 public:
  std::vector<uint8_t> bytes;

  static void StartCode(std::vector<uint8_t>& v, uint8_t id) { v.insert(v.end(), {0x00, 0x00, 0x01, id}); }

  // The fields fill 10 bytes after the start code. The stuffing count has 3 bits, so it must be 0
  // to 7. The mux rate counts units of 50 bytes per second: 25200 means 1260000 bytes per second.
  PsBuilder& Pack2(int64_t scrBase, int scrExt = 0, int stuffing = 0, uint32_t muxRate = 25200) {
    StartCode(bytes, 0xBA);
    CBitWriter w;
    w.Put(1, 2);
    w.Put(static_cast<uint64_t>(scrBase) >> 30 & 7, 3);
    w.Marker();
    w.Put(static_cast<uint64_t>(scrBase) >> 15 & 0x7FFF, 15);
    w.Marker();
    w.Put(static_cast<uint64_t>(scrBase) & 0x7FFF, 15);
    w.Marker();
    w.Put(static_cast<uint64_t>(scrExt), 9);
    w.Marker();
    w.Put(muxRate, 22);
    w.Put(3, 2);
    w.Put(0x1F, 5);
    w.Put(static_cast<uint64_t>(stuffing), 3);
    for (int i = 0; i < stuffing; ++i) w.Put(0xFF, 8);
    Append(w);
    return *this;
  }

  // The fields fill 8 bytes after the start code. Syntax 2 marks an MPEG-1 pack; 0 gives a header
  // that is neither MPEG-1 nor MPEG-2.
  PsBuilder& Pack1(int64_t scr, uint32_t muxRate = 2800, int syntax = 2) {
    StartCode(bytes, 0xBA);
    CBitWriter w;
    w.Put(static_cast<uint64_t>(syntax), 4);  // '0010'
    w.Put(static_cast<uint64_t>(scr) >> 30 & 7, 3);
    w.Marker();
    w.Put(static_cast<uint64_t>(scr) >> 15 & 0x7FFF, 15);
    w.Marker();
    w.Put(static_cast<uint64_t>(scr) & 0x7FFF, 15);
    w.Marker();
    // Second marker in a row: the one above closes the SCR, this one opens the mux rate field.
    w.Marker();
    w.Put(muxRate, 22);
    w.Marker();
    Append(w);
    return *this;
  }

  PsBuilder& SystemHeader(bool mpeg2, const std::vector<SystemEntry>& entries, int headerLength = -1) {
    StartCode(bytes, 0xBB);
    CBitWriter w;
    // Six fixed bytes and three per entry, so two entries give 12. A headerLength of 0 or more
    // replaces this number without changing the bytes that follow.
    w.Put(static_cast<uint64_t>(headerLength >= 0 ? headerLength : 6 + 3 * static_cast<int>(entries.size())), 16);
    w.Marker();
    w.Put(0x3FFF, 22);  // rate_bound
    w.Marker();
    w.Put(3, 6);        // audio_bound
    w.Put(1, 1);        // fixed_flag
    w.Put(0, 1);        // CSPS_flag
    w.Put(1, 1);        // system_audio_lock_flag
    w.Put(1, 1);        // system_video_lock_flag
    w.Marker();
    w.Put(1, 5);        // video_bound
    if (mpeg2) {
      w.Put(1, 1);      // packet_rate_restriction_flag
      // Together with the flag this makes 0xFF, the same byte as in the MPEG-1 branch.
      w.Put(0x7F, 7);
    } else {
      w.Put(0xFF, 8);
    }
    for (const SystemEntry& e : entries) {
      w.Put(e.streamId, 8);
      w.Put(3, 2);
      w.Put(static_cast<uint64_t>(e.scale), 1);
      w.Put(static_cast<uint64_t>(e.sizeBound), 13);
    }
    Append(w);
    return *this;
  }

  // MPEG-2 PES packet with an optional PTS (and DTS).
  PsBuilder& Pes2(uint8_t id, const std::vector<uint8_t>& payload, const PesOptions& o = {}) {
    CBitWriter w;
    w.Put(2, 2);
    w.Put(0, 2);
    w.Put(0, 4);
    const int ptsDts = o.pts < 0 ? 0 : (o.dts < 0 ? 2 : 3);
    w.Put(static_cast<uint64_t>(ptsDts), 2);
    w.Put(0, 6);
    const int fields = ptsDts == 0 ? 0 : (ptsDts == 2 ? 5 : 10);
    // Stuffing is counted along with the stamps: PTS, DTS and 3 stuffing bytes give 13. The sum
    // must fit in 8 bits.
    w.Put(static_cast<uint64_t>(fields + o.stuffing), 8);
    if (ptsDts >= 2) {
      // The prefix repeats the flag value: '0010' for a lone PTS, '0011' when a DTS follows.
      w.Put(static_cast<uint64_t>(ptsDts), 4);
      w.TimeStamp(o.pts);
    }
    if (ptsDts == 3) {
      w.Put(1, 4);
      w.TimeStamp(o.dts);
    }
    for (int i = 0; i < o.stuffing; ++i) w.Put(0xFF, 8);
    return Packet(id, w.Bytes(), payload);
  }

  // MPEG-1 packet: stuffing, optional STD buffer field, time stamps.
  PsBuilder& Pes1(uint8_t id, const std::vector<uint8_t>& payload, const PesOptions& o = {}) {
    CBitWriter w;
    for (int i = 0; i < o.stuffing; ++i) w.Put(0xFF, 8);
    if (o.stdScale >= 0) {
      w.Put(1, 2);
      w.Put(static_cast<uint64_t>(o.stdScale), 1);
      w.Put(static_cast<uint64_t>(o.stdSize), 13);
    }
    if (o.pts < 0) {
      // A packet without stamps still needs this byte, which tells a reader that the header ends
      // here.
      w.Put(0x0F, 8);
    } else if (o.dts < 0) {
      w.Put(2, 4);
      w.TimeStamp(o.pts);
    } else {
      w.Put(3, 4);
      w.TimeStamp(o.pts);
      w.Put(1, 4);
      w.TimeStamp(o.dts);
    }
    return Packet(id, w.Bytes(), payload);
  }

  // A packet whose payload follows PES_packet_length directly (padding, private stream 2).
  PsBuilder& Plain(uint8_t id, const std::vector<uint8_t>& payload) { return Packet(id, {}, payload); }

  // Any header bytes and payload under a start code and a length.
  PsBuilder& Packet(uint8_t id, const std::vector<uint8_t>& header, const std::vector<uint8_t>& payload) {
    StartCode(bytes, id);
    // The length field has 16 bits, so header and payload together must not exceed 65535 bytes. A
    // length of 300 is written as 01 2C.
    const size_t length = header.size() + payload.size();
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return *this;
  }

  PsBuilder& Raw(const std::vector<uint8_t>& v) {
    bytes.insert(bytes.end(), v.begin(), v.end());
    return *this;
  }

  PsBuilder& End() {
    StartCode(bytes, 0xB9);
    return *this;
  }

  size_t Size() const { return bytes.size(); }

 private:
  void Append(CBitWriter& w) { bytes.insert(bytes.end(), w.Bytes().begin(), w.Bytes().end()); }
};

// n payload bytes counting up from `seed`, with no 00 00 01 inside.
inline std::vector<uint8_t> Payload(size_t n, uint8_t seed = 0x10) {
  std::vector<uint8_t> v(n);
  // Values stay within 0x10 to 0xEF, so no zero byte occurs. Seed 0x10 starts at 0x20, reaches
  // 0xEF at index 207 and goes on with 0x10.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(0x10 + (seed + i) % 0xE0);
  return v;
}

}  // namespace qelps::test
