// Byte layouts of the stream-syntax writers: pack headers, system headers, PES headers,
// padding, header stuffing and the rate figures.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mux/CMpeg1PS.h"
#include "mux/CMpeg2PS.h"

namespace qelps {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs one writer call on a scratch buffer and returns just the bytes it reports as its length.
// The output must fit in 256 bytes, so longer padding runs are tested with a buffer of their own.
Bytes Written(const std::function<int(CPSSpecific&, uint8_t*)>& write, CPSSpecific& w) {
  uint8_t buf[256];
  // No expected row contains 0xAA, so a byte that the writer counts in its length but never stores
  // shows up as a mismatch.
  std::fill(std::begin(buf), std::end(buf), 0xAA);
  const int n = write(w, buf);
  return Bytes(buf, buf + n);
}

// One row of the layout table: a writer call bound to its arguments, the syntax to run it on and
// the exact bytes it must return.
struct TLayoutCase {
  // Doubles as the gtest test name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  std::string name;
  bool mpeg2;
  std::function<int(CPSSpecific&, uint8_t*)> write;
  Bytes expected;
};

// gtest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a raw dump of the struct.
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public ::testing::TestWithParam<TLayoutCase> {};

// A new writer is built for each row, so the headerRate or Original value set by one case cannot
// leak into the next.
TEST_P(LayoutTest, WritesExactBytes) {
  const TLayoutCase& c = GetParam();
  std::unique_ptr<CPSSpecific> w;
  if (c.mpeg2) {
    w = std::make_unique<CMpeg2PS>();
  } else {
    w = std::make_unique<CMpeg1PS>();
  }
  EXPECT_EQ(Written(c.write, *w), c.expected);
}

// PackHeader takes only the clock as an argument, so the rate has to be stored in headerRate
// first. MPEG-2 places it above two marker bits: 25200 << 2 | 3 = 0x189C3, the bytes 01 89 C3.
// MPEG-1 places it between two single markers, giving 80 C4 E1.
auto Pack(int64_t scr, int32_t rate) {
  return [=](CPSSpecific& w, uint8_t* out) {
    w.headerRate = rate;
    return w.PackHeader(out, scr);
  };
}

// The high byte of id becomes the stream id in the header; for 0xBD80 and 0xBDA0 the low byte
// decides how far the header is stuffed. A stamp of -1 means absent, and size and scale both 0
// leave the P-STD field out. PES_packet_length stays 00 00 in every expected row, because the
// payload size is not known at this point.
auto Pes(uint16_t id, uint16_t size, uint16_t scale, int64_t pts, int64_t dts, bool original = false) {
  return [=](CPSSpecific& w, uint8_t* out) {
    w.Original = original ? -1 : 0;
    return w.PesHeader(out, id, size, scale, pts, dts);
  };
}

// The rate field is the rate between two marker bits: 25651 * 2 + 1 = 0xC867 behind 0x80. Bounds
// of 2 and 2 give 0x08 (audio, shifted left by 2) and a low 5-bit video value of 2. With priv set,
// two more 3-byte stream entries follow and the length grows from 0x0C to 0x12.
auto Sys(int32_t rate, int video, int audio, bool priv) {
  return [=](CPSSpecific& w, uint8_t* out) {
    w.headerRate = rate;
    return w.SystemHeader(out, video, audio, priv);
  };
}

// A padding packet needs its 6-byte prefix plus at least one byte, so 6 is the longest run written
// as bare 0xFF bytes and 7 the shortest real packet.
auto Pad(int n) {
  return [=](CPSSpecific& w, uint8_t* out) { return w.Padding(out, n); };
}

constexpr int64_t kPts = 123456789;
constexpr int64_t kDts = 123453786;
// Splits into base 4115226300 and extension 123 (4115226300 * 300 + 123), so the top bits of the
// base and the extension field are both nonzero. The MPEG-1 layout has no place for the extension
// and drops it.
constexpr int64_t kOddScr = 1234567890123;  // base above 2^32, extension 123

// Stuffing that brings the bare 9-byte MPEG-2 header up to 18 bytes.
const Bytes kFF9(9, 0xFF);

// In the first MPEG-2 PES row the header data length 0x0D is 5 bytes of PTS, 5 of DTS and 3 for
// the P-STD extension; its last two bytes are 0x6000 | 112 = 60 70, where 0x2000 selects the
// 1024-byte scale. The clamped row stores 8191 in place of 9000. In MPEG-1 a DTS equal to the PTS
// is not written either, but the header is still stuffed to 18 bytes, while a missing DTS gives
// 17.
INSTANTIATE_TEST_SUITE_P(
    Writers, LayoutTest,
    ::testing::Values(
        TLayoutCase{"Mpeg2PackAtZero", true, Pack(0, 25200),
                    {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8}},
        TLayoutCase{"Mpeg1PackAtZero", false, Pack(0, 25200),
                    {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0xC4, 0xE1}},
        TLayoutCase{"Mpeg2PackWrapsLikeZero", true, Pack(kScrWrap, 25200),
                    {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8}},
        TLayoutCase{"Mpeg1PackWrapsLikeZero", false, Pack(kScrWrap, 25200),
                    {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0xC4, 0xE1}},
        TLayoutCase{"Mpeg2PackHighBitsAndExtension", true, Pack(kOddScr, 25651),
                    {0x00, 0x00, 0x01, 0xBA, 0x5F, 0x54, 0x96, 0xF5, 0xE4, 0xF7, 0x01, 0x90, 0xCF, 0xF8}},
        TLayoutCase{"Mpeg1PackHighBits", false, Pack(kOddScr, 25651),
                    {0x00, 0x00, 0x01, 0xBA, 0x27, 0xD5, 0x25, 0xBD, 0x79, 0x80, 0xC8, 0x67}},
        // MPEG-2 video header with PTS, DTS and P-STD field, original_or_copy set.
        TLayoutCase{"Mpeg2PesPtsDtsPstd", true, Pes(0xE000, 112, 1024, kPts, kDts, true),
                    {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x81, 0xC1, 0x0D, 0x31, 0x1D, 0x6F, 0x9A, 0x2B, 0x11,
                     0x1D, 0x6F, 0x82, 0xB5, 0x1E, 0x60, 0x70}},
        TLayoutCase{"Mpeg2PesDtsEqualPtsIsPtsOnly", true, Pes(0xE000, 0, 0, kPts, kPts),
                    {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x1D, 0x6F, 0x9A, 0x2B}},
        TLayoutCase{"Mpeg2PesNoStamps", true, Pes(0xE000, 0, 0, -1, -1),
                    {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00}},
        TLayoutCase{"Mpeg2PesPrivateStuffedTo18", true, Pes(0xBD80, 0, 0, -1, -1),
                    [] {
                      Bytes b{0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x00, 0x09};
                      b.insert(b.end(), kFF9.begin(), kFF9.end());
                      return b;
                    }()},
        TLayoutCase{"Mpeg2PesLpcmStuffedTo19", true, Pes(0xBDA0, 0, 0, -1, -1),
                    [] {
                      // One stuffing byte more than the other private stream: a data length of
                      // 0x0A makes 9 + 10 = 19 bytes.
                      Bytes b{0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x80, 0x00, 0x0A};
                      b.insert(b.end(), kFF9.begin(), kFF9.end());
                      b.push_back(0xFF);
                      return b;
                    }()},
        TLayoutCase{"Mpeg2PesPstdSizeClampedTo13Bits", true, Pes(0xE000, 9000, 1024, -1, -1),
                    {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x01, 0x03, 0x1E, 0x7F, 0xFF}},
        TLayoutCase{"Mpeg1PesPtsOnly17", false, Pes(0xC000, 32, 128, kPts, -1),
                    {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x20, 0x21, 0x1D, 0x6F,
                     0x9A, 0x2B}},
        TLayoutCase{"Mpeg1PesDtsEqualPts18", false, Pes(0xC000, 0, 0, kPts, kPts),
                    {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x21, 0x1D,
                     0x6F, 0x9A, 0x2B}},
        TLayoutCase{"Mpeg1PesPtsDts18", false, Pes(0xE000, 46, 1024, kPts, kDts),
                    {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x60, 0x2E, 0x31, 0x1D, 0x6F, 0x9A, 0x2B, 0x11, 0x1D,
                     0x6F, 0x82, 0xB5}},
        TLayoutCase{"Mpeg1PesNoStamps18", false, Pes(0xE000, 46, 1024, -1, -1),
                    {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                     0x60, 0x2E, 0x0F}},
        TLayoutCase{"Mpeg2SystemHeader", true, Sys(25651, 2, 2, false),
                    {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC8, 0x67, 0x08, 0x22, 0x7F, 0xB9, 0xE0, 0xE8,
                     0xB8, 0xC0, 0x20}},
        TLayoutCase{"Mpeg1SystemHeaderWithPrivate", false, Sys(25651, 2, 2, true),
                    {0x00, 0x00, 0x01, 0xBB, 0x00, 0x12, 0x80, 0xC8, 0x67, 0x08, 0xE2, 0xFF, 0xB9, 0xE0, 0xE8,
                     0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02}},
        // Bounds too large for their 5- and 6-bit fields are clamped, not spilled into flags.
        TLayoutCase{"Mpeg2SystemHeaderBoundsClamped", true, Sys(25651, 40, 70, false),
                    {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC8, 0x67, 0xFC, 0x3F, 0x7F, 0xB9, 0xE0, 0xE8,
                     0xB8, 0xC0, 0x20}},
        TLayoutCase{"Padding6IsPlainStuffing", true, Pad(6), Bytes(6, 0xFF)},
        TLayoutCase{"Mpeg1Padding6IsPlainStuffing", false, Pad(6), Bytes(6, 0xFF)},
        TLayoutCase{"Mpeg2Padding7", true, Pad(7), {0x00, 0x00, 0x01, 0xBE, 0x00, 0x01, 0xFF}},
        TLayoutCase{"Mpeg1Padding7", false, Pad(7), {0x00, 0x00, 0x01, 0xBE, 0x00, 0x01, 0x0F}},
        TLayoutCase{"Mpeg2Padding10", true, Pad(10), {0x00, 0x00, 0x01, 0xBE, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return info.param.name; });

// A padding run longer than one packet's 16-bit length becomes several packets that exactly
// cover it, none shorter than a packet prefix plus one byte.
TEST(PaddingTest, LongRunIsSplitIntoValidPackets) {
  CMpeg2PS w;
  // The sizes sit around the limits. 65541 is the largest single packet, 6 + 65535. After a full
  // packet, 65542 would leave 1 byte and 65547 would leave 6, both too short for another packet,
  // so the split has to be moved; 65548 leaves exactly the minimum of 7.
  for (int n : {65541, 65542, 65547, 65548, 140000}) {
    std::vector<uint8_t> buf(static_cast<size_t>(n), 0xAA);
    ASSERT_EQ(w.Padding(buf.data(), n), n);
    size_t pos = 0;
    int packets = 0;
    // Walks the run packet by packet using the length fields, so a wrong length makes the next
    // start code check or the final position fail.
    while (pos < buf.size()) {
      ASSERT_LE(pos + 6, buf.size()) << n;
      ASSERT_EQ(buf[pos + 3], 0xBE) << n << " at " << pos;
      const size_t len = size_t{buf[pos + 4]} << 8 | buf[pos + 5];
      ASSERT_GE(len, 1u);
      for (size_t i = pos + 6; i < pos + 6 + len; ++i) ASSERT_EQ(buf[i], 0xFF);
      pos += 6 + len;
      ++packets;
    }
    EXPECT_EQ(pos, buf.size()) << n;
    // Splitting is required above 65541 bytes and forbidden at that size.
    EXPECT_EQ(packets > 1, n > 65541) << n;
  }
}

// Stuffing a finished header: MPEG-2 grows PES_header_data_length at the end of the header,
// MPEG-1 puts leading 0xFF bytes right after PES_packet_length.
TEST(HeaderStuffingTest, BothForms) {
  {
    CMpeg2PS w;
    uint8_t h[kHeaderBufferSize];
    int n = w.PesHeader(h, 0xE000, 0, 0, kPts, -1);
    ASSERT_EQ(n, 14);
    // Works in place and returns the new header length, so the array needs room for the added
    // bytes. The data length byte goes from 5 to 8 here, while PES_packet_length stays 0.
    n = w.StuffPesHeader(h, n, 3);
    EXPECT_EQ(Bytes(h, h + n), (Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x08, 0x21, 0x1D, 0x6F, 0x9A,
                                      0x2B, 0xFF, 0xFF, 0xFF}));
  }
  {
    CMpeg1PS w;
    uint8_t h[kHeaderBufferSize];
    int n = w.PesHeader(h, 0xC000, 32, 128, kPts, -1);
    ASSERT_EQ(n, 17);
    // This header has no inner length byte to grow; the P-STD field and the PTS move back by two
    // bytes instead.
    n = w.StuffPesHeader(h, n, 2);
    EXPECT_EQ(Bytes(h, h + n), (Bytes{0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x40,
                                      0x20, 0x21, 0x1D, 0x6F, 0x9A, 0x2B}));
  }
}

// Inputs and expected results of one SetRate call. muxRate and headerRate count units of 50 bytes
// per second, and a muxRate of 0 lets bytesPerSecond decide.
struct TRateCase {
  std::string name;
  bool mpeg2;
  int32_t sectorSize;
  int32_t muxRate;
  int32_t bytesPerSecond;
  int32_t headerRate;
  // Pack duration on the 27 MHz clock, from a whole number of packs per second.
  int64_t ticksPerPack;
};

void PrintTo(const TRateCase& c, std::ostream* os) { *os << c.name; }

class SetRateTest : public ::testing::TestWithParam<TRateCase> {};

TEST_P(SetRateTest, Figures) {
  const TRateCase& c = GetParam();
  std::unique_ptr<CPSSpecific> w;
  if (c.mpeg2) {
    w = std::make_unique<CMpeg2PS>();
  } else {
    w = std::make_unique<CMpeg1PS>();
  }
  // Both fields must be set before SetRate, which derives its figures from them.
  w->SectorSize = c.sectorSize;
  w->MuxRate = c.muxRate;
  EXPECT_EQ(w->SetRate(c.bytesPerSecond), c.ticksPerPack);
  EXPECT_EQ(w->ticksPerPack, c.ticksPerPack);
  EXPECT_EQ(w->headerRate, c.headerRate);
}

// The durations follow from headerRate with both divisions rounded down: 25200 * 50 / 2048 gives
// 615 packs per second, and 27000000 / 615 gives 43902. In the one-pack row 41 is the smallest
// rate that covers a sector, as 41 * 50 = 2050 while 40 * 50 = 2000 falls short of 2048. A nonzero
// muxRate overrides the measured rate, so 600000 has no effect beside 25200.
INSTANTIATE_TEST_SUITE_P(
    Writers, SetRateTest,
    ::testing::Values(TRateCase{"Mpeg2LowRateRaised", true, 2048, 0, 600000, 25651, 43130},
                      TRateCase{"Mpeg2FixedMuxRate", true, 2048, 25200, 600000, 25200, 43902},
                      TRateCase{"Mpeg2AboveThresholdJumps", true, 2048, 0, 1500001, 91611, 12075},
                      TRateCase{"Mpeg2AtThresholdKept", true, 2048, 0, 1500000, 30537, 36241},
                      TRateCase{"Mpeg2Sector2324", true, 2324, 0, 600000, 25597, 49090},
                      TRateCase{"Mpeg1LowRateRaised", false, 2324, 0, 600000, 25530, 49180},
                      TRateCase{"Mpeg1HighRateNotCapped", false, 2324, 0, 3000000, 60785, 20657},
                      // A fixed rate below one pack per second is raised to exactly one pack per
                      // second instead of dividing by zero.
                      TRateCase{"TinyMuxRateGivesOnePackPerSecond", true, 2048, 1, 600000, 41, 27000000},
                      TRateCase{"NegativeMuxRateGivesOnePackPerSecond", false, 2324, -5, 600000, 47, 27000000},
                      // A rate beyond the 22-bit field is clamped to what fits.
                      TRateCase{"MuxRateClampedTo22Bits", true, 2048, 0x7FFFFFFF, 0, 0x3FFFFF, 263}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qelps
