/*
 * Feeds built MPEG-1 and MPEG-2 video samples to the parser and checks the format, unit
 * boundaries, timestamps and flags that come out. A test feeds samples in decoding order to a
 * parser tied to a fake host, drains the finished units, and compares them with times worked out
 * by hand in 90 kHz ticks. The host lends the parser its settings and a time base shared between
 * streams, so tests preset that base to play another stream or read it back afterwards. The order
 * of samples matters: a sequence header gives the format, a group header then lets units through,
 * and the clock runs on from sample to sample.
 */
#include "esparse/CMPEG12Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <sstream>
#include <string>

#include "Mpeg12Builder.h"
#include "ParserTestSupport.h"
#include "esparse/ParserFactory.h"

namespace qelps::test {
namespace {

constexpr int64_t kDelay500 = 45000;  // 500 ms start delay in 90 kHz ticks
// One PAL frame in 90 kHz ticks: 90000 / 25 = 3600. A double, because the parser reports its frame
// period as one and the tests compare the two exactly.
constexpr double kPal = 3600.0;

// The timing fields of a delivered frame as plain values. A pts or dts of -1 means the unit
// carries no stamp; decodeTime is separate and can still hold a clock value when both stamps are
// suppressed.
struct Unit {
  int type;
  int tr;
  int64_t pts;
  int64_t dts;
  int64_t decodeTime;
  bool randomAccess;
};

// Copies the values out, so a test can pass the temporary result of Drain and let the frames go.
// Tests that also need durationFactor, which is not copied, must keep the frames themselves.
std::vector<Unit> Summaries(const std::vector<std::unique_ptr<CFrame>>& frames) {
  std::vector<Unit> out;
  for (const auto& f : frames) {
    out.push_back({f->type, f->temporalReference, f->pts, f->dts, f->decodeTime, f->randomAccess});
  }
  return out;
}

// Two groups in decoding order: I2 B0 B1 P5 B3 B4 | I2 B0 B1 (open groups, PAL).
std::vector<Bytes> TwoGroups() {
  // Tests address this list by index: 0 is the I2 that carries the sequence header, 1 and 2 are B0
  // and B1, 3 is P5, and 6 is the I2 that opens the second group. The first group shows six
  // pictures (0 to 5), so the second starts 6 * 3600 = 21600 ticks later.
  return {StreamStart(2),      PictureSample(0, 3), PictureSample(1, 3),
          PictureSample(5, 2), PictureSample(3, 3), PictureSample(4, 3),
          PictureSample(2, 1, true), PictureSample(0, 3), PictureSample(1, 3)};
}

// ---- format -----------------------------------------------------------------------------

struct RateCase {
  uint32_t code;
  double period;
};

class FrameRateCodes : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRateCodes, GiveExactFramePeriods) {
  FakeHost host;
  CMPEG12Parser parser(host);
  SequenceParams seq;
  seq.frameRateCode = GetParam().code;
  Feed(parser, StreamStart(0, seq));
  ASSERT_NE(parser.NextFrame(), nullptr);
  EXPECT_EQ(parser.FramePeriod(), GetParam().period);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, FrameRateCodes,
                         ::testing::Values(RateCase{1, 3753.7499999999995}, RateCase{2, 3750},
                                           RateCase{3, 3600}, RateCase{4, 3003},
                                           RateCase{5, 3000}, RateCase{6, 1800},
                                           RateCase{7, 1501.4999999999998},
                                           RateCase{8, 1500}));

// Compares bit patterns because the difference is one unit in the last place: the table entry for
// code 4 ends in 29, the rate the parser uses ends in 28, and with that rate the period is exactly
// 3003. The entry for code 7 is exactly twice that of code 4 (same significand, exponent one
// higher) and is left as it is.
TEST(CMPEG12Parser, NtscRateIsMadeExactButCode7KeepsItsTableValue) {
  EXPECT_EQ(std::bit_cast<uint64_t>(CMPEG12Parser::FrameRateOfCode(4)), 0x403DF853E2556B29u);
  EXPECT_EQ(std::bit_cast<uint64_t>(CMPEG12Parser::FrameRateOfCode(7)), 0x404DF853E2556B29u);
  FakeHost host;
  CMPEG12Parser parser(host);
  SequenceParams seq;
  seq.frameRateCode = 4;
  Feed(parser, StreamStart(0, seq));
  ASSERT_NE(parser.NextFrame(), nullptr);
  EXPECT_EQ(std::bit_cast<uint64_t>(parser.FrameRate()), 0x403DF853E2556B28u);
}

struct FormatCase {
  const char* name;
  SequenceParams seq;
  int32_t width, height, bitRate, version;
  EPstdDefault pstd;
  double period;
};

class SequenceFormats : public ::testing::TestWithParam<FormatCase> {};

// The format becomes known while the first unit is fetched, so NextFrame has to come before the
// getters. The single P-STD entry shows that the host is told the stream kind once, chosen by
// whether the sequence extension was present.
TEST_P(SequenceFormats, AreReadFromTheFirstSequenceHeader) {
  const FormatCase& c = GetParam();
  FakeHost host;
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0, c.seq));
  ASSERT_NE(parser.NextFrame(), nullptr);
  EXPECT_EQ(parser.Width(), c.width);
  EXPECT_EQ(parser.Height(), c.height);
  EXPECT_EQ(parser.BitRate(), c.bitRate);
  EXPECT_EQ(parser.Version(), c.version);
  EXPECT_EQ(parser.AspectCode(), 2);
  EXPECT_EQ(parser.FramePeriod(), c.period);
  ASSERT_EQ(host.pstdEntries.size(), 1u);
  EXPECT_EQ(host.pstdEntries[0], c.pstd);
}

