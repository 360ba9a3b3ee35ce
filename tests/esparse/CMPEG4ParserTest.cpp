/*
 * Feeds hand-built MPEG-4 Visual samples to the parser and checks the format, time stamps and
 * bytes that come out. Builder functions make headers and VOPs from a parameter struct, Feed
 * passes each sample in with an optional stamp, and NextFrame or Drain takes out the finished
 * units. A fake host plays the multiplexer's side: it supplies the settings and records the buffer
 * entry and the time base. Order matters in these tests, because output starts at a sequence start
 * with a readable VOL and may also wait until the frame rate is settled. Separate groups cover the
 * VOL reader on its own, the program stream map and the parser factory.
 */
#include "esparse/CMPEG4Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "ParserTestSupport.h"
#include "bitstream/CBitStream.h"
#include "syntax/MPEG4VideoSyntax.h"
#include "esparse/ParserFactory.h"
#include "syntax/ProgramStreamMap.h"
#include "mux/CPacket.h"
#include "storage/CStreamStorage.h"
#include "support/Mpeg4Builder.h"
#include "interop/MuxHost.h"

namespace qelps::test {
namespace {

using m4v::Bytes;
using m4v::VolParams;

// A delay of 500 ms in 90 kHz ticks: 500 * 90 = 45000. It pairs with HostWithDelay(500), where the
// first picture is shown at this time instead of 0. One frame at 25 per second is 90000 / 25 =
// 3600 of the same ticks.
constexpr int64_t kDelay500 = 45000;

// A sample that opens a sequence: VOS, visual object, video object, VOL, optional GOV, I-VOP.
Bytes SequenceSample(const VolParams& p, uint32_t increment = 0, bool gov = true) {
  Bytes b = m4v::SequenceStart(p);
  if (gov) m4v::Append(b, m4v::Gov(0, 0, 0));
  // The time increment must be written with the width that the VOL's resolution implies, since the
  // parser derives the width from the same number. For 25 ticks per second that is 5 bits.
  m4v::Append(b, m4v::Vop(0, 0, increment, m4v::IncrementBits(p.resolution)));
  return b;
}

// The type is the coding type in the bitstream: 0 for I, 1 for P, 2 for B. Units report it one
// higher, so type 1 here is expected as 2 on the unit. The modulo argument is the number of whole
// seconds to step over before the increment applies.
Bytes VopSample(const VolParams& p, uint32_t type, uint32_t increment, uint32_t modulo = 0) {
  return m4v::Vop(type, modulo, increment, m4v::IncrementBits(p.resolution));
}

// Feeds a sequence sample and `following` P-VOPs one frame increment apart.
void FeedSteadyStream(CParser& parser, const VolParams& p, uint32_t step, int following) {
  Feed(parser, SequenceSample(p));
  uint32_t t = 0;
  for (int i = 0; i < following; ++i) {
    t += step;
    // A VOP carries its time as seconds passed plus the ticks inside the second. With resolution
    // 25 and step 1, t = 25 gives increment 0 and modulo 1 - 0 = 1, and t = 26 gives increment 1
    // and modulo 0 again.
    Feed(parser, VopSample(p, 1, t % p.resolution, (t / p.resolution) - ((t - step) / p.resolution)));
  }
}

// ---- header layouts ---------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  VolParams vol;
};

// Starts from the default parameters and lets the edit change just the fields a case is about. The
// plain function pointer means that the lambdas passed here cannot capture anything.
VolParams With(void (*edit)(VolParams&)) {
  VolParams p;
  edit(p);
  return p;
}

class VolLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Each field that changes the header's length is read with its true width: the reader ends
// exactly where the header's byte stuffing begins.
TEST_P(VolLayouts, AreReadToTheirLastField) {
  const VolParams& p = GetParam().vol;
  const Bytes vol = m4v::Vol(p);
  auto storage = MakeRef<CStreamStorage>();
  ASSERT_EQ(storage->Append(vol.data(), static_cast<int32_t>(vol.size()), true, nullptr), 0);
  // A VOP start code follows the header, so the storage goes on past the VOL and a reader that
  // takes too many bits gets real data. The distance checks below then show the overrun.
  storage->Append(m4v::StartCode(0xB6).data(), 4, true, nullptr);
  auto reader = MakeRef<CBitStream>(storage.Get());
  // The layer reader begins behind the four-byte start code, so that code is skipped first.
  ASSERT_EQ(reader->SkipBytes(4), 0);
  mpeg4::TVideoObjectLayer layer;
  ASSERT_EQ(mpeg4::ReadVideoObjectLayer(*reader, layer), mpeg4::EVolResult::Ok);
  // Position in bits from the start of the storage, start code included, so it can be compared
  // with the size of the whole header. Byte 20 with bit offset 3, for example, is bit 163.
  const int64_t bitsRead = reader->GetBytePosition() * 8 + reader->GetBitOffset();
  const int64_t headerEnd = static_cast<int64_t>(vol.size()) * 8;
  // The stuffing is a zero bit followed by ones up to the byte boundary. Fields that end 3 bits
  // short of a byte leave 3, and fields that end exactly on a byte still leave a full 8, so a
  // distance of 0 means that the reader went too far.
  EXPECT_GE(headerEnd - bitsRead, 1);  // next_start_code() stuffing: 1 to 8 bits
  EXPECT_LE(headerEnd - bitsRead, 8);
  // Shapes other than rectangular carry no size at this place in the header, so 0 is expected for
  // them even though the parameters hold a width and height.
  EXPECT_EQ(layer.width, p.shape == 0 ? p.width : 0u);
  EXPECT_EQ(layer.height, p.shape == 0 ? p.height : 0u);
  EXPECT_EQ(layer.timeResolution, p.resolution);
  EXPECT_EQ(layer.fixedVopRate, p.fixedRate);
  EXPECT_EQ(layer.interlaced, p.interlaced);
  EXPECT_EQ(layer.quarterSample, p.quarterSample);
  EXPECT_EQ(layer.spriteEnable, p.sprite);
  EXPECT_EQ(layer.verid, p.verid);
}

// Several cases depend on verid. With verid 1 the header has no quarter-sample bit and the sprite
// field is one bit wide, so quarter-pel and sprite value 2 can be written only with verid 2. The
// fixed increment at resolution 30000 takes 15 bits, which makes a wrong width visible in the end
// position.
INSTANTIATE_TEST_SUITE_P(
    Fields, VolLayouts,
    ::testing::Values(
        LayoutCase{"Plain", VolParams{}},
        LayoutCase{"Interlaced", With([](VolParams& p) { p.interlaced = true; })},
        LayoutCase{"QuarterPel", With([](VolParams& p) { p.verid = 2; p.quarterSample = true; })},
        LayoutCase{"ExtendedPar", With([](VolParams& p) { p.aspect = 0xF; })},
        LayoutCase{"Vbv", With([](VolParams& p) { p.vbv = true; p.bitRate = 2500; })},
        LayoutCase{"StaticSprite", With([](VolParams& p) { p.sprite = 1; })},
        LayoutCase{"GmcSprite", With([](VolParams& p) { p.verid = 2; p.sprite = 2; })},
        LayoutCase{"IntraMatrixShort", With([](VolParams& p) { p.quantType = true; p.intraMatrixValues = 5; })},
        LayoutCase{"IntraMatrixFull", With([](VolParams& p) { p.quantType = true; p.intraMatrixValues = 64; })},
        LayoutCase{"ComplexityEstimation", With([](VolParams& p) { p.complexityEstimation = true; })},
        LayoutCase{"BinaryShapeVerid2", With([](VolParams& p) { p.verid = 2; p.shape = 1; })},
        LayoutCase{"BinaryOnly", With([](VolParams& p) { p.shape = 2; })},
        LayoutCase{"NoFixedRate30000", With([](VolParams& p) { p.resolution = 30000; p.fixedRate = false; })},
        LayoutCase{"FixedRate30000", With([](VolParams& p) { p.resolution = 30000; p.fixedIncrement = 1001; })}),
    [](const auto& info) { return std::string(info.param.name); });

// The width must hold the values 0 to resolution - 1 and is at least one bit. For 32 the largest
// value is 31, which fits in 5 bits; for 33 it is 32, which needs 6. A width that is off by one
// would shift every field behind the increment.
TEST(Mpeg4Syntax, TimeIncrementBitsFollowTheResolution) {
  EXPECT_EQ(mpeg4::TimeIncrementBits(0), 1);
  EXPECT_EQ(mpeg4::TimeIncrementBits(1), 1);
  EXPECT_EQ(mpeg4::TimeIncrementBits(2), 1);
  EXPECT_EQ(mpeg4::TimeIncrementBits(25), 5);
  EXPECT_EQ(mpeg4::TimeIncrementBits(32), 5);
  EXPECT_EQ(mpeg4::TimeIncrementBits(33), 6);
  EXPECT_EQ(mpeg4::TimeIncrementBits(30000), 15);
  EXPECT_EQ(mpeg4::TimeIncrementBits(65535), 16);
}

// ---- format -----------------------------------------------------------------------------

struct FormatCase {
  const char* name;
  VolParams vol;
  uint32_t step;  // increment between the VOPs fed after the first
  int32_t width, height, bitRate;
  double rate, period;
  int64_t increment;
};

class VolFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VolFormats, AreReadFromTheFirstSequence) {
  const FormatCase& c = GetParam();
  FakeHost host;
  CMPEG4Parser parser(host);
  // The look-ahead count of VOPs after the first is just enough to settle a stream without a fixed
  // rate, so the same feed serves both kinds of case.
  FeedSteadyStream(parser, c.vol, c.step, CMPEG4Parser::kRateLookahead);
  // A unit coming out shows that the format is settled; the values below are read after that.
  ASSERT_NE(parser.NextFrame(), nullptr);
  EXPECT_EQ(parser.Version(), 4);
  EXPECT_EQ(parser.Width(), c.width);
  EXPECT_EQ(parser.Height(), c.height);
  EXPECT_EQ(parser.BitRate(), c.bitRate);
  EXPECT_EQ(parser.AspectCode(), 2);
  // Rate and period are compared exactly, not within a tolerance. For 24000 / 1001 the true period
  // is 3753.75, but the expected double lies just below it, so a change in the order of the
  // arithmetic can make this test fail.
  EXPECT_EQ(parser.FrameRate(), c.rate);
  EXPECT_EQ(parser.FramePeriod(), c.period);
  EXPECT_EQ(parser.FrameIncrement(), c.increment);
  EXPECT_FALSE(parser.RateFallback());
  // The host is told once per stream which default decoder buffer applies.
  ASSERT_EQ(host.pstdEntries.size(), 1u);
  EXPECT_EQ(host.pstdEntries[0], EPstdDefault::Mpeg4Video);
}

