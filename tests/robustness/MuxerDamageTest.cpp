// The program stream multiplexer fed damaged elementary streams (flipped, cut, replaced,
// empty, repeated or lost samples, samples without or with wrong times, garbage audio format
// blocks): every call returns S_OK and the output stays a valid program stream of whole
// sectors; damage to the audio never costs video bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/ProgramStreamWalker.h"
#include "interop/RoundTripHost.h"
#include "qelps/Muxer.h"
#include "robustness/MuxDamaged.h"
#include "robustness/RobustInputs.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioMuxHost.h"
#include "support/M2vSplitter.h"

namespace qelps::test {
namespace {

struct TSample {
  uint16_t id;
  Bytes bytes;  // with the format block for audio
  double timeMs;  // < 0: no time
  double orderMs;
};

// The host's samples in feeding order: pictures one by one, audio frame by frame.
std::vector<TSample> CleanSamples() {
  std::vector<TSample> out;
  const Bytes& m2v = SmallM2v();
  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  int displayBase = 0, inGop = 0;
  for (size_t k = 0; k < pictures.size(); ++k) {
    if (pictures[k].gop) {
      displayBase += inGop;
      inGop = 0;
    }
    ++inGop;
    out.push_back({0xE000, SampleBytes(m2v, pictures[k]), 1000.0 + (displayBase + pictures[k].temporalReference) * 40.0,
                   1000.0 + (double(k) - 1) * 40.0});
  }
  TMuxAudioInput a;
  if (!PrepareAudioInput(0xC000, SmallMp2(), 1000.0, a)) ADD_FAILURE() << "audio input";
  uint8_t head[TAudioFormatBlock::kSize];
  a.block.Write(head);
  for (size_t i = 0; i < a.sampleStarts.size(); ++i) {
    const size_t to = i + 1 < a.sampleStarts.size() ? a.sampleStarts[i + 1] : a.es.size();
    Bytes b(head, head + sizeof head);
    b.insert(b.end(), a.es.begin() + std::ptrdiff_t(a.sampleStarts[i]), a.es.begin() + std::ptrdiff_t(to));
    out.push_back({0xC000, std::move(b), a.sampleTimesMs[i], a.sampleTimesMs[i]});
  }
  std::stable_sort(out.begin(), out.end(), [](const TSample& x, const TSample& y) { return x.orderMs < y.orderMs; });
  return out;
}

// Damages some samples of the chosen streams.
std::vector<TSample> DamageSamples(std::vector<TSample> in, bool video, bool audio, std::mt19937& rng) {
  std::vector<TSample> out;
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  for (TSample& s : in) {
    const bool isAudio = s.id != 0xE000;
    if ((isAudio ? !audio : !video) || pick(6) != 0) {
      out.push_back(std::move(s));
      continue;
    }
    const size_t head = isAudio ? TAudioFormatBlock::kSize : 0;
    Bytes& b = s.bytes;
    switch (pick(9)) {
      case 0:  // flipped bytes
        for (size_t i = 0, n = 1 + pick(8); i < n; ++i) b[pick(b.size())] ^= uint8_t(1 + pick(255));
        break;
      case 1:  // cut short, possibly inside the format block
        b.resize(pick(b.size()));
        break;
      case 2:  // replaced by noise, the format block kept
        for (size_t i = head; i < b.size(); ++i) b[i] = uint8_t(rng());
        break;
      case 3:  // empty
        b.clear();
        break;
      case 4:  // sent twice
        out.push_back(s);
        break;
      case 5:  // lost
        continue;
      case 6:  // no time
        s.timeMs = -1;
        break;
      case 7:  // time far off, either way
        s.timeMs += pick(2) ? -5000.0 * double(pick(3)) : 30000.0;
        break;
      case 8:  // a garbage format block (for video: garbage at the front)
        for (size_t i = 0; i < std::min<size_t>(18, b.size()); ++i) b[i] = uint8_t(rng());
        break;
    }
    out.push_back(std::move(s));
  }
  return out;
}

TMuxed Mux(const std::vector<TSample>& samples, int preset) {
  std::vector<TMuxSend> sends;
  for (const TSample& x : samples) sends.push_back({x.id, &x.bytes, x.timeMs});
  return MuxDamaged(preset, {{0xE000, 0}, {0xC000, 0}}, sends);
}

struct TCase {
  const char* name;
  bool video, audio;
};

class MuxerDamage : public ::testing::TestWithParam<std::tuple<int, TCase>> {};

TEST_P(MuxerDamage, CallsReturnAndTheOutputStaysValid) {
  const int preset = std::get<0>(GetParam());
  const TCase& c = std::get<1>(GetParam());
  const std::vector<TSample> clean = CleanSamples();
  const Bytes& m2v = SmallM2v();
  const Bytes videoEs(m2v.begin() + std::ptrdiff_t(SplitM2v(m2v).front().offset), m2v.end());
  for (int seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(uint32_t(seed * 31 + preset));
    const TMuxed m = Mux(DamageSamples(clean, c.video, c.audio, rng), preset);
    ASSERT_GT(m.ps.size(), 0u);
    const TPsWalk walk = WalkMuxOutput(m.ps, size_t(m.sector), 32);
    ASSERT_EQ(walk.error, "");
    for (size_t i = 1; i < walk.scrs.size(); ++i) ASSERT_GT(walk.scrs[i], walk.scrs[i - 1]) << "sector " << i;
    if (!c.video) {
      ASSERT_EQ(walk.es.count(0xE0), 1u);
      EXPECT_TRUE(walk.es.at(0xE0) == videoEs) << "audio damage cost video bytes";
    }
    // Our demultiplexer takes the result apart without trouble.
    const TDemuxRun run = Demux(m.ps, {RandomPieces(uint32_t(seed), 4000)});
    ASSERT_FALSE(run.stuck);
    if (!c.video) {
      EXPECT_TRUE(run.Joined(0xE000) == videoEs);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, MuxerDamage,
                         ::testing::Combine(::testing::Values(0, 2, 5),
                                            ::testing::Values(TCase{"Video", true, false}, TCase{"Audio", false, true},
                                                              TCase{"Both", true, true})),
                         [](const auto& info) {
                           return "Preset" + std::to_string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace qelps::test