// Leaves the frame rate code at its default, which is why the cases below expect the PAL period
// unless they set the frame rate extension.
SequenceParams Seq(uint32_t w, uint32_t h, uint32_t rate, bool ext, uint32_t rateExt = 0,
                   uint32_t frN = 0, uint32_t frD = 0) {
  SequenceParams s;
  s.width = w;
  s.height = h;
  s.bitRateValue = rate;
  s.extension = ext;
  s.bitRateExtension = rateExt;
  s.frameRateExtensionN = frN;
  s.frameRateExtensionD = frD;
  return s;
}

// Bit rates are coded in units of 400 bit/s: 15000 gives 6000000, and 0x3FFFF is multiplied like
// any other value, giving 104857200. Results are held between 32000 and 150000000: 10 * 400 = 4000
// is raised, while an extension of 1 adds 1 << 18, making 524287 * 400 = 209714800, which is
// lowered. Frame rate extension N = 1, D = 0 scales the rate by (1 + 1) / (0 + 1), so 25 becomes
// 50 frames a second and the period 1800.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequenceFormats,
    ::testing::Values(
        FormatCase{"Mpeg2Pal", Seq(720, 576, 15000, true), 720, 576, 6000000, 2,
                   EPstdDefault::Mpeg2Video, kPal},
        FormatCase{"Mpeg1Sif", Seq(352, 288, 2875, false), 352, 288, 1150000, 1,
                   EPstdDefault::Mpeg1Video, kPal},
        FormatCase{"SizeRoundedDown", Seq(720, 578, 15000, true), 720, 576, 6000000, 2,
                   EPstdDefault::Mpeg2Video, kPal},
        FormatCase{"VariableRateMarker", Seq(352, 288, 0x3FFFF, false), 352, 288, 104857200, 1,
                   EPstdDefault::Mpeg1Video, kPal},
        FormatCase{"RateClampedUp", Seq(352, 288, 10, false), 352, 288, 32000, 1,
                   EPstdDefault::Mpeg1Video, kPal},
        FormatCase{"RateExtensionClampedDown", Seq(1920, 1088, 0x3FFFF, true, 1), 1920, 1088,
                   150000000, 2, EPstdDefault::Mpeg2Video, kPal},
        FormatCase{"FrameRateExtension", Seq(720, 576, 15000, true, 0, 1, 0), 720, 576,
                   6000000, 2, EPstdDefault::Mpeg2Video, 1800}),
    [](const auto& info) { return std::string(info.param.name); });

// The extension supplies the bits above the header's ten, so 1 counts as 1024. Together that is
// 1136 units of 2048 bytes, or 2326528 bytes.
TEST(CMPEG12Parser, VbvBufferSizeComesFromHeaderAndExtension) {
  FakeHost host;
  CMPEG12Parser parser(host);
  SequenceParams seq;
  seq.vbvBufferSize = 112;
  seq.vbvBufferSizeExtension = 1;
  Feed(parser, StreamStart(0, seq));
  ASSERT_NE(parser.NextFrame(), nullptr);
  EXPECT_EQ(parser.VbvBufferBytes(), (112 + 1024) * 2048);
}