VolParams Rate(uint32_t resolution, bool fixed, uint32_t increment = 1) {
  VolParams p;
  p.resolution = resolution;
  p.fixedRate = fixed;
  p.fixedIncrement = increment;
  return p;
}

// Worked values: 90000 * 1001 / 30000 = 3003 ticks. The VBV bit rate is coded in units of 400 bits
// per second, so 2500 becomes 1000000. In Free25000 the times 0, 1000, 2000 and 3000 have the
// common step 1000, and 25000 / 1000 = 25 frames per second.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolFormats,
    ::testing::Values(
        FormatCase{"Fixed25", Rate(25, true, 1), 1, 176, 144, 32000, 25.0, 3600, 1},
        FormatCase{"Fixed30000Over1001", Rate(30000, true, 1001), 1001, 176, 144, 32000, 30000.0 / 1001, 3003, 1001},
        FormatCase{"Fixed24000Over1001", Rate(24000, true, 1001), 1001, 176, 144, 32000, 24000.0 / 1001,
                   3753.7499999999995, 1001},
        // Without a fixed rate the VOPs' own times give the step.
        FormatCase{"Free25000", Rate(25000, false), 1000, 176, 144, 32000, 25.0, 3600, 1000},
        FormatCase{"FreeResolution25", Rate(25, false), 1, 176, 144, 32000, 25.0, 3600, 1},
        FormatCase{"Free30000", Rate(30000, false), 1001, 176, 144, 32000, 30000.0 / 1001, 3003, 1001},
        FormatCase{"OddSizeRoundedDown", With([](VolParams& p) { p.width = 721; p.height = 577; }), 1, 720, 576, 32000,
                   25.0, 3600, 1},
        FormatCase{"VbvBitRate", With([](VolParams& p) { p.vbv = true; p.bitRate = 2500; }), 1, 176, 144, 1000000,
                   25.0, 3600, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CMPEG4Parser, AVolWithoutFixedRateWaitsForTheVopsThatShowItsStep) {
  FakeHost host;
  CMPEG4Parser parser(host);
  const VolParams p = Rate(25, false);
  // B-VOPs: decoding order I0 P3 B1 B2; the step is the greatest common divisor of the times.
  Feed(parser, SequenceSample(p));
  Feed(parser, VopSample(p, 1, 3));
  Feed(parser, VopSample(p, 2, 1));
  // The times 0, 3 and 1 already have the common divisor 1, yet nothing comes out. The wait ends
  // with the number of VOPs seen, not with the first plausible step, because a later VOP can still
  // make the step smaller.
  EXPECT_EQ(parser.NextFrame(), nullptr);
  EXPECT_FALSE(parser.FormatKnown());
  // The third VOP after the first completes the look-ahead, and the held samples are released
  // together.
  Feed(parser, VopSample(p, 2, 2));
  EXPECT_EQ(Drain(parser).size(), 4u);
  EXPECT_EQ(parser.FrameIncrement(), 1);
  EXPECT_EQ(parser.FramePeriod(), 3600);
}

// A stream shorter than the look-ahead is not held back for ever: at the end of the input the
// rate is taken from the VOPs there are, by the parser and by the multiplexer around it.
TEST(CMPEG4Parser, AStreamShorterThanTheLookAheadComesOutAtTheEndOfInput) {
  FakeHost host;
  CMPEG4Parser parser(host);
  const VolParams p = Rate(25, false);
  Feed(parser, SequenceSample(p));
  Feed(parser, VopSample(p, 1, 1));
  EXPECT_EQ(parser.NextFrame(), nullptr);
  // Two VOPs are fewer than the look-ahead needs. This call ends the wait, and the one step there
  // is, from 0 to 1, gives the rate without the fallback.
  parser.EndOfInput();
  EXPECT_EQ(Drain(parser).size(), 2u);
  EXPECT_EQ(parser.FrameIncrement(), 1);
  EXPECT_FALSE(parser.RateFallback());

  // The same two samples now go through a whole multiplexer, which has to pass the end of the
  // input on to its parser. If it did not, the held VOPs would be absent from the output.
  ComPtr<IQELPSMuxer> muxer = MakeMuxer();
  ASSERT_TRUE(muxer);
  ASSERT_EQ(muxer->AddStream(0xE000, 1), S_OK);
  const std::vector<Bytes> samples = {SequenceSample(p), VopSample(p, 1, 1)};
  for (size_t i = 0; i < samples.size(); ++i) {
    ComPtr<ISampleData> s = MakeSample(samples[i], 40.0 * static_cast<double>(i));
    ASSERT_EQ(muxer->SendData(0xE000, s.Get()), S_OK);
  }
  std::vector<uint8_t> out;
  ASSERT_TRUE(Succeeded(Receive(muxer.Get(), kMuxModeEndOfInput, out)));
  const Bytes vop = m4v::StartCode(0xB6);
  size_t vops = 0;
  // Moves one byte past each match, so a start code is counted once. Two codes mean that both
  // samples reached the output.
  for (auto it = out.begin(); (it = std::search(it, out.end(), vop.begin(), vop.end())) != out.end(); ++it) ++vops;
  EXPECT_EQ(vops, 2u);
}

TEST(CMPEG4Parser, WithoutAnyStepTheRateFallsBackToTwentyFive) {
  // A VOS whose first VOP comes before any VOL: no time fields at all.
  FakeHost host;
  CMPEG4Parser parser(host);
  Bytes first = m4v::Vos();
  // Without a VOL the increment width is unknown, so the VOP is written with the smallest width,
  // one bit.
  m4v::Append(first, m4v::Vop(0, 0, 0, 1));
  Feed(parser, first);
  // No VOL means no times to wait for, so the unit comes out after a single sample, with the rate
  // already set to the fallback.
  auto unit = parser.NextFrame();
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(parser.RateFallback());
  EXPECT_EQ(parser.FrameRate(), CMPEG4Parser::kFallbackFrameRate);
  EXPECT_EQ(parser.FramePeriod(), 3600);
  EXPECT_EQ(unit->type, 1);

  // VOPs that all carry the same time show no step either.
  FakeHost host2;
  CMPEG4Parser same(host2);
  const VolParams p = Rate(25, false);
  Feed(same, SequenceSample(p));
  // The look-ahead is filled, but times that are all 0 have no difference to take a step from. The
  // parser must then use the fallback rather than divide by a step of 0.
  for (int i = 0; i < CMPEG4Parser::kRateLookahead; ++i) Feed(same, VopSample(p, 1, 0));
  EXPECT_EQ(Drain(same).size(), 4u);
  EXPECT_TRUE(same.RateFallback());
  EXPECT_EQ(same.FramePeriod(), 3600);
}

TEST(CMPEG4Parser, LaterVolsDoNotChangeTheFormat) {
  FakeHost host;
  CMPEG4Parser parser(host);
  Feed(parser, SequenceSample(VolParams{}));
  VolParams other;
  other.width = 352;
  other.resolution = 30;
  // Taken at its word, this second VOL would give a width of 352 and a period of 90000 / 30 =
  // 3000. The sample still comes out as a unit, but the format and the single buffer entry stay as
  // the first VOL set them.
  Feed(parser, SequenceSample(other));
  EXPECT_EQ(Drain(parser).size(), 2u);
  EXPECT_EQ(parser.Width(), 176);
  EXPECT_EQ(parser.FramePeriod(), 3600);
  EXPECT_EQ(host.pstdEntries.size(), 1u);
}

// ---- synchronisation and bad input ------------------------------------------------------

TEST(CMPEG4Parser, SamplesBeforeTheFirstSequenceStartAreDropped) {
  FakeHost host;
  CMPEG4Parser parser(host);
  const VolParams p;
  Feed(parser, VopSample(p, 0, 0));  // a VOP before any sequence start
  Bytes volAlone = m4v::Vol(p);       // a VOL alone does not synchronise
  m4v::Append(volAlone, VopSample(p, 0, 1));
  Feed(parser, volAlone);
  Feed(parser, SequenceSample(p, 2));
  Feed(parser, VopSample(p, 1, 3));
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 2u);
  // Comparing the whole sample shows that no bytes of the dropped ones were left in front of the
  // first unit.
  EXPECT_EQ(FrameBytes(*units[0]), SequenceSample(p, 2));
  EXPECT_TRUE(units[0]->randomAccess);
  EXPECT_EQ(units[0]->type, 1);
  EXPECT_FALSE(units[1]->randomAccess);
}

