// The readers of the system layer's headers: pack header, system header and PES header in
// both forms. Every fixture is written field by field from the syntax tables of ISO/IEC
// 13818-1 (2.5.3.3, 2.5.3.5, 2.4.3.6) and ISO/IEC 11172-1 (2.4.3.2, 2.4.3.3) with the tests'
// own bit writer; the pack-layer walks are fed such streams in pieces.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/BitWriter.h"
#include "syntax/CPackHeader.h"
#include "syntax/CPackScanner.h"
#include "syntax/CPesHeader.h"
#include "syntax/CPesPayloadWalker.h"
#include "syntax/CSystemHeader.h"

namespace qelps {
namespace {

using test::CBitWriter;
using Bytes = std::vector<uint8_t>;

// Indices of the marker bits written, so that a test can break each one.
struct TMarked {
  Bytes bytes;
  std::vector<size_t> markers;  // bit positions
};

struct Writer {
  CBitWriter w;
  std::vector<size_t> markers;
  size_t bit = 0;
  void Put(uint64_t v, int n) {
    w.Put(v, n);
    bit += static_cast<size_t>(n);
  }
  void Marker() {
    markers.push_back(bit);
    Put(1, 1);
  }
  void Stamp(uint64_t t) {
    Put(t >> 30 & 7, 3);
    Marker();
    Put(t >> 15 & 0x7FFF, 15);
    Marker();
    Put(t & 0x7FFF, 15);
    Marker();
  }
  void Byte(uint8_t b) { Put(b, 8); }
  TMarked Take() { return {w.Take(), markers}; }
};

Bytes FlipBit(Bytes b, size_t bit) {
  b[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  return b;
}

// --- pack header -----------------------------------------------------------------------

TMarked Mpeg2Pack(uint64_t base, uint32_t ext, uint32_t rate, int stuffing) {
  Writer w;
  w.Put(0x000001BA, 32);
  w.Put(1, 2);  // '01'
  w.Stamp(base);
  w.Put(ext, 9);
  w.Marker();
  w.Put(rate, 22);
  w.Marker();
  w.Marker();
  w.Put(0x1F, 5);  // reserved
  w.Put(static_cast<uint64_t>(stuffing), 3);
  for (int i = 0; i < stuffing; ++i) w.Byte(0xFF);
  return w.Take();
}

TMarked Mpeg1Pack(uint64_t scr, uint32_t rate) {
  Writer w;
  w.Put(0x000001BA, 32);
  w.Put(2, 4);  // '0010'
  w.Stamp(scr);
  w.Marker();
  w.Put(rate, 22);
  w.Marker();
  return w.Take();
}

TEST(PackLayerHeaders, PackHeaderFieldsOfBothForms) {
  struct Case {
    const char* name;
    TMarked header;
    int32_t version;
    uint64_t base;
    uint32_t ext, rate;
    int32_t stuffing;
  };
  const Case cases[] = {
      {"MPEG-2, all SCR bits high", Mpeg2Pack(0x1FFFFFFFF, 299, 0x3FFFFF, 0), 2, 0x1FFFFFFFF, 299, 0x3FFFFF, 0},
      {"MPEG-2, alternating bits", Mpeg2Pack(0x155555555, 0x0AA, 25200, 0), 2, 0x155555555, 0x0AA, 25200, 0},
      {"MPEG-2 with 7 stuffing bytes", Mpeg2Pack(90000, 1, 10080, 7), 2, 90000, 1, 10080, 7},
      {"MPEG-1, high bit of the SCR", Mpeg1Pack(0x100000001, 2800), 1, 0x100000001, 0, 2800, 0},
      {"MPEG-1, 22-bit rate", Mpeg1Pack(0x0AAAAAAAA, 0x2AAAAA), 1, 0x0AAAAAAAA, 0, 0x2AAAAA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPackHeader h;
    // One byte more than the header: the reader must not take it as stuffing.
    Bytes bytes = c.header.bytes;
    bytes.push_back(0x00);
    ASSERT_EQ(h.Read(bytes), EHeaderRead::Ok);
    EXPECT_EQ(h.mpegVersion, c.version);
    EXPECT_EQ(h.scrBase, c.base);
    EXPECT_EQ(h.scrExtension, c.ext);
    EXPECT_EQ(h.Scr(), static_cast<int64_t>(c.base) * 300 + c.ext);
    EXPECT_EQ(h.muxRate, c.rate);
    EXPECT_EQ(h.stuffingLength, c.stuffing);
    EXPECT_EQ(h.size, static_cast<int32_t>(c.header.bytes.size()));

    for (size_t n = 0; n < c.header.bytes.size(); ++n) {
      EXPECT_EQ(h.Read(std::span(c.header.bytes).first(n)), EHeaderRead::NeedMore) << "cut at " << n;
    }
    for (size_t bit : c.header.markers) {
      EXPECT_EQ(h.Read(FlipBit(c.header.bytes, bit)), EHeaderRead::Damaged) << "marker bit " << bit;
    }
  }
}

TEST(PackLayerHeaders, PackHeaderFastPathAnswersAsTheGeneralReader) {
  // Whole MPEG-2 headers are read on a shorter path: whatever the bytes, cut anywhere or with
  // any bit flipped (markers, stuffing length, stuffing bytes, start code), the answer and every
  // field must be those of the general reader.
  const Bytes inputs[] = {Mpeg2Pack(0x1FFFFFFFF, 299, 0x3FFFFF, 0).bytes, Mpeg2Pack(0x155555555, 0x0AA, 25200, 3).bytes,
                          Mpeg2Pack(0x0AAAAAAAA, 0x155, 0x155555, 7).bytes, Mpeg1Pack(0x100000001, 2800).bytes};
  for (const Bytes& original : inputs) {
    std::vector<Bytes> variants;
    for (size_t n = 0; n <= original.size(); ++n) variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t bit = 0; bit < original.size() * 8; ++bit) variants.push_back(FlipBit(original, bit));
    for (const Bytes& bytes : variants) {
      CPackHeader quick, general;
      quick.muxRate = general.muxRate = 77;  // both must reset what they are given
      ASSERT_EQ(quick.Read(bytes), general.ReadGeneral(bytes)) << bytes.size() << " bytes";
      ASSERT_TRUE(quick == general) << bytes.size() << " bytes";
    }
  }
}

TEST(PackLayerHeaders, PackHeaderDamage) {
  Bytes stuffed = Mpeg2Pack(1, 0, 25200, 2).bytes;
  stuffed.back() = 0x00;
  Bytes wrongCode = Mpeg2Pack(1, 0, 25200, 0).bytes;
  wrongCode[3] = 0xBB;
  Bytes wrongForm = Mpeg1Pack(1, 2800).bytes;
  wrongForm[4] = static_cast<uint8_t>((wrongForm[4] & 0x0F) | 0x30);  // '0011'
  const std::pair<const char*, Bytes> cases[] = {
      {"a stuffing byte other than 0xFF", stuffed},
      {"another start code", wrongCode},
      {"MPEG-1 form bits other than 0010", wrongForm},
      {"a wrong prefix, cut short", Bytes{0x00, 0x01}},
  };
  for (const auto& [name, bytes] : cases) {
    CPackHeader h;
    EXPECT_EQ(h.Read(bytes), EHeaderRead::Damaged) << name;
  }
}

// --- system header -----------------------------------------------------------------------

struct TEntry {
  uint8_t id;
  int scale;
  uint16_t bound;
};

TMarked SystemHeader(int version, const std::vector<TEntry>& entries, int lengthDelta = 0) {
  Writer w;
  w.Put(0x000001BB, 32);
  w.Put(static_cast<uint64_t>(6 + 3 * static_cast<int>(entries.size()) + lengthDelta), 16);
  w.Marker();
  w.Put(0x2AAAAA, 22);  // rate_bound
  w.Marker();
  w.Put(33, 6);  // audio_bound
  w.Put(1, 1);   // fixed_flag
  w.Put(0, 1);   // CSPS_flag
  w.Put(1, 1);   // system_audio_lock_flag
  w.Put(0, 1);   // system_video_lock_flag
  w.Marker();
  w.Put(17, 5);  // video_bound
  if (version == 2) {
    w.Put(1, 1);     // packet_rate_restriction_flag
    w.Put(0x7F, 7);  // reserved
  } else {
    w.Put(0xFF, 8);  // reserved_byte
  }
  for (const TEntry& e : entries) {
    w.Put(e.id, 8);
    w.Put(3, 2);
    w.Put(static_cast<uint64_t>(e.scale), 1);
    w.Put(e.bound, 13);
  }
  return w.Take();
}

TEST(PackLayerHeaders, SystemHeaderFieldsEntriesAndDamage) {
  const std::vector<TEntry> entries = {{0xB9, 1, 232}, {0xB8, 0, 32}, {0xBD, 1, 0x1ABC}, {0xE0, 1, 0x1FFF}};
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    const TMarked sh = SystemHeader(version, entries);
    Bytes bytes = sh.bytes;
    bytes.push_back(0x00);  // the next start code's first byte ends the entries
    CSystemHeader h;
    ASSERT_EQ(h.Read(bytes, version), EHeaderRead::Ok);
    EXPECT_EQ(h.headerLength, 6 + 3 * entries.size());
    EXPECT_EQ(h.rateBound, 0x2AAAAAu);
    EXPECT_EQ(h.audioBound, 33);
    EXPECT_EQ(h.fixedFlag, 1);
    EXPECT_EQ(h.cspsFlag, 0);
    EXPECT_EQ(h.audioLockFlag, 1);
    EXPECT_EQ(h.videoLockFlag, 0);
    EXPECT_EQ(h.videoBound, 17);
    EXPECT_EQ(h.packetRateRestrictionFlag, version == 2 ? 1 : 0);
    EXPECT_EQ(h.size, sh.bytes.size());
    ASSERT_EQ(h.entryCount, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const CSystemHeader::TEntry e = CSystemHeader::Entry(bytes, i);
      EXPECT_EQ(e.streamId, entries[i].id) << i;
      EXPECT_EQ(e.bufferBoundScale, entries[i].scale) << i;
      EXPECT_EQ(e.bufferSizeBound, entries[i].bound) << i;
    }

    // Without the byte after the entries their end is not known yet.
    for (size_t n = 0; n <= sh.bytes.size(); ++n) {
      EXPECT_EQ(h.Read(std::span(bytes).first(n), version), EHeaderRead::NeedMore) << "cut at " << n;
    }
    for (size_t bit : sh.markers) {
      EXPECT_EQ(h.Read(FlipBit(bytes, bit), version), EHeaderRead::Damaged) << "marker bit " << bit;
    }
    Bytes prefix = bytes;
    prefix[CSystemHeader::kFixedBytes + 1] &= 0x3F;  // '00' in place of '11'
    EXPECT_EQ(h.Read(prefix, version), EHeaderRead::Damaged);
    // header_length is checked, but the entries still run while the next bit is 1.
    Bytes longer = SystemHeader(version, entries, 3).bytes;
    longer.push_back(0x00);
    EXPECT_EQ(h.Read(longer, version), EHeaderRead::Damaged);
    EXPECT_EQ(h.entryCount, entries.size());
  }
}

// --- PES header ----------------------------------------------------------------------------

struct TPesCase {
  const char* name;
  int form;         // given to the reader
  TMarked packet;   // whole packet, payload included
  size_t payload;   // its offset
  int hasPts, hasDts;
  int64_t pts, dts;
  int32_t pstdScale, pstdSize;
};

// MPEG-2 PES header: PTS_DTS_flags from which stamps are given, optional P-STD extension,
// stuffing bytes, then the payload bytes.
TMarked Mpeg2Pes(uint8_t id, int64_t pts, int64_t dts, int pstdSize, int stuffing, const Bytes& payload) {
  const int flags = pts < 0 ? 0 : dts < 0 ? 2 : 3;
  const int dataLength = (flags ? 5 : 0) + (flags == 3 ? 5 : 0) + (pstdSize ? 3 : 0) + stuffing;
  Writer w;
  w.Put(0x000001, 24);
  w.Put(id, 8);
  w.Put(static_cast<uint64_t>(3 + dataLength) + payload.size(), 16);
  w.Put(2, 2);  // '10'
  w.Put(0, 2);  // scrambling
  w.Put(0, 1);  // priority
  w.Put(1, 1);  // data_alignment_indicator
  w.Put(0, 1);  // copyright
  w.Put(1, 1);  // original_or_copy
  w.Put(static_cast<uint64_t>(flags), 2);
  w.Put(0, 5);  // ESCR, ES_rate, DSM_trick_mode, additional_copy_info, PES_CRC
  w.Put(pstdSize ? 1 : 0, 1);
  w.Put(static_cast<uint64_t>(dataLength), 8);
  if (flags) {
    w.Put(static_cast<uint64_t>(flags), 4);
    w.Stamp(static_cast<uint64_t>(pts));
  }
  if (flags == 3) {
    w.Put(1, 4);
    w.Stamp(static_cast<uint64_t>(dts));
  }
  if (pstdSize) {
    w.Put(0, 3);  // private data, pack header field, sequence counter
    w.Put(1, 1);  // P-STD_buffer_flag
    w.Put(7, 3);  // reserved
    w.Put(0, 1);  // PES_extension_flag_2
    w.Put(1, 2);  // '01'
    w.Put(1, 1);  // scale 1024
    w.Put(static_cast<uint64_t>(pstdSize), 13);
  }
  for (int i = 0; i < stuffing; ++i) w.Byte(0xFF);
  for (uint8_t b : payload) w.Byte(b);
  return w.Take();
}

TMarked Mpeg1Pes(uint8_t id, int64_t pts, int64_t dts, int stdSize, int stuffing, const Bytes& payload) {
  const int flags = pts < 0 ? 0 : dts < 0 ? 2 : 3;
  const size_t header = static_cast<size_t>(stuffing) + (stdSize ? 2 : 0) + (flags == 0 ? 1 : flags == 2 ? 5 : 10);
  Writer w;
  w.Put(0x000001, 24);
  w.Put(id, 8);
  w.Put(header + payload.size(), 16);
  for (int i = 0; i < stuffing; ++i) w.Byte(0xFF);
  if (stdSize) {
    w.Put(1, 2);  // '01'
    w.Put(0, 1);  // scale 128
    w.Put(static_cast<uint64_t>(stdSize), 13);
  }
  if (flags == 0) {
    w.Byte(0x0F);
  } else {
    w.Put(static_cast<uint64_t>(flags), 4);
    w.Stamp(static_cast<uint64_t>(pts));
    if (flags == 3) {
      w.Put(1, 4);
      w.Stamp(static_cast<uint64_t>(dts));
    }
  }
  for (uint8_t b : payload) w.Byte(b);
  return w.Take();
}

const Bytes kPayload = {0x00, 0x00, 0x01, 0xB3, 0xAA, 0x55};

std::vector<TPesCase> PesCases() {
  return {
      {"MPEG-2, PTS only", 2, Mpeg2Pes(0xE0, 0x1FFFFFFFF, -1, 0, 0, kPayload), 14, 1, 0, 0x1FFFFFFFF, 0, 0, 0},
      {"MPEG-2, PTS and DTS", 2, Mpeg2Pes(0xE0, 0x155555555, 0x0AAAAAAAA, 0, 0, kPayload), 19, 1, 1, 0x155555555,
       0x0AAAAAAAA, 0, 0},
      {"MPEG-2, no stamps, P-STD and stuffing", 2, Mpeg2Pes(0xE0, -1, -1, 232, 4, kPayload), 16, 0, 0, 0, 0, 1024,
       232},
      {"MPEG-2 told by its first bits", 0, Mpeg2Pes(0xC0, 90000, -1, 0, 0, kPayload), 14, 1, 0, 90000, 0, 0, 0},
      {"MPEG-1, stuffing, STD buffer and PTS", 1, Mpeg1Pes(0xE0, 0x1FFFFFFFF, -1, 46, 3, kPayload), 16, 1, 0,
       0x1FFFFFFFF, 0, 128, 46},
      {"MPEG-1, 16 stuffing bytes, PTS and DTS", 1, Mpeg1Pes(0xE0, 0x155555555, 0x0AAAAAAAA, 0, 16, kPayload), 32,
       1, 1, 0x155555555, 0x0AAAAAAAA, 0, 0},
      {"MPEG-1, no stamps", 1, Mpeg1Pes(0xC0, -1, -1, 0, 0, kPayload), 7, 0, 0, 0, 0, 0, 0},
      {"MPEG-1 told by its first bits", 0, Mpeg1Pes(0xC0, 3003, -1, 32, 0, kPayload), 13, 1, 0, 3003, 0, 128, 32},
  };
}

TEST(PackLayerHeaders, PesHeaderFieldsOfBothForms) {
  for (const TPesCase& c : PesCases()) {
    SCOPED_TRACE(c.name);
    const Bytes& bytes = c.packet.bytes;
    TPESHeaderInfo h;
    ASSERT_EQ(CPesHeader::Read(bytes, c.form, h), EHeaderRead::Ok);
    EXPECT_EQ(h.streamId, bytes[3]);
    EXPECT_EQ(h.packetLength, bytes.size() - 6);
    EXPECT_EQ(static_cast<size_t>(CPesHeader::PayloadOffset(h)), c.payload);
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(c.payload), bytes.end()), kPayload);
    EXPECT_EQ(h.hasPts, c.hasPts);
    EXPECT_EQ(h.hasDts, c.hasDts);
    EXPECT_EQ(h.pts, c.pts);
    EXPECT_EQ(h.dts, c.dts);
    EXPECT_EQ(h.pstdScale, c.pstdScale);
    EXPECT_EQ(h.pstdSize, c.pstdSize);

