// The program stream demultiplexer on damaged input: flipped bytes, cuts, spliced noise,
// repeated, lost and zeroed packs. Every call returns S_OK, every drain ends, the frames do
// not depend on how the input was cut into pieces, and frames away from the damage come out
// unchanged.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "interop/RoundTripHost.h"
#include "robustness/RobustInputs.h"
#include "robustness/SameFrames.h"

namespace qelps::test {
namespace {

struct TInput {
  const char* name;
  const Bytes& (*bytes)();
  size_t sector;
};

const Bytes& OurMpeg2() { return OurProgramStream(2); }
const Bytes& OurMpeg1() { return OurProgramStream(0); }

const TInput kInputs[] = {
    {"OurMpeg2", OurMpeg2, 2048},
    {"OurMpeg1", OurMpeg1, 2324},
    {"PeerDvd", PeerDvdStream, 2048},
};

constexpr int kSeeds = 3;

size_t SampleBytesOut(const TDemuxRun& run) {
  size_t n = 0;
  for (const auto& [id, frames] : run.frames) {
    for (const TOutFrame& f : frames) n += f.bytes.size();
  }
  return n;
}

class DemuxerDamage : public ::testing::TestWithParam<std::tuple<int, EDamage>> {};

TEST_P(DemuxerDamage, CallsReturnAndPiecesDoNotMatter) {
  const TInput& in = kInputs[std::get<0>(GetParam())];
  const EDamage kind = std::get<1>(GetParam());
  const Bytes& clean = in.bytes();
  ASSERT_GT(clean.size(), 50000u);
  for (int seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(testing::Message() << DamageName(kind) << ", seed " << seed);
    std::mt19937 rng(uint32_t(seed * 7919 + int(kind)));
    const Bytes damaged = Damage(clean, kind, rng, in.sector);
    const TDemuxRun whole = Demux(damaged);
    ASSERT_FALSE(whole.stuck);
    // Frames are cut from the input: together they never hold more bytes than it.
    EXPECT_LE(SampleBytesOut(whole), damaged.size());
    TDemuxOptions o;
    o.piece = RandomPieces(uint32_t(seed), seed % 2 ? 700 : 6000);
    const TDemuxRun pieces = Demux(damaged, o);
    ASSERT_FALSE(pieces.stuck);
    ExpectSameFrames(whole, pieces);
    // Audio gathered by duration takes the same bytes.
    o.audioDurationMs = 10.0 + 70.0 * seed;
    const TDemuxRun gathered = Demux(damaged, o);
    ASSERT_FALSE(gathered.stuck);
    for (uint16_t id : whole.ids) {
      if (IsAudioId(id)) {
        EXPECT_TRUE(gathered.Joined(id) == whole.Joined(id)) << std::hex << id;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, DemuxerDamage,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::ValuesIn(kAllDamage)),
                         [](const auto& info) {
                           std::string n = std::string(kInputs[std::get<0>(info.param)].name) + "_" +
                                           DamageName(std::get<1>(info.param));
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// A program stream cut anywhere gives the frames of the whole one up to the cut; only the
// last frame may be shorter.
TEST(DemuxerCut, TruncatedStreamGivesAPrefixOfTheFrames) {
  for (const TInput& in : kInputs) {
    const Bytes& clean = in.bytes();
    const TDemuxRun full = Demux(clean);
    std::mt19937 rng(5);
    for (int i = 0; i < 6; ++i) {
      const size_t cut = std::uniform_int_distribution<size_t>(1, clean.size() - 1)(rng);
      SCOPED_TRACE(testing::Message() << in.name << ", cut at " << cut);
      const TDemuxRun part = Demux(Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(cut)), {FixedPieces(3000)});
      for (const auto& [id, frames] : part.frames) {
        ASSERT_LE(frames.size(), full.Count(id)) << std::hex << id;
        const std::vector<TOutFrame>& all = full.frames.at(id);
        for (size_t k = 0; k + 1 < frames.size(); ++k) ASSERT_TRUE(frames[k].bytes == all[k].bytes) << std::hex << id << " frame " << k;
        if (!frames.empty()) {
          const Bytes& last = frames.back().bytes;
          const Bytes& whole = all[frames.size() - 1].bytes;
          ASSERT_LE(last.size(), whole.size());
          ASSERT_TRUE(std::equal(last.begin(), last.end(), whole.begin())) << std::hex << id << " last frame";
        }
      }
    }
  }
}

// Position of a video payload byte inside slice data (after a slice start code, away from any
// start code), so that flipping it changes nothing but that picture's bytes.
std::vector<size_t> SliceBytePositions(const Bytes& ps) {
  std::vector<size_t> out;
  Bytes es;
  std::vector<size_t> where;
  for (auto [a, b] : VideoPayloadRanges(ps)) {
    for (size_t i = a; i < b; ++i) {
      es.push_back(ps[i]);
      where.push_back(i);
    }
  }
  int lastCode = -1;
  size_t lastAt = 0;
  for (size_t i = 0; i + 8 < es.size(); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
      lastCode = es[i + 3];
      lastAt = i;
      continue;
    }
    const bool inSlice = lastCode >= 0x01 && lastCode <= 0xAF && i >= lastAt + 8;
    const bool clear = es[i] > 1 && es[i - 1] != 0 && es[i + 1] != 0 && es[i - 2] != 0 && es[i + 2] != 0;
    if (inSlice && clear) out.push_back(where[i]);
  }
  return out;
}

TEST(DemuxerLocalDamage, AFlippedSliceByteChangesOnlyItsPicture) {
  const Bytes& clean = OurProgramStream(2);
  const TDemuxRun full = Demux(clean);
  ASSERT_GT(full.Count(0xE000), 20u);
  const std::vector<size_t> candidates = SliceBytePositions(clean);
  ASSERT_GT(candidates.size(), 1000u);
  std::mt19937 rng(3);
  for (int i = 0; i < 5; ++i) {
    const size_t at = candidates[std::uniform_int_distribution<size_t>(0, candidates.size() - 1)(rng)];
    SCOPED_TRACE(at);
    Bytes damaged = clean;
    damaged[at] ^= 0x40;
    if (damaged[at] <= 1) damaged[at] ^= 0x80;
    const TDemuxRun run = Demux(damaged, {RandomPieces(uint32_t(i), 4000)});
    ASSERT_EQ(run.ids, full.ids);
    ASSERT_EQ(run.Count(0xE000), full.Count(0xE000));
    int changed = 0;
    for (size_t k = 0; k < full.Count(0xE000); ++k) {
      const Bytes& a = full.frames.at(0xE000)[k].bytes;
      const Bytes& b = run.frames.at(0xE000)[k].bytes;
      ASSERT_EQ(a.size(), b.size()) << "picture " << k;
      size_t diff = 0;
      for (size_t j = 0; j < a.size(); ++j) diff += a[j] != b[j];
      ASSERT_LE(diff, 1u) << "picture " << k;
      changed += int(diff);
      ASSERT_EQ(full.frames.at(0xE000)[k].ticks, run.frames.at(0xE000)[k].ticks) << "picture " << k;
    }
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(run.Joined(0xC000) == full.Joined(0xC000));
  }
}

// A damaged PES header of one video packet: every picture that lies well away from that
// packet still comes out, unchanged and in order.
TEST(DemuxerLocalDamage, ADamagedPacketHeaderSparesPicturesAwayFromIt) {
  const Bytes& clean = OurProgramStream(2);
  const TDemuxRun full = Demux(clean);
  const std::vector<TOutFrame>& frames = full.frames.at(0xE000);
  const auto ranges = VideoPayloadRanges(clean);
  ASSERT_GT(ranges.size(), 20u);
  // ES offset of every payload range's first byte, to place pictures against packets.
  std::vector<size_t> esStart;
  size_t es = 0;
  for (auto [a, b] : ranges) {
    esStart.push_back(es);
    es += b - a;
  }
  std::mt19937 rng(9);
  for (int i = 0; i < 6; ++i) {
    const size_t r = std::uniform_int_distribution<size_t>(1, ranges.size() - 2)(rng);
    // The packet header sits before the payload: the low byte of its length (so that it
    // reaches at most into the next pack), its flags or its header length.
    size_t header = ranges[r].first;
    while (!(clean[header] == 0 && clean[header + 1] == 0 && clean[header + 2] == 1 && clean[header + 3] == 0xE0)) --header;
    const size_t fields[] = {header + 5, header + 6, header + 7, header + 8};
    Bytes damaged = clean;
    const size_t at = fields[i % 4];
    damaged[at] = uint8_t(damaged[at] ^ (1 + rng() % 255));
    SCOPED_TRACE(testing::Message() << "packet " << r << ", byte " << at);
    TDemuxRun run = Demux(damaged, {RandomPieces(uint32_t(i), 3000)});
    ASSERT_FALSE(run.stuck);
    // Pictures wholly outside the damaged packet and its two neighbours.
    const size_t lo = esStart[r - 1], hi = esStart[r + 1] + (ranges[r + 1].second - ranges[r + 1].first);
    const std::vector<TOutFrame>& got = run.frames[0xE000];
    size_t j = 0, pos = 0, spared = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
      const size_t begin = pos, end = pos + frames[k].bytes.size();
      pos = end;
      if (end > lo && begin < hi) continue;
      ++spared;
      while (j < got.size() && !(got[j].bytes == frames[k].bytes)) ++j;
      ASSERT_LT(j, got.size()) << "picture " << k << " lost";
      ++j;
    }
    EXPECT_GT(spared, frames.size() / 2);
  }
}

}  // namespace
}  // namespace qelps::test