struct BadVolCase {
  const char* name;
  Bytes sample;
};

Bytes CutSequenceSample() {
  Bytes b = m4v::SequenceStart(VolParams{});
  b.resize(b.size() - 3);  // the VOL ends inside its fields
  return b;
}

Bytes SampleWithVol(const VolParams& p) {
  Bytes b = m4v::SequenceStart(p);
  // A complete I-VOP follows the VOL, so it is the VOL that makes the sample unusable and not a
  // lack of picture data.
  m4v::Append(b, m4v::Vop(0, 0, 0, m4v::IncrementBits(p.resolution)));
  return b;
}

class UnreadableVols : public ::testing::TestWithParam<BadVolCase> {};

// A sequence whose VOL cannot be read is dropped and the next sequence start is taken; the
// samples after it keep their bytes.
TEST_P(UnreadableVols, AreDroppedAndTheNextSequenceIsTaken) {
  FakeHost host;
  CMPEG4Parser parser(host);
  const VolParams p;
  Feed(parser, GetParam().sample);
  // This VOP is well formed, but it follows a sequence that was refused, so it has to be dropped
  // too.
  Feed(parser, VopSample(p, 1, 1));
  EXPECT_EQ(parser.NextFrame(), nullptr);
  Feed(parser, SequenceSample(p, 2));
  Feed(parser, VopSample(p, 1, 3));
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(FrameBytes(*units[0]), SequenceSample(p, 2));
  EXPECT_EQ(FrameBytes(*units[1]), VopSample(p, 1, 3));
  EXPECT_EQ(parser.Width(), 176);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableVols,
    ::testing::Values(BadVolCase{"CutShort", CutSequenceSample()},
                      BadVolCase{"Scalable", SampleWithVol(With([](VolParams& p) { p.scalability = true; }))},
                      BadVolCase{"GrayscaleQuantType",
                                 SampleWithVol(With([](VolParams& p) { p.shape = 3; p.quantType = true; }))},
                      BadVolCase{"NotVideo", [] {
                                   // The VOL and the VOP here are the ordinary ones. The visual
                                   // object type alone makes the sequence unusable.
                                   Bytes b = m4v::Vos();
                                   m4v::Append(b, m4v::VisualObject(2));
                                   m4v::Append(b, m4v::Vol(VolParams{}));
                                   m4v::Append(b, m4v::Vop(0, 0, 0, 5));
                                   return b;
                                 }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CMPEG4Parser, ASampleWithoutVopIsAUnitWithoutTimes) {
  FakeHost host = HostWithDelay(500);
  CMPEG4Parser parser(host);
  const VolParams p;
  Feed(parser, SequenceSample(p), 90000);
  Bytes garbage(60, 0x11);
  // Two zero bytes followed by 0x11 look like the beginning of a start code but are not one, so
  // the scan must go on past them without finding a picture.
  garbage[10] = 0;
  garbage[11] = 0;
  Feed(parser, garbage, 93600);
  Feed(parser, VopSample(p, 1, 2), 97200);
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1]->type, kUnitTypeNoPicture);
  EXPECT_EQ(units[1]->pts, -1);
  EXPECT_EQ(units[1]->dts, -1);
  EXPECT_EQ(FrameBytes(*units[1]), garbage);
  // The time base is 90000 - 45000 = 45000, so the stamp 97200 becomes 52200, which is the delay
  // plus two frames. The sample without a picture neither shifts the clock nor passes its own
  // stamp on.
  EXPECT_EQ(units[2]->pts, kDelay500 + 2 * 3600);
}