// The second header differs in size, rate and frame rate code, yet its sample is still delivered
// as a unit. The format stays as first read, and the host gets no second P-STD entry.
TEST(CMPEG12Parser, LaterSequenceHeadersDoNotChangeTheFormat) {
  FakeHost host;
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  SequenceParams other = Seq(352, 288, 2875, true);
  other.frameRateCode = 6;
  Feed(parser, StreamStart(0, other));
  EXPECT_EQ(Drain(parser).size(), 2u);
  EXPECT_EQ(parser.Width(), 720);
  EXPECT_EQ(parser.FramePeriod(), kPal);
  EXPECT_EQ(host.pstdEntries.size(), 1u);
}

// Codes outside 1 to 8 give no frame period, so the header is not accepted and its sample is
// dropped together with its pending stamp. The parser goes on looking, and the next header with a
// valid code sets the format.
TEST(CMPEG12Parser, ForbiddenFrameRateCodeIsNotAFormat) {
  FakeHost host;
  CMPEG12Parser parser(host);
  for (uint32_t code : {0u, 9u, 15u}) {
    SequenceParams seq;
    seq.frameRateCode = code;
    Feed(parser, StreamStart(0, seq));
  }
  EXPECT_EQ(parser.NextFrame(), nullptr);
  EXPECT_FALSE(parser.FormatKnown());
  EXPECT_EQ(parser.PendingStamps(), 0);  // such samples are dropped
  Feed(parser, StreamStart(0));          // a usable header later is taken
  auto unit = parser.NextFrame();
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(parser.FramePeriod(), kPal);
}

// ---- timing -----------------------------------------------------------------------------

TEST(CMPEG12Parser, DecodeOrderGroupsGetDisplayOrderPtsAndSteadyDts) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  EXPECT_EQ(parser.StartDelay(), kDelay500);
  for (const Bytes& s : TwoGroups()) Feed(parser, s);
  const auto units = Summaries(Drain(parser));
  const std::vector<Unit> expected = {
      {1, 2, 52200, 41400, 41400, true},  {3, 0, 45000, 45000, 45000, false},
      {3, 1, 48600, 48600, 48600, false}, {2, 5, 63000, 52200, 52200, false},
      {3, 3, 55800, 55800, 55800, false}, {3, 4, 59400, 59400, 59400, false},
      {1, 2, 73800, 63000, 63000, true},  {3, 0, 66600, 66600, 66600, false},
      {3, 1, 70200, 70200, 70200, false}};
  ASSERT_EQ(units.size(), expected.size());
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(units[i].type, expected[i].type);
    EXPECT_EQ(units[i].tr, expected[i].tr);
    EXPECT_EQ(units[i].pts, expected[i].pts);
    EXPECT_EQ(units[i].dts, expected[i].dts);
    EXPECT_EQ(units[i].decodeTime, expected[i].decodeTime);
    EXPECT_EQ(units[i].randomAccess, expected[i].randomAccess);
  }
  EXPECT_FALSE(host.timeBase.set);  // no stamps seen
}

// Milliseconds count 90 ticks each. The pack part is in 27 MHz ticks and is divided by 300: 43130
// * 30 / 300 = 4313, and 364 * 90 = 32760, together 37073. With ticksPerPack at 0 the number of
// sectors has no effect.
TEST(CMPEG12Parser, StartDelayCountsPacksAndMilliseconds) {
  EXPECT_EQ(ComputeStartDelay(0, 0, 360), 32400);
  EXPECT_EQ(ComputeStartDelay(43130, 30, 364), 37073);
  EXPECT_EQ(ComputeStartDelay(0, 30, 180), 16200);
  FakeHost host = HostWithDelay(364);
  host.settings.ticksPerPack = 43130;
  host.settings.sectorsDelay = 30;
  host.settings.audioDelay = 0;
  CMPEG12Parser parser(host);
  EXPECT_EQ(parser.StartDelay(), 37073);
}

