/*
 * Feeds byte streams made with PsBuilder, some of them damaged afterwards, through a program
 * stream parser and compares the packs and PES packets that come out with what was written. Input
 * is appended to the storage in one or more pieces, ParsePack runs until it returns non-zero, and
 * SetEndOfInput then lets go of packs that were waiting for more data. The tests go from single
 * headers over incomplete and damaged input to whole streams, compared between piece sizes and
 * between the two ways of walking a pack. Payload bytes depend on a seed, which shows which packet
 * survived.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "demux/CParsePS.h"
#include "support/PsBuilder.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {
namespace {

// A parser over its own input storage, fed like the demultiplexer feeds it.
struct Harness {
  // Declared before the parser because members are initialised in this order and the parser is
  // created from this storage. Destruction runs the other way, so the parser lets go first.
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  RefPtr<CParsePS> parser = CParsePS::Create(storage.Get());

  // Appends up to n bytes from offset from; n is cut to what is left, so a loop stepping by a
  // fixed piece needs no special last step. The offset must not exceed the size, or the unsigned
  // subtraction wraps. A failed ASSERT leaves this function but not the calling test.
  void Add(const std::vector<uint8_t>& b, size_t from = 0, size_t n = SIZE_MAX) {
    n = std::min(n, b.size() - from);
    if (n) {
      ASSERT_EQ(storage->Append(b.data() + from, static_cast<int32_t>(n), true), 0);
    }
  }
  int32_t Parse(TPackRecord& r) { return parser->ParsePack(&r, true); }
  // Collects packs until ParsePack returns non-zero, which it does while a pack is incomplete as
  // well as when nothing is left. It can therefore be called again after more input or after
  // SetEndOfInput, and then returns just the packs that are new.
  std::vector<TPackRecord> ParseAll() {
    std::vector<TPackRecord> packs;
    for (;;) {
      TPackRecord r;
      if (Parse(r) != 0) break;
      packs.push_back(std::move(r));
    }
    return packs;
  }
};

// Reads n bytes at an offset counted from the start of the packet. A zero or negative n gives an
// empty vector and no read, so a packet with a wrong payload size shows up as a failed comparison
// instead of a huge allocation.
std::vector<uint8_t> Bytes(CPESPacket& p, int64_t from, int64_t n) {
  std::vector<uint8_t> v(static_cast<size_t>(std::max<int64_t>(n, 0)));
  if (!v.empty()) {
    EXPECT_EQ(p.ReadBytes(v.data(), from, n), 0);
  }
  return v;
}
std::vector<uint8_t> PayloadOf(CPESPacket& p) { return Bytes(p, p.GetPayloadOffset(), p.GetPayloadSize()); }

// --- pack headers ------------------------------------------------------------------------

struct PackCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t version;
  // Ticks of the 27 MHz clock: the 90 kHz base times 300 plus the extension, so base 1 with
  // extension 299 gives 599.
  int64_t scr;
};

TEST(ParsePS, PackHeaderSyntaxAndClockOfBothVersions) {
  // End closes the stream behind the packet; without something after it the parser would keep
  // waiting for the rest of the pack.
  const auto pes = [](PsBuilder& b) { return b.Pes2(0xE0, Payload(20)).End().bytes; };
  const auto pes1 = [](PsBuilder& b) { return b.Pes1(0xE0, Payload(20)).End().bytes; };
  std::vector<PackCase> cases;
  { PsBuilder b; b.Pack2(90000); cases.push_back({"mpeg2 scr 90000", pes(b), 2, 27000000}); }
  { PsBuilder b; b.Pack2(1, 299); cases.push_back({"mpeg2 extension", pes(b), 2, 599}); }
  { PsBuilder b; b.Pack2(0x1FFFFFFFFLL, 0, 7); cases.push_back({"mpeg2 33 bits, 7 stuffing", pes(b), 2, 0x1FFFFFFFFLL * 300}); }
  { PsBuilder b; b.Pack1(90000); cases.push_back({"mpeg1 scr 90000", pes1(b), 1, 27000000}); }
  { PsBuilder b; b.Pack1(12345, 2800, 0xE); cases.push_back({"syntax 11 read as mpeg1", pes1(b), 1, 12345 * 300}); }
  { PsBuilder b; b.Pack1(777, 2800, 0xA); cases.push_back({"syntax 10 read as mpeg1", pes1(b), 1, 777 * 300}); }
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.Add(c.bytes);
    TPackRecord r;
    ASSERT_EQ(h.Parse(r), 0);
    EXPECT_EQ(h.parser->MpegVersion(), c.version);
    EXPECT_EQ(r.scr, c.scr);
    EXPECT_EQ(r.packStart, 0);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0]->stream_id, 0xE0);
    EXPECT_EQ(PayloadOf(*r.packets[0]), Payload(20));
    // The packet keeps the low 32 bits of the clock, read as a signed number. For the 33-bit case,
    // 0x1FFFFFFFF * 300 is 300 * 2^33 - 300, whose low 32 bits read as -300, while r.scr above
    // holds the full value.
    EXPECT_EQ(r.packets[0]->packScr, static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(c.scr))));
  }
}

TEST(ParsePS, SystemHeaderIsConsumedWithAllEntriesWhateverItsLength) {
  for (bool mpeg2 : {true, false}) {
    SCOPED_TRACE(mpeg2 ? "mpeg2" : "mpeg1");
    PsBuilder b;
    mpeg2 ? b.Pack2(100) : b.Pack1(100);
    // header_length 6 although three entries follow: the entries are still read.
    b.SystemHeader(mpeg2, {{0xE0, 1, 232}, {0xC0, 0, 32}, {0xBD, 1, 58}}, 6);
    mpeg2 ? b.Pes2(0xC0, Payload(8)) : b.Pes1(0xC0, Payload(8));
    b.End();
    Harness h;
    h.Add(b.bytes);
    TPackRecord r;
    ASSERT_EQ(h.Parse(r), 0);
    ASSERT_TRUE(r.systemHeader);
    const TSystemHeaderInfo& s = *r.systemHeader;
    EXPECT_EQ(s.fields.headerLength, 6);
    EXPECT_EQ(s.fields.rateBound, 0x3FFF);
    EXPECT_EQ(s.fields.audioBound, 3);
    EXPECT_EQ(s.fields.fixedFlag, 1);
    EXPECT_EQ(s.fields.cspsFlag, 0);
    EXPECT_EQ(s.fields.audioLockFlag, 1);
    EXPECT_EQ(s.fields.videoBound, 1);
    // MPEG-1 has a reserved byte in this place, so the field has to stay 0 there even if the bit
    // is set in the stream.
    EXPECT_EQ(s.fields.packetRateRestrictionFlag, mpeg2 ? 1 : 0);
    ASSERT_EQ(s.streams.size(), 3u);
    EXPECT_EQ(s.streams[0].streamId, 0xE0);
    EXPECT_EQ(s.streams[0].bufferBoundScale, 1);
    EXPECT_EQ(s.streams[0].bufferSizeBound, 232);
    EXPECT_EQ(s.streams[2].streamId, 0xBD);
    EXPECT_EQ(s.streams[2].bufferSizeBound, 58);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0]->stream_id, 0xC0);
  }
}

// --- PES headers -------------------------------------------------------------------------

TEST(ParsePS, Mpeg2HeaderFieldsAndPayloadOffset) {
  // PTS + DTS, ESCR, ES rate, additional copy info, CRC and an extension with private data,
  // pack header field, sequence counter, P-STD buffer and extension 2, then 2 stuffing bytes.
  CBitWriter w;
  // First flag byte: the bits 10 that mark an MPEG-2 header, scrambling control 1 and four cleared
  // flags. The next line is the second flag byte, with both time stamps announced and the trick
  // mode flag left at 0, so no trick mode byte may be written below.
  w.Put(2, 2); w.Put(1, 2); w.Put(0, 4);
  w.Put(3, 2); w.Put(1, 1); w.Put(1, 1); w.Put(0, 1); w.Put(1, 1); w.Put(1, 1); w.Put(1, 1);
  // Has to equal the bytes written below, or the payload would be cut in the wrong place. The
  // optional fields take 22 bytes, the extension 28 (flags 1, private data 16, pack field 1 + 3,
  // counter 2, P-STD 2, extension 2 with 1 + 2) and the stuffing 2, which makes 52.
  const int dataLength = 5 + 5 + 6 + 3 + 1 + 2 + (1 + 16 + 1 + 3 + 2 + 2 + 1 + 2) + 2;
  w.Put(dataLength, 8);
  // A time stamp with its marker bits takes 36 bits, so the 4-bit prefix rounds it to 5 bytes. The
  // ESCR below has a 2-bit prefix, a 9-bit extension and one more marker instead, 48 bits or 6
  // bytes.
  w.Put(3, 4); w.TimeStamp(0x123456789LL);
  w.Put(1, 4); w.TimeStamp(0x100000000LL);
  w.Put(3, 2); w.TimeStamp(1000); w.Put(7, 9); w.Marker();   // ESCR
  w.Marker(); w.Put(12345, 22); w.Marker();                   // ES rate
  w.Marker(); w.Put(0x55, 7);                                 // copy info
  w.Put(0xBEEF, 16);                                          // CRC
  // Extension flags, which must match the order of the fields that follow: private data, pack
  // header field, sequence counter, P-STD buffer, three reserved bits, extension 2.
  w.Put(1, 1); w.Put(1, 1); w.Put(1, 1); w.Put(1, 1); w.Put(7, 3); w.Put(1, 1);
  for (int i = 0; i < 16; ++i) w.Put(0xA0 + i, 8);            // private data
  w.Put(3, 8); w.Put(0xABCDEF, 24);                           // pack field
  // Two bytes hold four values: the 7-bit counter between two markers, then the MPEG-1/2
  // identifier bit and the 6-bit original stuffing length.
  w.Marker(); w.Put(99, 7); w.Marker(); w.Put(1, 1); w.Put(5, 6);
  w.Put(1, 2); w.Put(1, 1); w.Put(4000, 13);                  // P-STD
  w.Marker(); w.Put(2, 7); w.Put(0xFFFF, 16);                 // extension 2
  w.Put(0xFFFF, 16);                                          // stuffing
  PsBuilder b;
  b.Pack2(0).Packet(0xE0, w.Bytes(), Payload(40)).End();
  Harness h;
  h.Add(b.bytes);
  TPackRecord r;
  ASSERT_EQ(h.Parse(r), 0);
  ASSERT_EQ(r.packets.size(), 1u);
  CPESPacket& p = *r.packets[0];
  const TPESHeaderInfo* i = p.GetHeaderInfo();
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->scrambling, 1);
  EXPECT_EQ(i->hasPts, 1);
  EXPECT_EQ(i->pts, 0x123456789LL);
  EXPECT_EQ(i->hasDts, 1);
  EXPECT_EQ(i->dts, 0x100000000LL);
  EXPECT_EQ(i->hasEscr, 1);
  // 300007 in 27 MHz ticks, computed from base and extension like the pack clock.
  EXPECT_EQ(i->escr, 1000 * 300 + 7);
  EXPECT_EQ(i->esRate, 12345);
  EXPECT_EQ(i->copyInfo, 0x55);
  EXPECT_EQ(i->previousCrc, 0xBEEF);
  EXPECT_EQ(i->privateDataFlag, 1);
  // Counted from the start of the packet: 9 fixed bytes, 22 bytes of optional fields and the
  // extension flag byte put the private data at 32.
  EXPECT_EQ(i->privateDataOffset, 9 + 5 + 5 + 6 + 3 + 1 + 2 + 1);
  EXPECT_EQ(i->counter, 99);
  EXPECT_EQ(i->mpegIdentifier, 1);
  EXPECT_EQ(i->stuffLength, 5);
  // The scale bit is reported as the unit it selects, 1024 bytes for 1 and 128 for 0, while the
  // size stays the raw 13-bit value and is not multiplied.
  EXPECT_EQ(i->pstdScale, 1024);
  EXPECT_EQ(i->pstdSize, 4000);
  EXPECT_EQ(i->extensionLength, 2);
  // headerLength counts from behind the packet length field, so the two flag bytes and the length
  // byte are added: 52 + 3 = 55. payloadOffset counts from the start code, six bytes earlier, and
  // is 61.
  EXPECT_EQ(i->headerLength, dataLength + 3);
  EXPECT_EQ(p.payloadOffset, 9 + dataLength);
  EXPECT_EQ(p.Size(), 9 + dataLength + 40);
  EXPECT_EQ(PayloadOf(p), Payload(40));
}

TEST(ParsePS, Mpeg2DefaultsWithoutExtension) {
  PsBuilder b;
  b.Pack2(0).Pes2(0xE0, Payload(4), {.pts = 3600}).End();
  Harness h;
  h.Add(b.bytes);
  TPackRecord r;
  ASSERT_EQ(h.Parse(r), 0);
  const TPESHeaderInfo* i = r.packets.at(0)->GetHeaderInfo();
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->pts, 3600);
  EXPECT_EQ(i->hasDts, 0);
  // Both 0 and 1 are real values of this one-bit field, so its absence is told by -1. The P-STD
  // scale can use 0, because a scale that was read is 128 or 1024.
  EXPECT_EQ(i->mpegIdentifier, -1);
  EXPECT_EQ(i->pstdScale, 0);
  EXPECT_EQ(i->headerLength, 8);
}

struct Mpeg1Case {
  const char* name;
  PesOptions options;
  // Bytes between the packet length field and the payload, stuffing included. Two stuffing bytes,
  // two for the STD buffer and five for a PTS make 9; a header with no time stamp still ends with
  // one byte, so the shortest is 1.
  int headerLength;
  int hasPts, hasDts;
  int pstdScale;
};

TEST(ParsePS, Mpeg1HeaderVariants) {
  const Mpeg1Case cases[] = {
      {"no time stamps", {}, 1, 0, 0, 0},
      {"two stuffing bytes, STD buffer, PTS", {.pts = 90000, .stuffing = 2, .stdScale = 1, .stdSize = 46}, 9, 1, 0, 1024},
      {"PTS and DTS", {.pts = 7200, .dts = 3600}, 10, 1, 1, 0},
      {"STD buffer scale 128, no time stamps", {.stdScale = 0, .stdSize = 20}, 3, 0, 0, 128},
  };
  for (const Mpeg1Case& c : cases) {
    SCOPED_TRACE(c.name);
    PsBuilder b;
    b.Pack1(0).Pes1(0xC0, Payload(30), c.options).End();
    Harness h;
    h.Add(b.bytes);
    TPackRecord r;
    ASSERT_EQ(h.Parse(r), 0);
    CPESPacket& p = *r.packets.at(0);
    const TPESHeaderInfo* i = p.GetHeaderInfo();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->headerLength, c.headerLength);
    EXPECT_EQ(i->hasPts, c.hasPts);
    EXPECT_EQ(i->hasDts, c.hasDts);
    if (c.hasPts) {
      EXPECT_EQ(i->pts, c.options.pts);
    }
    if (c.hasDts) {
      EXPECT_EQ(i->dts, c.options.dts);
    }
    EXPECT_EQ(i->pstdScale, c.pstdScale);
    if (c.pstdScale) {
      EXPECT_EQ(i->pstdSize, c.options.stdSize);
    }
    EXPECT_EQ(PayloadOf(p), Payload(30));
  }
}

// Headers longer than 8 bits can count (PES_header_data_length 250 to 255 with its 3 fixed
// bytes; MPEG-1 stuffing beyond 255 bytes): the payload is cut after the whole header, not at
// an offset wrapped to 8 bits.
TEST(ParsePS, LongHeadersKeepTheirPayload) {
  struct Case {
    const char* name;
    bool mpeg2;
    // The PTS adds 5 bytes to this. 247 gives data length 252 and a header of 255 bytes, the last
    // that fits in 8 bits; 248 gives 256, which would wrap to 0. For MPEG-1, 300 + 5 = 305 would
    // wrap to 49.
    int stuffing;
  };
  const Case cases[] = {
      {"MPEG-2, data length 252", true, 247},
      {"MPEG-2, data length 253", true, 248},
      {"MPEG-2, data length 255", true, 250},
      {"MPEG-1, 300 stuffing bytes", false, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PsBuilder b;
    if (c.mpeg2) {
      b.Pack2(0).Pes2(0xE0, Payload(40), {.pts = 3600, .stuffing = c.stuffing}).End();
    } else {
      b.Pack1(0).Pes1(0xE0, Payload(40), {.pts = 3600, .stuffing = c.stuffing}).End();
    }
    Harness h;
    h.Add(b.bytes);
    TPackRecord r;
    ASSERT_EQ(h.Parse(r), 0);
    CPESPacket& p = *r.packets.at(0);
    ASSERT_NE(p.GetHeaderInfo(), nullptr);
    EXPECT_EQ(p.GetHeaderInfo()->pts, 3600);
    EXPECT_EQ(PayloadOf(p), Payload(40));
  }
}

// --- private streams -----------------------------------------------------------------------

struct PrivateCase {
  const char* name;
  uint8_t streamId;
  std::vector<uint8_t> head;  // first payload bytes
  // Asks for the payload to begin at the first access unit the substream header points to, not
  // directly behind that header.
  bool firstUnitMode;
  uint8_t subStream;
  // Bytes of the substream header that come before the elementary data. For AC-3 these are 4. In
  // first unit mode the pointer, 5 in this case, counts from the last header byte, so a pointer of
  // 1 means the byte right behind the header and the offset is 4 + 5 - 1 = 8.
  int extraOffset;            // GetPayloadOffset - payloadOffset
  bool headerInfo;
};

TEST(ParsePS, PrivateStreamsSubStreamsAndPayloadOffsets) {
  const PrivateCase cases[] = {
      {"padding", 0xBE, {0xFF, 0xFF}, false, 0, 0, false},
      {"PCI", 0xBF, {0x00, 0x11}, false, 0x00, 0, false},
      {"DSI", 0xBF, {0x01, 0x22}, false, 0x01, 0, false},
      {"RDI", 0xBF, {0x50, 0x33}, false, 0x50, 0, false},
      {"AC-3", 0xBD, {0x80, 0x01, 0x00, 0x05}, false, 0x80, 4, true},
      {"AC-3 from first access unit", 0xBD, {0x80, 0x01, 0x00, 0x05}, true, 0x80, 8, true},
      {"DTS", 0xBD, {0x88, 0x01, 0x00, 0x01}, false, 0x88, 4, true},
      {"LPCM", 0xBD, {0xA0, 0x07, 0x00, 0x04, 0x00, 0x01, 0x80}, false, 0xA0, 7, true},
      {"subpicture", 0xBD, {0x21}, false, 0x21, 1, true},
      {"other private 1", 0xBD, {0x70}, false, 0x70, 0, true},
      {"program stream map", 0xBC, {0xE0, 0x00}, false, 0, 0, false},
  };
  for (const PrivateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> payload = c.head;
    const std::vector<uint8_t> rest = Payload(50);
    payload.insert(payload.end(), rest.begin(), rest.end());
    PsBuilder b;
    b.Pack2(0);
    if (c.headerInfo) {
      b.Pes2(c.streamId, payload, {.pts = 900});
    } else {
      b.Plain(c.streamId, payload);
    }
    b.End();
    Harness h;
    h.Add(b.bytes);
    TPackRecord r;
    ASSERT_EQ(h.Parse(r), 0);
    ASSERT_EQ(r.packets.size(), 1u);
    RefPtr<CPESPacket> p = MakeRef<CPESPacket>(*r.packets[0]);  // framers work on copies
    // Set before the copy is first asked for an offset, and on the copy, so the packet in the
    // record keeps its own mode.
    if (c.firstUnitMode) p->firstUnitMode = 0xFFFF;
    EXPECT_EQ(p->GetHeaderInfo() != nullptr, c.headerInfo);
    // A header with a PTS is 9 + 5 bytes long; the streams without header fields have their
    // payload right behind the six bytes of start code and length. This offset does not move with
    // the substream, GetPayloadOffset adds that part.
    EXPECT_EQ(p->payloadOffset, c.headerInfo ? 14 : 6);
    EXPECT_EQ(p->GetSubStreamId(), c.subStream);
    EXPECT_EQ(p->GetPayloadOffset(), p->payloadOffset + c.extraOffset);
    EXPECT_EQ(p->GetPayloadSize(), p->Size() - p->GetPayloadOffset());
    EXPECT_EQ(Bytes(*p, p->payloadOffset, static_cast<int64_t>(c.head.size())), c.head);
  }
}

// --- incomplete input ---------------------------------------------------------------------

TEST(ParsePS, PackHeaderWithFewerThanFourBytesAfterItWaits) {
  PsBuilder b;
  b.Pack2(5).Pes2(0xE0, Payload(10)).End();
  const size_t header = 14;
  Harness h;
  // The pack header is complete and three bytes of the next start code are there, too few to tell
  // a packet from a system header or a new pack. The parser has to stay at 0, so that the next
  // call reads the pack header again.
  h.Add(b.bytes, 0, header + 3);
  TPackRecord r;
  EXPECT_EQ(h.Parse(r), 1);
  EXPECT_EQ(h.parser->GetParsePosition(), 0);
  h.Add(b.bytes, header + 3);
  ASSERT_EQ(h.Parse(r), 0);
  EXPECT_EQ(r.packets.size(), 1u);
}

TEST(ParsePS, PackWithCutSecondPacketIsReturnedWholeLater) {
  PsBuilder b;
  b.Pack2(5).Pes2(0xC0, Payload(100)).Pes2(0xE0, Payload(200, 3)).Pack2(6).Pes2(0xE0, Payload(5)).End();
  Harness h;
  // 14 bytes of pack header, the whole first packet (9 + 100) and 50 of the 209 bytes of the
  // second. Although one packet is complete, nothing may be handed out: the caller would take the
  // pack for finished and the second packet would be lost.
  h.Add(b.bytes, 0, 14 + 109 + 50);
  TPackRecord r;
  EXPECT_EQ(h.Parse(r), 1);
  EXPECT_TRUE(r.packets.empty());
  EXPECT_EQ(h.parser->GetParsePosition(), 0);
  h.Add(b.bytes, 14 + 109 + 50);
  ASSERT_EQ(h.Parse(r), 0);
  ASSERT_EQ(r.packets.size(), 2u);
  EXPECT_EQ(PayloadOf(*r.packets[1]), Payload(200, 3));
  ASSERT_EQ(h.Parse(r), 0);
  EXPECT_EQ(r.scr, 6 * 300);
}

TEST(ParsePS, LastPacketEndingAtTheDataEndWaitsForOneMoreByte) {
  PsBuilder b;
  // End is left out on purpose. The packet is complete, but with no byte behind it the parser
  // cannot know whether the pack goes on.
  b.Pack2(5).Pes2(0xE0, Payload(10));
  Harness h;
  h.Add(b.bytes);
  TPackRecord r;
  EXPECT_EQ(h.Parse(r), 1);
  h.Add({0x00, 0x00, 0x01, 0xB9});
  ASSERT_EQ(h.Parse(r), 0);
  EXPECT_EQ(r.packets.size(), 1u);
  // After the program end code nothing more until a new pack start code arrives.
  EXPECT_EQ(h.Parse(r), 1);
  EXPECT_EQ(h.Parse(r), 1);
  PsBuilder more;
  more.Pack2(9).Pes2(0xE0, Payload(3)).End();
  h.Add(more.bytes);
  ASSERT_EQ(h.Parse(r), 0);
  EXPECT_EQ(r.scr, 9 * 300);
}

// A navigation pack cut after its system header or its PCI packet, with part of the next
// start code present: the pack must wait, not be returned without its remaining packets.
TEST(ParsePS, PackCutInsideTheNextStartCodeKeepsAllItsPackets) {
  PsBuilder b;
  b.Pack2(1).SystemHeader(true, {{0xE0, 1, 232}, {0xBD, 1, 58}, {0xBF, 1, 2}});
  const size_t afterSystemHeader = b.Size();
  b.Plain(0xBF, Payload(980));
  const size_t afterPci = b.Size();
  b.Plain(0xBF, Payload(1018, 1)).Pack2(2).Pes2(0xE0, Payload(8)).End();
  for (size_t cut : {afterSystemHeader, afterPci}) {
    // With 0 the data stops right at a packet boundary, 1 to 3 leave a partial start code, and 4
    // leaves the whole code without its length.
    for (size_t extra = 0; extra <= 4; ++extra) {
      SCOPED_TRACE(cut + extra);
      Harness h;
      h.Add(b.bytes, 0, cut + extra);
      TPackRecord r;
      EXPECT_EQ(h.Parse(r), 1);
      h.Add(b.bytes, cut + extra);
      ASSERT_EQ(h.Parse(r), 0);
      // The two navigation packets of the first pack. The video packet behind the next pack header
      // must not be counted in.
      EXPECT_EQ(r.packets.size(), 2u);
      EXPECT_TRUE(r.systemHeader);
    }
  }
}

// --- damaged input --------------------------------------------------------------------------

// Packs 0..n-1, each with one video packet whose payload tells its pack number.
PsBuilder NumberedPacks(int n, bool mpeg2 = true) {
  PsBuilder b;
  for (int i = 0; i < n; ++i) {
    mpeg2 ? b.Pack2(i * 1000) : b.Pack1(i * 1000);
    mpeg2 ? b.Pes2(0xE0, Payload(300, static_cast<uint8_t>(i))) : b.Pes1(0xE0, Payload(300, static_cast<uint8_t>(i)));
  }
  b.End();
  return b;
}

// Clock bases of the packs. Dividing by 300 undoes the scaling of the clock, so the numbers can be
// compared with those given to Pack2 and Pack1.
std::vector<int64_t> Scrs(const std::vector<TPackRecord>& packs) {
  std::vector<int64_t> v;
  for (const TPackRecord& p : packs) v.push_back(p.scr / 300);
  return v;
}

// Seeds of the intact 300-byte video packets delivered.
std::vector<int> IntactSeeds(const std::vector<TPackRecord>& packs) {
  std::vector<int> seeds;
  for (const TPackRecord& p : packs)
    for (const RefPtr<CPESPacket>& pk : p.packets) {
      // A packet that kept its length but took in foreign bytes passes this test and fails the
      // comparison below, since it equals no seeded payload. Seeds 0 to 9 are tried, so the result
      // is complete for streams of up to ten packs.
      if (pk->stream_id != 0xE0 || pk->GetPayloadSize() != 300) continue;
      for (int seed = 0; seed < 10; ++seed)
        if (PayloadOf(*pk) == Payload(300, static_cast<uint8_t>(seed))) seeds.push_back(seed);
    }
  return seeds;
}

TEST(ParsePS, ForeignBytesBetweenPacksAreSkipped) {
  PsBuilder b = NumberedPacks(6);
  const size_t packSize = 14 + 9 + 300;
  // A fixed seed makes the noise the same in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise;
  for (int i = 0; i < 500; ++i) noise.push_back(static_cast<uint8_t>(rng()));
  struct {
    const char* name;
    std::vector<uint8_t> head;
  } const cases[] = {
      {"cut packet start", {0x00, 0x00, 0x01, 0xE0, 0x00}},
      // Not directly after the packet, so not taken for one: its length would cover packs.
      {"packet start with a long length", {0x12, 0x00, 0x00, 0x01, 0xE0, 0xFF, 0xF0}},
      {"zero run", std::vector<uint8_t>(40, 0x00)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> junk = c.head;
    junk.insert(junk.end(), noise.begin(), noise.end());
    // Placed before the next pack, these bytes read 00 00 01 00 00 01 BA at the seam. The first
    // zero of the real start code is also the last byte of a false one, so a search that skips
    // four bytes after each hit would miss the pack.
    junk.insert(junk.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    std::vector<uint8_t> bytes = b.bytes;
    // Goes in between packs 1 and 2. In the first case the high length byte is 0 and the low one
    // comes from the noise, so even if it is taken for a packet it spans at most 255 of the 500
    // noise bytes and cannot reach pack 2.
    bytes.insert(bytes.begin() + static_cast<long>(2 * packSize), junk.begin(), junk.end());
    Harness h;
    h.Add(bytes);
    const auto packs = h.ParseAll();
    EXPECT_EQ(Scrs(packs), (std::vector<int64_t>{0, 1000, 2000, 3000, 4000, 5000}));
    EXPECT_EQ(IntactSeeds(packs), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

// Stray bytes between two packets of a pack cost nothing but themselves: the parser takes up
// again at the next start code that begins a packet with a plausible header whose length
// ends on a start code (or at the end of the input). Start codes inside the stray bytes that
// fail that test are not taken for packets.
TEST(ParsePS, StrayBytesBetweenPacketsOfAPackLoseNoPacket) {
  struct TCase {
    const char* name;
    std::vector<uint8_t> stray;
  };
  // The false packets fail for different reasons. Length 0x20 is 32, of which three bytes are
  // stray, so the packet would end 29 bytes into the next one. Length 0xFFF0 points far beyond the
  // input. Length 3 does end exactly on the next start code, so there the byte 0x40 has to give it
  // away, as it lacks the bits 10 that open an MPEG-2 header.
  const TCase cases[] = {
      {"one byte", {0x47}},
      {"bytes ending in zeros", {0x12, 0x34, 0x00, 0x00}},
      {"a start code of no stream", {0x01, 0x00, 0x00, 0x01, 0xB2, 0x55}},
      {"a packet start whose length runs into the next packet", {0x12, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x20, 0x80, 0x00, 0x00}},
      {"a packet start with a long length", {0x12, 0x00, 0x00, 0x01, 0xE0, 0xFF, 0xF0, 0x80, 0x00, 0x00}},
      {"a packet start without the header prefix", {0x12, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x40, 0x00, 0x00}},
      {"a padding packet", {0x99, 0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0xFF, 0xFF}},  // a real one: kept
  };
  for (bool mpeg2 : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mpeg2 ? " mpeg2" : " mpeg1"));
      // Three packs of three video packets; the stray bytes follow the first packet of pack 1.
      PsBuilder b;
      std::size_t strayAt = 0;
      for (int pack = 0; pack < 3; ++pack) {
        mpeg2 ? b.Pack2(pack * 1000) : b.Pack1(pack * 1000);
        for (int k = 0; k < 3; ++k) {
          // Numbers the packets 0 to 8 through the whole stream; packet 1 of pack 2 gets 7. They
          // have to stay below 10 for IntactSeeds to find them.
          const uint8_t seed = static_cast<uint8_t>(3 * pack + k);
          mpeg2 ? b.Pes2(0xE0, Payload(300, seed), {.pts = 3600 * seed}) : b.Pes1(0xE0, Payload(300, seed), {.pts = 3600 * seed});
          if (pack == 1 && k == 0) {
            strayAt = b.Size();
            b.Raw(c.stray);
          }
        }
      }
      b.End();
      ASSERT_GT(strayAt, 0u);
      // Small pieces make the parser decide about the stray bytes while the data behind them is
      // still missing, and the outcome must be the same as with the whole input at once.
      for (size_t piece : {size_t{1}, size_t{5}, b.bytes.size()}) {
        SCOPED_TRACE(piece);
        Harness h;
        std::vector<TPackRecord> packs;
        for (size_t at = 0; at < b.bytes.size(); at += piece) {
          h.Add(b.bytes, at, piece);
          for (TPackRecord& r : h.ParseAll()) packs.push_back(std::move(r));
        }
        // A false length may point past the data and hold its pack back. From here on no more
        // input can come, so the second round delivers what was still waiting.
        h.parser->SetEndOfInput(true);
        for (TPackRecord& r : h.ParseAll()) packs.push_back(std::move(r));
        EXPECT_EQ(Scrs(packs), (std::vector<int64_t>{0, 1000, 2000}));
        EXPECT_EQ(IntactSeeds(packs), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        std::size_t packets = 0;
        for (const TPackRecord& p : packs) packets += p.packets.size();
        // Three packs of three packets, plus the padding packet, whose length 2 ends right on the
        // next start code.
        EXPECT_EQ(packets, std::string(c.name) == "a padding packet" ? 10u : 9u);
        for (const TPackRecord& p : packs)
          for (const RefPtr<CPESPacket>& pk : p.packets)
            if (pk->stream_id == 0xE0) {
              EXPECT_EQ(pk->GetPayloadSize(), 300);
            }
      }
    }
  }
}

struct TruncationCase {
  size_t cut;               // bytes of pack 2 left
  std::vector<int> seeds;   // packs whose packets come out whole
};

TEST(ParsePS, TruncatedPackLosesNoMoreThanWhatItsPacketCovers) {
  for (bool mpeg2 : {true, false}) {
    SCOPED_TRACE(mpeg2 ? "mpeg2" : "mpeg1");
    PsBuilder b = NumberedPacks(5, mpeg2);
    const size_t header = mpeg2 ? 14 : 12;
    const size_t packSize = header + (mpeg2 ? 9 : 7) + 300;
    // Traced for MPEG-2: with 20 bytes of pack 2 left, its packet still announces 303 bytes. They
    // are taken from pack 3, whose 323 bytes lose the pack header and the start of the packet, so
    // seeds 2 and 3 are both gone. With 223 bytes left, the missing 100 bytes come out of pack 3
    // in the same way.
    const TruncationCase cases[] = {
        {3, {0, 1, 3, 4}},                 // only "00 00 01" left
        {header / 2, {0, 1, 3, 4}},        // inside the pack header
        {header + 6, {0, 1, 4}},           // start code and length: the packet, trusted, covers pack 3
        {packSize - 100, {0, 1, 4}},
    };
    for (const TruncationCase& c : cases) {
      SCOPED_TRACE(c.cut);
      std::vector<uint8_t> bytes = b.bytes;
      // Removes the tail of pack 2, so that pack 3 follows directly on the first cut bytes.
      bytes.erase(bytes.begin() + static_cast<long>(2 * packSize + c.cut), bytes.begin() + static_cast<long>(3 * packSize));
      Harness h;
      h.Add(bytes);
      h.parser->SetEndOfInput(true);
      EXPECT_EQ(IntactSeeds(h.ParseAll()), c.seeds);
    }
  }
}

TEST(ParsePS, FlippedBytesNeverCrashOrHang) {
  PsBuilder b = NumberedPacks(40);
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes = b.bytes;
    const int flips = 1 + static_cast<int>(rng() % 8);
    // Flips a single bit, possibly in a start code, a length or a flag. The same place can be hit
    // twice.
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    Harness h;
    h.Add(bytes);
    h.parser->SetEndOfInput(true);
    const auto packs = h.ParseAll();
    // At most eight bytes change in forty packs, so there are undamaged packs left to be found.
    EXPECT_FALSE(packs.empty());
    for (const TPackRecord& p : packs)
      for (const RefPtr<CPESPacket>& pk : p.packets) {
        // A damaged length must not produce a packet that reaches outside the input. The two calls
        // below check nothing but that they return on damaged headers.
        EXPECT_GE(pk->Position(), 0);
        EXPECT_LE(pk->Position() + pk->Size(), static_cast<int64_t>(bytes.size()));
        (void)pk->GetPayloadOffset();
        (void)pk->GetSubStreamId();
      }
  }
}

// A PES length pointing past the data: while more input may come the pack waits; once the
// input has ended the damaged packet is dropped and the packs after it are still found.
TEST(ParsePS, PesLengthPastTheDataAtTheEndOfInput) {
  PsBuilder b = NumberedPacks(6);
  const size_t packSize = 14 + 9 + 300;
  std::vector<uint8_t> bytes = b.bytes;
  // The high byte of the length, behind the 14-byte pack header and the 4-byte start code. It
  // makes the length at least 0xFF00, or 65280, while the six packs together have less than 2000
  // bytes.
  bytes[3 * packSize + 14 + 4] = 0xFF;  // PES_packet_length of pack 3 -> 0xFF2D
  Harness h;
  h.Add(bytes);
  auto packs = h.ParseAll();
  EXPECT_EQ(Scrs(packs), (std::vector<int64_t>{0, 1000, 2000}));
  // The parser stays at the start of the damaged pack and not at its packet, so the pack can be
  // read again from its header.
  EXPECT_EQ(h.parser->GetParsePosition(), static_cast<int64_t>(3 * packSize));
  h.parser->SetEndOfInput(true);
  packs = h.ParseAll();
  ASSERT_EQ(Scrs(packs), (std::vector<int64_t>{3000, 4000, 5000}));
  // The header of pack 3 was intact, so its clock is still delivered, with an empty packet list.
  EXPECT_TRUE(packs[0].packets.empty());
  EXPECT_EQ(packs[1].packets.size(), 1u);
}

// --- pieces ---------------------------------------------------------------------------------

struct PacketSummary {
  int64_t position;
  int32_t size;
  uint8_t id;
  int64_t scr;
  int64_t pts;
  bool operator==(const PacketSummary&) const = default;
  // Lets a failed comparison print the packet's fields instead of its raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const PacketSummary& p) {
    return os << "{at " << p.position << " size " << p.size << " id " << int(p.id) << " scr " << p.scr << " pts " << p.pts
              << "}";
  }
};

// Parses the bytes in pieces and notes each packet's place and header values. The end of input is
// not declared, so the stream must be closed by an end code for its last pack to appear.
std::vector<PacketSummary> Summaries(const std::vector<uint8_t>& bytes, size_t piece) {
  Harness h;
  std::vector<PacketSummary> out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    h.Add(bytes, at, piece);
    TPackRecord r;
    while (h.Parse(r) == 0)
      for (const RefPtr<CPESPacket>& p : r.packets) {
        const TPESHeaderInfo* i = p->GetHeaderInfo();
        out.push_back({p->Position(), p->Size(), p->stream_id, r.scr, i && i->hasPts ? i->pts : -1});
      }
    // Gives up parsed input after each piece, as a long-running reader would. The packet data is
    // not needed any more by then, and positions still have to match those of the run in one
    // piece, so they must not restart after a release.
    h.parser->ReleaseConsumed();
  }
  return out;
}

TEST(ParsePS, AnyPieceSizeGivesTheSamePackets) {
  PsBuilder b;
  for (int i = 0; i < 30; ++i) {
    b.Pack2(i * 3003);
    if (i % 5 == 0) b.SystemHeader(true, {{0xE0, 1, 232}, {0xBD, 1, 58}});
    if (i % 4 == 0) b.Plain(0xBF, Payload(980, 1)).Plain(0xBF, Payload(1018, 2));
    b.Pes2(0xE0, Payload(700 + 37 * i, static_cast<uint8_t>(i)), {.pts = i * 3003});
    if (i % 3 == 0) b.Pes2(0xBD, Payload(200), {.pts = i * 1000});
    if (i % 7 == 0) b.Plain(0xBE, std::vector<uint8_t>(33, 0xFF));
  }
  b.End();
  const auto whole = Summaries(b.bytes, b.bytes.size());
  // Guards against a comparison of two nearly empty lists. The loop writes 30 video, 16
  // navigation, 10 private and 5 padding packets, 61 in all.
  ASSERT_GT(whole.size(), 60u);
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{2048}}) {
    SCOPED_TRACE(piece);
    const auto got = Summaries(b.bytes, piece);
    ASSERT_EQ(got.size(), whole.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], whole[i]) << i;
  }
}

// --- the direct walk of a pack inside one block ----------------------------------------------

// Everything the parser hands out of a run, with the parse position after each pack.
struct TWalkResult {
  std::vector<std::string> packs;
  bool operator==(const TWalkResult&) const = default;
};

// Parses the bytes with the block walk on or off and turns each pack into one line of text, so
// that a difference shows in the test output. A field left out of that line would not be compared
// between the two walks.
TWalkResult Walk(const std::vector<uint8_t>& bytes, size_t piece, bool blockWalk) {
  Harness h;
  h.parser->SetBlockWalk(blockWalk);
  TWalkResult out;
  const auto drain = [&] {
    TPackRecord r;
    while (h.Parse(r) == 0) {
      std::string line = "pack " + std::to_string(r.packStart) + " scr " + std::to_string(r.scr) + " sys " +
                         std::to_string(r.systemHeader.has_value()) + " then " +
                         std::to_string(h.parser->GetParsePosition());
      for (const RefPtr<CPESPacket>& p : r.packets) {
        const TPESHeaderInfo* i = p->GetHeaderInfo();
        std::vector<uint8_t> all(static_cast<size_t>(p->Size()));
        EXPECT_EQ(p->ReadBytes(all.data(), 0, p->Size()), 0);
        // Missing header information is written as -1 for its fields. The sum at the end
        // multiplies by 31 before adding each byte, so it changes with the order of the bytes and
        // not just with their values.
        line += " | " + std::to_string(p->Position()) + "+" + std::to_string(p->Size()) + " id " +
                std::to_string(p->stream_id) + " at " + std::to_string(p->GetPayloadOffset()) + " pts " +
                std::to_string(i ? i->pts : -1) + " dts " + std::to_string(i ? i->dts : -1) + " hdr " +
                std::to_string(i ? i->headerBytes : -1) + " sum " +
                std::to_string(std::accumulate(all.begin(), all.end(), uint64_t{0}, [](uint64_t a, uint8_t b) { return a * 31 + b; }));
      }
      out.packs.push_back(line);
    }
    // Must come after the bytes of the packets were read above, since the input behind them may be
    // given up here.
    h.parser->ReleaseConsumed();
  };
  for (size_t at = 0; at < bytes.size(); at += piece) {
    h.Add(bytes, at, piece);
    drain();
  }
  h.parser->SetEndOfInput(true);
  drain();
  return out;
}

// DVD-like sectors: 2048-byte packs of video, audio with padding, navigation packets behind a
// system header, and a pack whose packets are separated by zero bytes.
std::vector<uint8_t> SectorStream() {
  PsBuilder b;
  const size_t header = 14;
  for (int i = 0; i < 24; ++i) {
    // Size at the start of the sector. The last packet of a branch is sized from it, so the sector
    // comes out at 2048 bytes however long the headers before it are.
    const size_t before = b.Size();
    b.Pack2(i * 1200);
    // The branches are tried in order, so sector 7 is an audio sector although 7 % 5 is 2. The
    // zero bytes further down appear in sectors 2, 12 and 17.
    if (i % 8 == 0) {
      b.SystemHeader(true, {{0xE0, 1, 232}, {0xBD, 1, 58}});
      b.Plain(0xBF, Payload(980, 1));
      b.Plain(0xBF, Payload(2048 - (b.Size() - before) - 6, 2));
    } else if (i % 3 == 1) {
      b.Pes2(0xBD, Payload(1500, static_cast<uint8_t>(i)), {.pts = i * 1800});
      b.Plain(0xBE, std::vector<uint8_t>(2048 - (b.Size() - before) - 6, 0xFF));
    } else if (i % 5 == 2) {
      b.Pes2(0xC0, Payload(1000, static_cast<uint8_t>(i)), {.pts = i * 1800});
      b.Raw({0x00, 0x00, 0x00});
      // The 9 fixed header bytes and 5 for the PTS are taken off along with what is already
      // written, the three zeros included: 2048 - 1031 - 14 = 1003 payload bytes.
      b.Pes2(0xE0, Payload(2048 - (b.Size() - before) - 9 - 5, static_cast<uint8_t>(i)), {.pts = i * 3600});
    } else {
      b.Pes2(0xE0, Payload(2048 - header - 9 - 10, static_cast<uint8_t>(i)), {.pts = i * 3600, .dts = i * 3600 - 3600});
    }
    EXPECT_EQ(b.Size() - before, 2048u) << i;
  }
  // A pack of two sectors whose first packet ends with the first sector.
  b.Pack2(30000).Pes2(0xE0, Payload(2048 - header - 9, 0x77));
  // Begins exactly at the sector boundary with no pack header of its own, so the pack must not be
  // taken to end with its first sector.
  b.Pes2(0xE0, Payload(2048 - 9, 0x78));
  b.End();
  return b.bytes;
}

// The walk over a block's bytes finds exactly what the reader's walk finds: packs, packets,
// headers, bytes and where the parser stands, for clean sectors, other pack layouts, stray
// bytes and damage, in pieces that put the packs inside blocks and across them.
TEST(ParsePS, BlockWalkAgreesWithTheReadersWalk) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  inputs.push_back({"sectors", SectorStream()});
  inputs.push_back({"numbered mpeg2", NumberedPacks(6).bytes});
  inputs.push_back({"numbered mpeg1", NumberedPacks(6, false).bytes});
  {
    // A program end code between packs: the walk ends on it, the next pack follows.
    std::vector<uint8_t> twice = NumberedPacks(3).bytes;
    const std::vector<uint8_t> more = NumberedPacks(3).bytes;
    twice.insert(twice.end(), more.begin(), more.end());
    inputs.push_back({"program end between packs", twice});
  }
  {
    PsBuilder b;
    for (int i = 0; i < 12; ++i) {
      b.Pack2(i * 3003);
      if (i % 5 == 0) b.SystemHeader(true, {{0xE0, 1, 232}});
      b.Pes2(0xE0, Payload(700 + 37 * i, static_cast<uint8_t>(i)), {.pts = i * 3003});
      if (i % 3 == 0) b.Raw({0x12, 0x00, 0x00, 0x01, 0xB2, 0x55});
      if (i % 4 == 0) b.Pes2(0xBD, Payload(200), {.pts = i * 1000});
      // Two overlapping start codes: the fourth byte is the value of the first code and also the
      // first zero of the second.
      if (i % 6 == 0) b.Raw({0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB5});
    }
    b.End();
    inputs.push_back({"stray bytes", b.bytes});
  }
  std::mt19937 rng(5);
  const std::vector<uint8_t> sectors = SectorStream();
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> bytes = sectors;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    // Up to 2999 bytes go, which can be more than the last sector and so leave the stream ending
    // inside a packet, a header or a start code.
    if (round % 3 == 0) bytes.resize(bytes.size() - rng() % 3000);  // cut short as well
    inputs.push_back({"damaged " + std::to_string(round), bytes});
  }
  for (const auto& [name, bytes] : inputs) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{2048}, size_t{1000000}}) {
      // Byte by byte the direct walk never applies; the clean inputs show that once.
      if (piece == 1 && name.starts_with("damaged")) continue;
      SCOPED_TRACE(name + " in pieces of " + std::to_string(piece));
      // The reader's walk is the reference here; nothing states what a damaged stream should give,
      // just that both walks agree on it.
      const TWalkResult plain = Walk(bytes, piece, false);
      const TWalkResult direct = Walk(bytes, piece, true);
      ASSERT_EQ(direct.packs.size(), plain.packs.size());
      for (size_t i = 0; i < plain.packs.size(); ++i) ASSERT_EQ(direct.packs[i], plain.packs[i]) << "pack " << i;
      if (name == "sectors") {
        // The 24 single sectors and the pack of two sectors, to show that the two walks do not
        // agree on too little.
        EXPECT_EQ(plain.packs.size(), 25u);
      }
    }
  }
}

}  // namespace
}  // namespace qelps::test