// Damaged samples (flips, cuts, noise) never stop the parser: once a unit is out, every later
// sample comes out as one unit with its bytes; only samples before that may be dropped.
TEST(CMPEG4Parser, DamagedSamplesAreDeliveredOrDroppedOnlyBeforeTheFirstUnit) {
  // A fixed seed makes each run damage the same bytes, so a failing round can be repeated.
  std::mt19937 rng(99);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    VolParams p;
    // Even rounds use a fixed rate and odd rounds make the parser wait for its look-ahead, so
    // damage meets both ways of starting up.
    p.fixedRate = (round % 2) == 0;
    std::vector<Bytes> samples;
    for (int g = 0; g < 3; ++g) {
      samples.push_back(SequenceSample(p, 0));
      // Decoding order P3 B1 B2 behind the I-VOP at 0, as an encoder with two B-VOPs would send
      // it.
      for (uint32_t t : {3u, 1u, 2u}) samples.push_back(VopSample(p, t == 3 ? 1 : 2, t));
    }
    for (Bytes& b : samples) {
      const int damage = static_cast<int>(rng() % 3);
      for (int d = 0; d < damage && !b.empty(); ++d) {
        const size_t at = rng() % b.size();
        if (rng() % 2) {
          b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else {
          // Cutting behind the chosen byte leaves at least one, so a sample never becomes empty
          // and the modulo above never divides by 0.
          b.resize(at + 1);
        }
      }
    }
    FakeHost host;
    CMPEG4Parser parser(host);
    std::vector<std::unique_ptr<CFrame>> units;
    for (const Bytes& b : samples) {
      Feed(parser, b);
      for (auto& u : Drain(parser)) units.push_back(std::move(u));
    }
    ASSERT_LE(units.size(), samples.size());
    // Samples still waiting in the parser are neither delivered nor dropped, so they are taken off
    // as well. With 12 samples, 6 units and 2 pending, 4 were dropped, and unit 0 must equal
    // sample 4. A sample lost in the middle would shift the later units and fail the byte
    // comparison.
    const size_t dropped = samples.size() - units.size() - static_cast<size_t>(parser.PendingStamps());
    for (size_t k = 0; k < units.size(); ++k) EXPECT_EQ(FrameBytes(*units[k]), samples[dropped + k]) << k;
  }
}

