// The MPEG-1/2 video parser on streams made by ffmpeg, cut into samples by the host-side
// splitter, checked against ffprobe's view of the same streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "support/M2vSplitter.h"
#include "ParserTestSupport.h"
#include "support/Peers.h"
#include "esparse/CMPEG12Parser.h"

namespace qelps::test {
namespace {

// One ffmpeg encoding and what the parser must report for it. The period is a frame's duration in
// 90 kHz ticks: 90000 / 25 = 3600 for PAL, and 90000 * 1001 / 30000 = 3003 for NTSC.
struct PeerStream {
  const char* name;
  const char* fixture;
  const char* command;
  double period;
  int32_t version;
  int32_t width, height;
};

const PeerStream kPal2 = {
    "Mpeg2Pal", "esparse_pal_mpeg2.m2v",
    "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -g 15 -bf 2 "
    "-f mpeg2video {out}",
    3600, 2, 720, 576};
const PeerStream kNtsc1 = {
    "Mpeg1Ntsc", "esparse_ntsc_mpeg1.m1v",
    "ffmpeg -v error -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 2 -c:v mpeg1video "
    "-g 12 -bf 2 -f mpeg1video {out}",
    3003, 1, 352, 240};
// The one stream whose period is not a whole number of ticks, 3753.75, so it exercises the
// rounding of accumulated times.
const PeerStream kFilmClosed = {
    "Mpeg2FilmClosedGops", "esparse_film_closed_mpeg2.m2v",
    "ffmpeg -v error -f lavfi -i testsrc=size=640x480:rate=24000/1001 -t 2 -c:v mpeg2video "
    "-g 9 -bf 1 -flags +cgop -sc_threshold 1000000000 -f mpeg2video {out}",
    90000.0 / (24000.0 / 1001.0), 2, 640, 480};

// Returns an empty vector when the fixture could not be made; callers assert on that before using
// the bytes.
std::vector<uint8_t> LoadStream(const PeerStream& s) {
  const std::string path = MakeFixture(s.fixture, s.command);
  if (path.empty()) return {};
  return ReadFileBytes(path);
}

// Picture types in display order as ffprobe decodes them.
std::string DisplayOrderTypes(const PeerStream& s) {
  // Only names the fixture and does not make it, so LoadStream must have run for the same stream
  // first.
  const std::string path = FixtureDir() + "/" + s.fixture;
  const CommandResult r = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                     "frame=pict_type -of csv=p=0 '" + path + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string types;
  for (char c : r.out) {
    // Dropping separators and line ends leaves one letter per frame, so an index into the string
    // is a display position.
    if (c == 'I' || c == 'P' || c == 'B') types += c;
  }
  return types;
}

// An unknown type becomes '?', which ffprobe's filtered string cannot contain, so it shows up as a
// mismatch.
char TypeLetter(int type) { return type == 1 ? 'I' : type == 2 ? 'P' : type == 3 ? 'B' : '?'; }

class PeerStreams : public ::testing::TestWithParam<PeerStream> {};

// Feeds the samples in decoding order, checks each unit's times in that order, then sorts by
// presentation time and compares the picture types with ffprobe's display order.
TEST_P(PeerStreams, PicturesAreTimedInDisplayOrder) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const PeerStream& s = GetParam();
  const std::vector<uint8_t> es = LoadStream(s);
  ASSERT_FALSE(es.empty());
  const auto samples = SplitM2v(es);
  const std::string display = DisplayOrderTypes(s);
  ASSERT_EQ(samples.size(), display.size());

  FakeHost host = HostWithDelay(500);
  CMPEG12Parser parser(host);
  std::vector<std::unique_ptr<CFrame>> units;
  for (const auto& sample : samples) {
    Feed(parser, SampleBytes(es, sample));
    for (auto& u : Drain(parser)) units.push_back(std::move(u));
  }
  // No flush is called: even the last sample must have come out as a unit of its own.
  ASSERT_EQ(units.size(), samples.size());
  EXPECT_EQ(parser.Version(), s.version);
  EXPECT_EQ(parser.Width(), s.width);
  EXPECT_EQ(parser.Height(), s.height);
  EXPECT_EQ(parser.FramePeriod(), s.period);
  EXPECT_TRUE(units.front()->randomAccess);