TEST(CMPEG12Parser, FirstSampleWithoutGroupIsDroppedButCounted) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  SampleParams noGop;
  noGop.sequence = true;
  Feed(parser, MakeSample(noGop));   // sequence header straight into a picture
  Feed(parser, PictureSample(0, 1, true));
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0].randomAccess);
  EXPECT_EQ(units[0].pts, kDelay500 + 3600);  // one frame period for the dropped sample
  EXPECT_EQ(units[0].dts, kDelay500);
}

// Resync waits for a group header but keeps the format and the clock. One delivered and two
// dropped samples make three periods, so the new group's first picture presents at 45000 + 10800,
// with its dts one period earlier.
TEST(CMPEG12Parser, ResyncDropsSamplesUntilTheNextGroupAndKeepsTheClock) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  ASSERT_EQ(Drain(parser).size(), 1u);
  parser.Resync();
  EXPECT_FALSE(parser.Synced());
  Feed(parser, PictureSample(3, 2));
  Feed(parser, PictureSample(1, 3));
  EXPECT_EQ(parser.NextFrame(), nullptr);
  EXPECT_EQ(parser.PendingStamps(), 0);
  Feed(parser, PictureSample(0, 1, true));
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0].randomAccess);
  EXPECT_EQ(units[0].pts, kDelay500 + 3 * 3600);  // the delivered unit and two dropped ones
  EXPECT_EQ(units[0].dts, kDelay500 + 2 * 3600);
  EXPECT_TRUE(parser.Synced());
}

// A shift applies to the pictures that follow, both pts and dts, without touching the running
// time. P3 gets 45000 - 1000 + 10800 = 54800 and decodes at the shifted pts of I0, 44000. The
// group offset absorbs the shift, so the next group, two pictures later, starts at 44000 + 7200 =
// 51200.
TEST(CMPEG12Parser, AlignmentShiftMovesTheGroupClock) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  ASSERT_EQ(Drain(parser).size(), 1u);
  parser.AddAlignmentShift(-1000);
  EXPECT_EQ(parser.TimeShift(), -1000);
  EXPECT_EQ(parser.GopOffset(), -1000.0);
  EXPECT_EQ(parser.RunningTime(), 3600.0);
  Feed(parser, PictureSample(3, 2));
  Feed(parser, PictureSample(0, 1, true));  // the shift survives the fold into the next group
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].pts, kDelay500 - 1000 + 3 * 3600);
  EXPECT_EQ(units[0].dts, kDelay500 - 1000);
  EXPECT_EQ(units[1].pts, kDelay500 - 1000 + 2 * 3600);
}

// Unlike a sample dropped for want of a group, samples that come before the format is known cannot
// be given a length, so they leave the clock alone and the first unit presents exactly at the
// start delay.
TEST(CMPEG12Parser, SamplesBeforeTheFirstSequenceHeaderAdvanceNothing) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  Feed(parser, PictureSample(0, 1, true));  // GOP and picture, but no format yet
  Feed(parser, Bytes(300, 0xAB));           // garbage
  Feed(parser, StreamStart(0));
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].pts, kDelay500);
  EXPECT_EQ(parser.PendingStamps(), 0);
}

// The zeros followed by 01 47 form a slice start code, so the search for the sequence header has
// to go past it. The unit is the whole sample, leading bytes included, not the part from the
// header on.
TEST(CMPEG12Parser, GarbageBeforeTheSequenceHeaderInsideTheFirstSampleIsKept) {
  FakeHost host;
  CMPEG12Parser parser(host);
  Bytes sample(37, 0x00);  // zeros and a slice code: start code look-alikes
  sample.push_back(0x01);
  sample.push_back(0x47);
  const Bytes start = StreamStart(0);
  sample.insert(sample.end(), start.begin(), start.end());
  Feed(parser, sample);
  auto unit = parser.NextFrame();
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->type, 1);
  EXPECT_EQ(FrameBytes(*unit), sample);
  EXPECT_EQ(parser.BytesDelivered(), static_cast<int64_t>(sample.size()));
}