// ---- timing -----------------------------------------------------------------------------

struct Unit {
  int type;
  int tr;
  int64_t pts;
  int64_t dts;
  bool randomAccess;
};

TEST(CMPEG4Parser, BVopsAreStampedInDisplayOrderFromTheirOwnTimes) {
  FakeHost host = HostWithDelay(500);
  CMPEG4Parser parser(host);
  VolParams p;  // 25 per second, fixed rate
  // Decoding order I0 P3 B1 B2 P6 B4 B5, then a new sequence: I9 (open: B7 B8 follow it).
  Feed(parser, SequenceSample(p, 0));
  for (auto [type, t] : {std::pair{1u, 3u}, {2u, 1u}, {2u, 2u}, {1u, 6u}, {2u, 4u}, {2u, 5u}})
    Feed(parser, VopSample(p, type, t));
  Feed(parser, SequenceSample(p, 9));
  Feed(parser, VopSample(p, 2, 7));
  Feed(parser, VopSample(p, 2, 8));
  // A second later by modulo_time_base: P at 1 s + 2 = frame 27 is not next; use P12.
  Feed(parser, VopSample(p, 1, 12));
  std::vector<Unit> got;
  for (const auto& u : Drain(parser)) got.push_back({u->type, u->temporalReference, u->pts, u->dts, u->randomAccess});
  const int64_t d = kDelay500;
  // A B-VOP is decoded when it is shown; a reference picture is decoded at the display time of the
  // reference before it. In decoding order the dts therefore runs evenly through frames -1, 0, 1
  // up to 9. The second field counts display positions within the group: I9 has 2, because B7 and
  // B8 are shown before it, and P12 has 12 - 7 = 5.
  const std::vector<Unit> expected = {
      {1, 0, d + 0, d - 3600, true},         {2, 3, d + 3 * 3600, d + 0, false},
      {3, 1, d + 3600, d + 3600, false},     {3, 2, d + 2 * 3600, d + 2 * 3600, false},
      {2, 6, d + 6 * 3600, d + 3 * 3600, false}, {3, 4, d + 4 * 3600, d + 4 * 3600, false},
      {3, 5, d + 5 * 3600, d + 5 * 3600, false}, {1, 2, d + 9 * 3600, d + 6 * 3600, true},
      {3, 0, d + 7 * 3600, d + 7 * 3600, false}, {3, 1, d + 8 * 3600, d + 8 * 3600, false},
      {2, 5, d + 12 * 3600, d + 9 * 3600, false}};
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, expected[i].type);
    EXPECT_EQ(got[i].tr, expected[i].tr);
    EXPECT_EQ(got[i].pts, expected[i].pts);
    EXPECT_EQ(got[i].dts, expected[i].dts);
    EXPECT_EQ(got[i].randomAccess, expected[i].randomAccess);
  }
}