  // Decoding times advance by one period per picture; the first picture shown is due at the
  // start delay and every later one a whole number of periods after it.
  const double delay = static_cast<double>(parser.StartDelay());
  std::vector<std::pair<int64_t, char>> byPts;
  for (size_t i = 0; i < units.size(); ++i) {
    // Decoding starts one period before the delay, which leaves room for reordering. With a period
    // of 3600, units 0, 1 and 2 decode at delay - 3600, delay and delay + 3600.
    SCOPED_TRACE(i);
    const CFrame& u = *units[i];
    // Periods that are not whole ticks accumulate in double precision: allow one tick.
    EXPECT_NEAR(u.dts, delay + (static_cast<double>(i) - 1) * s.period, 1.0);
    EXPECT_EQ(u.decodeTime, u.dts);
    // Equality is allowed: a B picture can be shown as soon as it is decoded.
    EXPECT_LE(u.dts, u.pts);
    EXPECT_EQ(u.size, static_cast<int32_t>(samples[i].size));
    // Random access follows the presence of a GOP header, not the picture type.
    EXPECT_EQ(u.randomAccess, samples[i].gop);
    byPts.emplace_back(u.pts, TypeLetter(u.type));
  }
  // After sorting, position k has to lie k periods after the delay, so a gap or a duplicate time
  // fails as surely as a wrong order.
  std::sort(byPts.begin(), byPts.end());
  std::string ours;
  for (size_t k = 0; k < byPts.size(); ++k) {
    EXPECT_NEAR(byPts[k].first, delay + static_cast<double>(k) * s.period, 1.0)
        << "display position " << k;
    ours += byPts[k].second;
  }
  // The first time must match exactly; the one-tick allowance is for accumulated periods.
  EXPECT_EQ(byPts.front().first, parser.StartDelay());
  EXPECT_EQ(ours, display);
  EXPECT_EQ(parser.BytesDelivered(), static_cast<int64_t>(es.size()));
}

// The generator makes the name field part of the test name, so it must be unique and hold only
// characters googletest accepts.
INSTANTIATE_TEST_SUITE_P(Streams, PeerStreams, ::testing::Values(kPal2, kNtsc1, kFilmClosed),
                         [](const auto& info) { return std::string(info.param.name); });

// One parser is drained after each sample, the other only once all samples are queued. Times and
// contents must not depend on how much input is waiting.
TEST(PeerStreamFeeding, OneBurstAndInterleavedFeedingGiveTheSameUnits) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::vector<uint8_t> es = LoadStream(kPal2);
  ASSERT_FALSE(es.empty());
  const auto samples = SplitM2v(es);
  // Each parser gets its own host, because the host hands out its time base by reference and one
  // run could otherwise affect the other.
  FakeHost hostA = HostWithDelay(360);
  FakeHost hostB = HostWithDelay(360);
  CMPEG12Parser burst(hostA);
  CMPEG12Parser interleaved(hostB);
  std::vector<std::unique_ptr<CFrame>> a;
  std::vector<std::unique_ptr<CFrame>> b;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int64_t pts = 3600000 + static_cast<int64_t>(i) * 3600;  // host times, decode order
    Feed(burst, SampleBytes(es, samples[i]), pts);
    Feed(interleaved, SampleBytes(es, samples[i]), pts);
    for (auto& u : Drain(interleaved)) b.push_back(std::move(u));
  }
  a = Drain(burst);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), samples.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i]->pts, b[i]->pts);
    EXPECT_EQ(a[i]->dts, b[i]->dts);
    EXPECT_EQ(a[i]->type, b[i]->type);
    EXPECT_EQ(FrameBytes(*a[i]), FrameBytes(*b[i]));
    // Comparing one side with the source is enough, as the line above ties the other side to it.
    EXPECT_EQ(FrameBytes(*a[i]), SampleBytes(es, samples[i]));
  }
  EXPECT_EQ(hostA.timeBase.value, hostB.timeBase.value);
}

// Feeds fixed-size chunks that ignore picture boundaries and carry no times, then joins the output
// and compares it with the source.
TEST(PeerStreamFeeding, SamplesCutAtArbitraryPointsLoseNoBytes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::vector<uint8_t> es = LoadStream(kPal2);
  ASSERT_FALSE(es.empty());
  for (size_t chunk : {size_t{64}, size_t{1000}, size_t{4096}, size_t{65536}}) {
    SCOPED_TRACE(chunk);
    FakeHost host = HostWithDelay(360);
    CMPEG12Parser parser(host);
    std::vector<uint8_t> out;
    // The stream's size stands for "nothing delivered yet"; it cannot be mistaken for a chunk
    // offset, since those stay below it.
    size_t firstDelivered = es.size();
    for (size_t at = 0; at < es.size(); at += chunk) {
      const size_t n = std::min(chunk, es.size() - at);
      parser.Feed(es.data() + at, static_cast<int32_t>(n), -1, -1);
      for (auto& u : Drain(parser)) {
        // Records the chunk being fed when the first unit appears. The output is expected to begin
        // with this chunk's first byte, and earlier chunks are left out of the comparison.
        if (firstDelivered == es.size()) firstDelivered = at;
        const auto bytes = FrameBytes(*u);
        out.insert(out.end(), bytes.begin(), bytes.end());
        // Only a unit without a picture may go untimed, even though the input had no times.
        EXPECT_TRUE(u->type == kUnitTypeNoPicture || u->pts != -1);
      }
    }
    // Without this check a parser that delivered nothing would pass, since two empty ranges
    // compare equal.
    ASSERT_LT(firstDelivered, es.size());
    // From the first chunk that opened a group on, every byte comes out once, in order.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), es.begin() + static_cast<long>(firstDelivered),
                           es.end()));
    // The comparison above already covers the length; this one shows both sizes when they differ.
    EXPECT_EQ(out.size(), es.size() - firstDelivered);
  }
}

}  // namespace
}  // namespace qelps::test