// The base is chosen so that the stamped picture lands where the clock already puts it: the I2
// stamp of 907200 less its clock time of 52200 gives 855000, which is the origin less the start
// delay. B0, stamped 900000, then agrees at 45000.
TEST(CMPEG12Parser, FirstIPictureStampFixesTheSharedTimeBase) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  const auto groups = TwoGroups();
  const int64_t origin = 900000;  // absolute input time of the first displayed picture
  Feed(parser, groups[0], origin + 7200);      // I2
  Feed(parser, groups[1], origin);             // B0
  for (size_t i = 2; i < groups.size(); ++i) Feed(parser, groups[i]);
  const auto units = Summaries(Drain(parser));
  ASSERT_TRUE(host.timeBase.set);
  EXPECT_EQ(host.timeBase.value, origin - kDelay500);
  ASSERT_EQ(units.size(), 9u);
  EXPECT_EQ(units[0].pts, 52200);
  EXPECT_EQ(units[1].pts, 45000);
  EXPECT_FALSE(parser.NegativeStamp());
}

TEST(CMPEG12Parser, StampOnANonIPictureDoesNotFixTheTimeBase) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  const auto groups = TwoGroups();
  Feed(parser, groups[0]);
  Feed(parser, groups[1], 123456);
  Drain(parser);
  EXPECT_FALSE(host.timeBase.set);
}

// The stamp is 109800 relative to the base where the clock expected 73800, so the group offset
// moves by the 36000 difference, from 21600 to 57600. Later pictures of the group carry no stamps
// and follow the moved offset.
TEST(CMPEG12Parser, DifferingStampReanchorsTheGroup) {
  FakeHost host = HostWithDelay(500);
  host.timeBase = {true, 1000000};
  CMPEG12Parser parser(host);
  const auto groups = TwoGroups();
  for (size_t i = 0; i < 6; ++i) Feed(parser, groups[i]);
  // The second group's I2 arrives 10 frames later than the clock expects.
  Feed(parser, groups[6], 1000000 + 73800 + 36000, 1000000 + 1);
  Feed(parser, groups[7]);
  Feed(parser, groups[8]);
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 9u);
  EXPECT_EQ(units[6].pts, 73800 + 36000);
  EXPECT_EQ(units[6].dts, 63000 + 36000);  // the stamp's own dts is not used
  EXPECT_EQ(units[7].pts, 66600 + 36000);
  EXPECT_EQ(units[8].dts, 70200 + 36000);
  EXPECT_EQ(parser.GopOffset(), 21600.0 + 36000.0);
}

// Relative to the base the first stamp is -90000, which cannot be written, so pts and dts are
// withheld while decodeTime keeps the clock's own value. The state lasts over unstamped pictures:
// B0 has no stamp and stays at -1. The stamp on B1 is 48600 after the base, which ends it.
TEST(CMPEG12Parser, StampBeforeTheTimeBaseSuppressesStampsButKeepsDecodeTimes) {
  FakeHost host = HostWithDelay(500);
  host.timeBase = {true, 1000000};  // set by another stream
  CMPEG12Parser parser(host);
  const auto groups = TwoGroups();
  Feed(parser, groups[0], 1000000 - 90000);  // rebases below zero
  Feed(parser, groups[1]);
  Feed(parser, groups[2], 1000000 + 48600);  // back on the time line
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].pts, -1);
  EXPECT_EQ(units[0].dts, -1);
  EXPECT_EQ(units[0].decodeTime, 41400);
  EXPECT_EQ(units[1].pts, -1);               // still negative: no stamp of its own
  EXPECT_EQ(units[1].decodeTime, 45000);
  EXPECT_EQ(units[2].pts, 48600);
  EXPECT_FALSE(parser.NegativeStamp());
}

struct ModeCase {
  int32_t mode;
  bool i, p, b;  // which picture types keep their stamps
};

class TimestampModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TimestampModes, DecideWhichUnitsKeepStamps) {
  const ModeCase& c = GetParam();
  FakeHost host = HostWithDelay(500, c.mode);
  CMPEG12Parser parser(host);
  EXPECT_EQ(parser.TimestampsMode(), c.mode);
  const auto groups = TwoGroups();
  for (size_t i = 0; i < 4; ++i) Feed(parser, groups[i]);  // I B B P
  Feed(parser, Bytes(64, 0x77));                           // no picture: type 4
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 5u);
  const bool keep[] = {c.i, c.b, c.b, c.p};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(units[i].pts != -1, keep[i]);
    EXPECT_EQ(units[i].dts != -1, keep[i]);
    EXPECT_NE(units[i].decodeTime, -1);
  }
  EXPECT_EQ(units[4].type, kUnitTypeNoPicture);
  EXPECT_EQ(units[4].pts, -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, TimestampModes,
                         ::testing::Values(ModeCase{0, true, true, true},
                                           ModeCase{1, true, true, false},
                                           ModeCase{2, true, false, false},
                                           ModeCase{7, true, true, false}));