TEST(CMPEG4Parser, ModuloTimeBaseCarriesTheSecondsOverAndBVopsCountFromTheAnchorBefore) {
  FakeHost host;
  CMPEG4Parser parser(host);
  VolParams p;
  // I at 0:23, P at 1:01 (a second passed: 26 frames), B at 0:24 and 1:00 — the B-VOPs count
  // their seconds from the anchor before the last one.
  Feed(parser, SequenceSample(p, 23));
  Feed(parser, VopSample(p, 1, 1, 1));
  Feed(parser, VopSample(p, 2, 24, 0));
  // With 25 ticks per second the I-VOP is at 23 and the P-VOP at 25 + 1 = 26. This B-VOP is at 25
  // + 0 = 25, two frames after the I-VOP. Counted from the P-VOP's second it would land at 50,
  // behind the picture it has to precede.
  Feed(parser, VopSample(p, 2, 0, 1));
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0]->temporalReference, 0);
  EXPECT_EQ(units[1]->temporalReference, 3);
  EXPECT_EQ(units[2]->temporalReference, 1);
  EXPECT_EQ(units[3]->temporalReference, 2);
}

TEST(CMPEG4Parser, GroupStartsAreIVopsBehindSequenceVolOrGovHeaders) {
  FakeHost host;
  CMPEG4Parser parser(host);
  VolParams p;
  const int bits = m4v::IncrementBits(p.resolution);
  Feed(parser, SequenceSample(p, 0, false));  // VOS, VOL, I: a group start
  Feed(parser, VopSample(p, 0, 1));           // a bare I-VOP is not
  Bytes govP = m4v::Gov(0, 0, 0);
  m4v::Append(govP, m4v::Vop(1, 0, 2, bits));  // a P-VOP behind a GOV is not
  Feed(parser, govP);
  Bytes govI = m4v::Gov(0, 0, 0);
  m4v::Append(govI, m4v::Vop(0, 0, 3, bits));  // an I-VOP behind a GOV is
  Feed(parser, govI);
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 4u);
  EXPECT_TRUE(units[0]->randomAccess);
  EXPECT_FALSE(units[1]->randomAccess);
  EXPECT_FALSE(units[2]->randomAccess);
  EXPECT_TRUE(units[3]->randomAccess);
  // The new group does not restart the clock: the picture at time 3 is still shown three frames
  // after the first.
  EXPECT_EQ(units[3]->pts, 3 * 3600);
}