    // Cut anywhere inside the header: more bytes are needed. The payload need not be there.
    for (size_t n = 0; n < c.payload; ++n) {
      EXPECT_EQ(CPesHeader::Read(std::span(bytes).first(n), c.form, h), EHeaderRead::NeedMore) << "cut at " << n;
    }
    EXPECT_EQ(CPesHeader::Read(std::span(bytes).first(c.payload), c.form, h), EHeaderRead::Ok);
    for (size_t bit : c.packet.markers) {
      EXPECT_EQ(CPesHeader::Read(FlipBit(bytes, bit), c.form, h), EHeaderRead::Damaged) << "marker bit " << bit;
    }
  }
}

TEST(PackLayerHeaders, PesHeaderDamage) {
  const Bytes pts2 = Mpeg2Pes(0xE0, 1000, -1, 0, 0, kPayload).bytes;
  Bytes forbidden = pts2;
  forbidden[7] = static_cast<uint8_t>((forbidden[7] & 0x3F) | 0x40);  // PTS_DTS_flags '01'
  Bytes wrongPrefix = pts2;
  wrongPrefix[9] = static_cast<uint8_t>((wrongPrefix[9] & 0x0F) | 0x30);  // '0011' without a DTS
  Bytes shortData = pts2;
  shortData[8] = 4;  // PES_header_data_length shorter than the PTS
  Bytes pastPacket = pts2;
  pastPacket[8] = 200;  // header longer than the packet
  Bytes notMpeg2 = pts2;
  notMpeg2[6] = 0x40;  // '01' in place of '10'
  const Bytes stuffed17 = Mpeg1Pes(0xE0, 1000, -1, 0, 17, kPayload).bytes;
  Bytes unknownFlags = Mpeg1Pes(0xC0, -1, -1, 0, 0, kPayload).bytes;
  unknownFlags[6] = 0x4F;  // '0100': no such time stamp form
  Bytes zeroForm = Mpeg1Pes(0xC0, -1, -1, 0, 0, kPayload).bytes;
  zeroForm[6] = 0x00;  // '0000' not followed by '1111'
  Bytes badStart = pts2;
  badStart[2] = 0x02;
  struct Case {
    const char* name;
    Bytes bytes;
    int form;
  };
  const Case cases[] = {
      {"PTS_DTS_flags 01", forbidden, 2},
      {"a PTS prefix that does not match the flags", wrongPrefix, 2},
      {"fields running past PES_header_data_length", shortData, 2},
      {"a header running past the packet", pastPacket, 2},
      {"MPEG-2 form bits other than 10", notMpeg2, 2},
      {"17 MPEG-1 stuffing bytes", stuffed17, 1},
      {"unknown MPEG-1 time stamp flags", unknownFlags, 1},
      {"MPEG-1 0000 without 1111", zeroForm, 1},
      {"no start code prefix", badStart, 2},
  };
  for (const Case& c : cases) {
    TPESHeaderInfo h;
    EXPECT_EQ(CPesHeader::Read(c.bytes, c.form, h), EHeaderRead::Damaged) << c.name;
    EXPECT_LE(CPesHeader::PayloadOffset(h), static_cast<int32_t>(c.bytes.size())) << c.name;
  }
  // What the first bytes show is damage before the rest has come.
  TPESHeaderInfo h;
  EXPECT_EQ(CPesHeader::Read(std::span(notMpeg2).first(8), 2, h), EHeaderRead::Damaged);
  EXPECT_EQ(CPesHeader::Read(std::span(stuffed17).first(24), 1, h), EHeaderRead::Damaged);
  EXPECT_EQ(CPesHeader::Read(std::span(pastPacket).first(9), 2, h), EHeaderRead::Damaged);
}