// Neither sample yields a usable picture: one holds just user data, the other a picture start code
// with too few bytes for its header. Both are still delivered, without any times, and each uses up
// one frame period, so P3 decodes at 45000 + 7200 instead of 45000.
TEST(CMPEG12Parser, SampleWithoutPictureBecomesUntimedUnitAndClockMoves) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  Bytes noPicture = {0x00, 0x00, 0x01, 0xB2, 'u', 's', 'e', 'r'};
  Feed(parser, noPicture);
  Feed(parser, Bytes{0x00, 0x00, 0x01, 0x00, 0x05});  // picture start code, header cut short
  Feed(parser, PictureSample(3, 2));
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 4u);
  for (int i : {1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(units[i].type, kUnitTypeNoPicture);
    EXPECT_EQ(units[i].pts, -1);
    EXPECT_EQ(units[i].dts, -1);
    EXPECT_EQ(units[i].decodeTime, -1);
  }
  EXPECT_EQ(units[3].dts, kDelay500 + 2 * 3600);  // two periods for the two untimed units
}

// Each picture lasts the fields (or, in a progressive sequence, the frames) it displays; the
// next picture's PTS, its DTS and the group clock all follow.
TEST(CMPEG12Parser, PicturesAreTimedByWhatTheyDisplay) {
  struct TCase {
    bool progressiveSequence, topFieldFirst, repeatFirstField;
    double factor;
  };
  // In an interlaced sequence repeat_first_field adds one field, so 3 fields make 1.5 frames
  // whichever field comes first. In a progressive sequence it repeats whole frames: two in all, or
  // three when top_field_first is also set.
  for (const TCase c : {TCase{false, true, false, 1.0}, TCase{false, true, true, 1.5}, TCase{false, false, true, 1.5},
                        TCase{true, false, true, 2.0}, TCase{true, true, true, 3.0}}) {
    SCOPED_TRACE(std::to_string(c.factor));
    FakeHost host;
    CMPEG12Parser parser(host);
    SequenceParams seq;
    seq.progressive = c.progressiveSequence;
    seq.frameRateCode = 4;  // 3003 ticks a frame
    SampleParams first;
    first.sequence = first.gop = true;
    first.seq = seq;
    first.picture = {0, 1, true, 3, c.topFieldFirst, c.repeatFirstField, 40};
    Feed(parser, MakeSample(first));
    Feed(parser, PictureSample(1, 2));
    Feed(parser, PictureSample(2, 2));
    Feed(parser, PictureSample(0, 1, true));  // the next group starts when these end
    const auto units = Summaries(Drain(parser));
    ASSERT_EQ(units.size(), 4u);
    // Truncated to whole ticks: 3003 * 1.5 = 4504.5 becomes 4504. The fraction must not be lost
    // from one picture to the next in a way that shifts the following steps, which are checked as
    // exactly 3003.
    const int64_t stretched = int64_t(3003 * c.factor);
    EXPECT_EQ(units[1].pts - units[0].pts, stretched);
    EXPECT_EQ(units[1].dts, units[0].pts);
    EXPECT_EQ(units[2].pts - units[1].pts, 3003);
    EXPECT_EQ(units[3].pts - units[0].pts, stretched + 2 * 3003);
  }
}