TEST(CMPEG4Parser, UntimedVopsCountFromTheLastIVop) {
  // No VOL: VOP times cannot be read, so references count VOPs since the last I-VOP.
  FakeHost host;
  CMPEG4Parser parser(host);
  Bytes first = m4v::Vos();
  m4v::Append(first, m4v::Vop(0, 0, 0, 1));
  Feed(parser, first);
  // These go in without any header, and the references expected below rise in decoding order,
  // B-VOPs included, until the last I-VOP sets the count back to 0.
  for (uint32_t type : {1u, 2u, 1u, 0u}) Feed(parser, m4v::Vop(type, 0, 0, 1));
  std::vector<int> types, refs;
  for (const auto& u : Drain(parser)) {
    types.push_back(u->type);
    refs.push_back(u->temporalReference);
  }
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 2, 1}));
  EXPECT_EQ(refs, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST(CMPEG4Parser, AStampReanchorsTheGroupAndFixesTheTimeBase) {
  FakeHost host = HostWithDelay(500);
  CMPEG4Parser parser(host);
  VolParams p;
  Feed(parser, SequenceSample(p, 0), 900000);
  Feed(parser, VopSample(p, 1, 3), 900000 + 3 * 3600);
  // A stamp of -1 means none. The unit gets its time from its own increment, one frame after the
  // stamped I-VOP.
  Feed(parser, VopSample(p, 2, 1), -1);
  Feed(parser, SequenceSample(p, 5), 900000 + 20 * 3600);  // a stamp later than the clock
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 4u);
  // The first stamp is meant to come out at the delay, so the base is 900000 - 45000 = 855000, and
  // each later stamp is reduced by the same amount.
  EXPECT_EQ(host.timeBase.value, 900000 - kDelay500);
  EXPECT_EQ(units[0]->pts, kDelay500);
  EXPECT_EQ(units[1]->pts, kDelay500 + 3 * 3600);
  EXPECT_EQ(units[2]->pts, kDelay500 + 3600);
  // By its own increment this I-VOP is frame 5, but its stamp says frame 20, and the stamp wins.
  // The dts has to move along with it and ends one frame earlier, at 19.
  EXPECT_EQ(units[3]->pts, kDelay500 + 20 * 3600);
  EXPECT_LT(units[3]->dts, units[3]->pts);  // the previous reference picture's time, moved with the group
  EXPECT_EQ(units[3]->dts, kDelay500 + 19 * 3600);
}