TEST(PackLayerHeaders, PesHeaderFastPathAnswersAsTheGeneralReader) {
  // The common MPEG-2 headers are read on a shorter path; whatever the bytes, the answer and
  // every field must be those of the general reader. Each case cut at every length and with
  // each bit of its header flipped, read in every form.
  std::vector<Bytes> inputs;
  for (const TPesCase& c : PesCases()) inputs.push_back(c.packet.bytes);
  inputs.push_back(Mpeg2Pes(0xBD, 0x100000000, 0x0FFFFFFFF, 0, 7, kPayload).bytes);  // stamps and stuffing
  inputs.push_back(Mpeg2Pes(0xE0, -1, -1, 0, 0, {}).bytes);                           // nothing but the fixed bytes
  for (const Bytes& original : inputs) {
    std::vector<Bytes> variants;
    for (size_t n = 0; n <= original.size(); ++n) variants.emplace_back(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(n));
    for (size_t bit = 0; bit < std::min<size_t>(original.size(), 32) * 8; ++bit) variants.push_back(FlipBit(original, bit));
    for (const Bytes& bytes : variants) {
      for (int form = 0; form <= 2; ++form) {
        TPESHeaderInfo quick, general;
        quick.pts = general.pts = 12345;  // both must reset what they are given
        const EHeaderRead r = CPesHeader::Read(bytes, form, quick);
        ASSERT_EQ(r, CPesHeader::ReadGeneral(bytes, form, general)) << "form " << form << ", " << bytes.size() << " bytes";
        ASSERT_TRUE(quick == general) << "form " << form << ", " << bytes.size() << " bytes";
      }
    }
  }
}