// 3:2 pulldown with B pictures: a reference picture comes before the B pictures shown
// ahead of it, whose fields it cannot know yet; once the cadence is under way every picture
// is timed exactly (display positions alternate three and two fields).
TEST(CMPEG12Parser, PulldownWithBPicturesTimedByTheCadence) {
  FakeHost host;
  CMPEG12Parser parser(host);
  SequenceParams seq;
  seq.frameRateCode = 4;
  // Two groups in decoding order: I0 P3 B1 B2 P6 B4 B5 (display positions 0 to 6 each).
  const int order[] = {0, 3, 1, 2, 6, 4, 5};
  // Even display positions repeat a field and odd ones do not, giving the 3, 2, 3, 2 cadence. The
  // sequence header goes out once, with the very first picture, and each group's I0 carries the
  // group header.
  for (int g = 0; g < 2; ++g) {
    for (int tr : order) {
      SampleParams p;
      p.sequence = g == 0 && tr == 0;
      p.gop = tr == 0;
      p.seq = seq;
      p.picture = {tr, tr == 0 ? 1 : tr % 3 == 0 ? 2 : 3, true, 3, true, tr % 2 == 0, 40};
      Feed(parser, MakeSample(p));
    }
  }
  Feed(parser, StreamStart(0, seq));  // ends the second group
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 15u);
  // Fields before each display position: 3 for even positions, 2 for odd ones.
  auto fieldsBefore = [](int pos) { return (pos / 2) * 5 + (pos % 2) * 3; };
  // Seven pictures show 3 * 5 + 3 = 18 fields, so a group lasts 18 * 3003 / 2 = 27027 ticks. Half
  // a frame is 1501.5 ticks, so an odd number of fields does not end on a whole tick; the checks
  // below allow a difference of one.
  const int64_t group = int64_t(fieldsBefore(7)) * 3003 / 2;  // the first group shows 7 pictures
  for (size_t i = 7; i < 14; ++i) {
    const int tr = order[i - 7];
    SCOPED_TRACE(i);
    EXPECT_NEAR(double(units[i].pts - units[0].pts), double(group + fieldsBefore(tr) * 3003 / 2), 1.0);
    if (units[i].type == 3) {
      EXPECT_EQ(units[i].dts, units[i].pts);
    }
  }
  EXPECT_EQ(units[7].dts, units[4].pts);  // the group's I decodes when the last P is shown
  EXPECT_NEAR(double(units[14].pts - units[7].pts), double(group), 1.0);
}

// The P picture has repeat_first_field set and shows three fields, so its duration factor is 3 / 2
// = 1.5; a plain frame has 1.0.
TEST(CMPEG12Parser, RepeatFirstFieldStretchesTheUnit) {
  FakeHost host;
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  SampleParams rff;
  rff.picture = {3, 2, true, 3, true, true, 40};
  Feed(parser, MakeSample(rff));
  SequenceParams mpeg1;
  mpeg1.extension = false;
  CMPEG12Parser parser1(host);
  Feed(parser1, StreamStart(0, mpeg1));
  auto units = Drain(parser);
  auto units1 = Drain(parser1);
  ASSERT_EQ(units.size(), 2u);
  ASSERT_EQ(units1.size(), 1u);
  EXPECT_EQ(units[0]->durationFactor, 1.0);
  EXPECT_EQ(units[1]->durationFactor, 1.5);
  EXPECT_TRUE(parser.RepeatFirstField());
  EXPECT_EQ(units1[0]->durationFactor, 1.0);
}

// A group header marks a random access point only when it comes before the picture in the sample.
// Here it follows a P picture, so the unit stays an ordinary P unit.
TEST(CMPEG12Parser, GroupHeaderAfterThePictureDoesNotMakeAGroupStart) {
  FakeHost host;
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  CMpegVideoWriter w;
  PutPicture(w, {3, 2, true, 3, true, false, 20});
  PutGop(w);
  Feed(parser, w.Take());
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_FALSE(units[1].randomAccess);
  EXPECT_EQ(units[1].type, 2);
}

// The second field's picture header must not count as another frame. The unit takes its type from
// the first field, I, although the second is coded as P, and the two samples together advance the
// clock by 7200 ticks.
TEST(CMPEG12Parser, FieldPairInOneSampleIsOneFrame) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  CMpegVideoWriter w;
  PutSequence(w, {});
  PutGop(w);
  PutPicture(w, {0, 1, true, 1, true, false, 30});  // top field
  PutPicture(w, {0, 2, true, 2, true, false, 30});  // bottom field
  Feed(parser, w.Take());
  Feed(parser, PictureSample(1, 2));
  const auto units = Summaries(Drain(parser));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].type, 1);
  EXPECT_EQ(units[0].pts, kDelay500);
  EXPECT_EQ(units[1].dts, kDelay500);
  EXPECT_EQ(parser.RunningTime(), 2 * 3600.0);  // two frames, not three
  EXPECT_EQ(parser.PictureStructure(), 3);
}