// ---- program stream map -----------------------------------------------------------------

TEST(CMPEG4Parser, EveryPacketGetsOneProgramStreamMapNamingTheStream) {
  FakeHost host;
  host.settings.streamId = 0xE000;
  CMPEG4Parser parser(host);
  auto packet = MakeRef<CPacket>();
  // The map's 20 bytes have to come out of the room left in the packet: 2000 - 20 = 1980. They go
  // into a block of their own, and the payload stays empty.
  packet->left = 2000;
  parser.WritePacketHeader(*packet, 0);
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x0E, 0xE0, 0xFF, 0x00, 0x00,
                                         0x00, 0x04, 0x10, 0xE0, 0x00, 0x00, 0x6D, 0x41, 0x97, 0x21};
  EXPECT_EQ(packet->parserBlock, expected);
  EXPECT_EQ(packet->left, 1980);
  parser.WritePacketHeader(*packet, 100);  // more bytes into the same packet: no second map
  EXPECT_EQ(packet->parserBlock.size(), 20u);
  EXPECT_EQ(packet->left, 1980);
  EXPECT_TRUE(packet->payload.empty());

  FakeHost other;
  other.settings.streamId = 0xE300;
  CMPEG4Parser second(other);
  auto p2 = MakeRef<CPacket>();
  second.WritePacketHeader(*p2, 0);
  ASSERT_EQ(p2->parserBlock.size(), 20u);
  // The map names the stream by the high byte of the stream id, so 0xE300 becomes 0xE3.
  EXPECT_EQ(p2->parserBlock[13], 0xE3);
  std::vector<std::pair<uint8_t, uint8_t>> entries;
  EXPECT_TRUE(ReadProgramStreamMap(p2->parserBlock.data(), p2->parserBlock.size(),
                                   [&](uint8_t type, uint8_t id) { entries.emplace_back(type, id); }));
  EXPECT_EQ(entries, (std::vector<std::pair<uint8_t, uint8_t>>{{0x10, 0xE3}}));
}

// The reader has to check a map before it reports entries: the callback count stays at 1, from the
// undamaged map, through all the refusals.
TEST(ProgramStreamMap, DamagedMapsAreRefused) {
  uint8_t map[kSingleStreamMapBytes];
  WriteSingleStreamMap(kStreamTypeMpeg4Visual, 0xE0, map);
  int calls = 0;
  auto count = [&](uint8_t, uint8_t) { ++calls; };
  EXPECT_TRUE(ReadProgramStreamMap(map, sizeof map, count));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ReadProgramStreamMap(map, sizeof map - 1, count));  // cut
  uint8_t flipped[kSingleStreamMapBytes];
  std::copy(std::begin(map), std::end(map), flipped);
  flipped[12] ^= 0x01;  // stream type changed, CRC not
  EXPECT_FALSE(ReadProgramStreamMap(flipped, sizeof flipped, count));
  // The intact map is copied back first, so the earlier change of the stream type plays no part in
  // this refusal.
  std::copy(std::begin(map), std::end(map), flipped);
  flipped[11] = 0x40;  // entry loop longer than the map
  EXPECT_FALSE(ReadProgramStreamMap(flipped, sizeof flipped, count));
  EXPECT_EQ(calls, 1);
}

TEST(CMPEG4Parser, TheFactoryBuildsItForVideoAddedWithAnExtType) {
  FakeHost host;
  // The classification of id 0xE000 with ext type 1 picks the parser, the same pair that the
  // multiplexer test passes to AddStream. The factory returns a base pointer, so the cast below is
  // what proves the concrete class.
  auto parser = CreateParser(ClassifyStream(0xE000, 1).parser, host);
  ASSERT_NE(parser, nullptr);
  EXPECT_NE(dynamic_cast<CMPEG4Parser*>(parser.get()), nullptr);
  EXPECT_NE(parser->AsVideoParser(), nullptr);
  EXPECT_EQ(parser->GetFormatBlock(), nullptr);
}

}  // namespace
}  // namespace qelps::test