TEST(PackLayerHeaders, LongPesHeadersKeepTheirPayloadOffset) {
  // PES_header_data_length near its 8-bit limit, and MPEG-1 stuffing beyond 255 bytes: the
  // payload still starts after the whole header.
  const TMarked longMpeg2 = Mpeg2Pes(0xE0, 1000, -1, 0, 250, kPayload);  // data length 255
  TPESHeaderInfo h;
  EXPECT_EQ(CPesHeader::Read(longMpeg2.bytes, 2, h), EHeaderRead::Ok);
  EXPECT_EQ(CPesHeader::PayloadOffset(h), 6 + 3 + 255);
  const TMarked longMpeg1 = Mpeg1Pes(0xE0, 1000, -1, 0, 300, kPayload);
  EXPECT_EQ(CPesHeader::Read(longMpeg1.bytes, 1, h), EHeaderRead::Damaged);
  EXPECT_EQ(CPesHeader::PayloadOffset(h), 6 + 300 + 5);
  EXPECT_EQ(h.pts, 1000);
}

// --- the pack-layer walks ------------------------------------------------------------------

// Two MPEG-2 packs whose headers carry stuffing, each with one video packet.
Bytes StuffedProgramStream() {
  Bytes s;
  for (int i = 0; i < 2; ++i) {
    const Bytes pack = Mpeg2Pack(static_cast<uint64_t>(1000 * i), 0, 25200 + static_cast<uint32_t>(i), 7).bytes;
    s.insert(s.end(), pack.begin(), pack.end());
    const Bytes pes = Mpeg2Pes(0xE0, 3600 * i, -1, 0, 0, kPayload).bytes;
    s.insert(s.end(), pes.begin(), pes.end());
  }
  s.insert(s.end(), {0x00, 0x00, 0x01, 0xB9});
  return s;
}