// The second field comes in a sample of its own and forms a separate unit, but it belongs to a
// frame already timed. It has no stamps and zero duration, shares the first field's decode time,
// and leaves the clock where it was, so the next frame presents one period after the first.
TEST(CMPEG12Parser, LoneSecondFieldContinuesThePreviousFrame) {
  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  CMpegVideoWriter w;
  PutSequence(w, {});
  PutGop(w);
  PutPicture(w, {0, 1, true, 1, true, false, 30});
  Feed(parser, w.Take());
  CMpegVideoWriter second;
  PutPicture(second, {0, 2, true, 2, true, false, 30});
  Feed(parser, second.Take());
  Feed(parser, PictureSample(1, 2));
  auto frames = Drain(parser);
  const auto units = Summaries(frames);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].pts, kDelay500);
  EXPECT_EQ(units[1].pts, -1);
  EXPECT_EQ(units[1].dts, -1);
  EXPECT_EQ(units[1].decodeTime, units[0].decodeTime);
  EXPECT_EQ(frames[1]->durationFactor, 0.0);
  EXPECT_FALSE(units[1].randomAccess);
  EXPECT_EQ(units[2].pts, kDelay500 + 3600);  // the next frame is one period on, not two
  EXPECT_EQ(units[2].dts, kDelay500);
  EXPECT_EQ(parser.RunningTime(), 2 * 3600.0);
}

// ---- bad input --------------------------------------------------------------------------

TEST(CMPEG12Parser, EmptyOrNullSamplesAreIgnored) {
  FakeHost host;
  CMPEG12Parser parser(host);
  parser.Feed(nullptr, 10, 0, -1);
  const uint8_t byte = 0;
  parser.Feed(&byte, 0, 0, -1);
  parser.Feed(&byte, -5, 0, -1);
  EXPECT_EQ(parser.PendingStamps(), 0);
  EXPECT_EQ(parser.NextFrame(), nullptr);
}

TEST(CMPEG12Parser, StreamWithoutSequenceHeaderDeliversNothingAndHoldsNothing) {
  FakeHost host;
  CMPEG12Parser parser(host);
  for (int i = 0; i < 20; ++i) Feed(parser, PictureSample(i % 3, 1 + i % 3, i % 3 == 0), i * 3600);
  EXPECT_EQ(parser.NextFrame(), nullptr);
  EXPECT_EQ(parser.PendingStamps(), 0);
  EXPECT_FALSE(host.timeBase.set);
}

TEST(CMPEG12Parser, RandomBytesNeverCrashAndEverySampleIsAccountedFor) {
  // A fixed seed makes the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  FakeHost host;
  CMPEG12Parser parser(host);
  Feed(parser, StreamStart(0));
  int64_t fed = 0;
  size_t delivered = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes sample(1 + rng() % 200);
    // About a quarter of the bytes are drawn from 0 to 2, which makes start code prefixes and near
    // misses far more frequent than in uniform noise.
    for (auto& b : sample) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 3 : rng());
    if (i % 7 == 0 && sample.size() > 8) {  // sprinkle start codes
      const uint8_t codes[] = {0x00, 0xB3, 0xB5, 0xB8, 0x01};
      // Leaves room for the four bytes written below: at + 3 is at most size - 2. The size check
      // above keeps the divisor positive.
      const size_t at = rng() % (sample.size() - 4);
      sample[at] = 0;
      sample[at + 1] = 0;
      sample[at + 2] = 1;
      sample[at + 3] = codes[rng() % 5];
    }
    fed += static_cast<int64_t>(sample.size());
    Feed(parser, sample, (i % 5 == 0) ? i * 3600 : -1);
    auto units = Drain(parser);
    for (const auto& u : units) {
      EXPECT_EQ(u->remaining, u->size);
      EXPECT_TRUE(u->type >= 0 && u->type <= 7);
    }
    delivered += units.size();
  }
  // 300 random samples and the opening one. Drained after each sample, garbage still comes out as
  // units, so none may be lost or split.
  EXPECT_EQ(delivered, 301u);  // synced from the start: every sample is a unit
  // Strictly greater, because fed leaves out the opening sample, which was delivered too.
  EXPECT_GT(parser.BytesDelivered(), fed);
}

}  // namespace
}  // namespace qelps::test