TEST(PackLayerHeaders, WalksTakeInputSplitAnywhere) {
  const Bytes stream = StuffedProgramStream();
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::vector<Bytes> payloads;
    CPesPayloadWalker walker([&](uint16_t id, const uint8_t* p, size_t n) {
      EXPECT_EQ(id, 0xE000);
      payloads.emplace_back(p, p + n);
    });
    CPackScanner scanner;
    for (auto feed : {std::function<void(const uint8_t*, size_t)>(
                          [&](const uint8_t* d, size_t n) { walker.Feed(d, n); }),
                      std::function<void(const uint8_t*, size_t)>(
                          [&](const uint8_t* d, size_t n) { scanner.Feed(d, n); })}) {
      feed(stream.data(), cut);
      feed(stream.data() + cut, stream.size() - cut);
    }
    scanner.Finish();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], kPayload);
    EXPECT_EQ(payloads[1], kPayload);
    const TPackStats& stats = scanner.Stats();
    EXPECT_EQ(stats.packs, 2u);
    EXPECT_EQ(stats.mpegVersion, 2);
    EXPECT_EQ(stats.minMuxRate, 25200u);
    EXPECT_EQ(stats.maxMuxRate, 25201u);
    EXPECT_EQ(stats.endCodes, 1u);
    EXPECT_EQ(stats.skippedBytes, 0u);
  }
}

}  // namespace
}  // namespace qelps
