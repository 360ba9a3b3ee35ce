// The program stream multiplexer fed damaged MPEG-4 video: flipped, cut, replaced, empty,
// repeated or lost VOP samples, samples with wrong or no times, and the stream cut into
// pieces that follow no VOP boundary. Every call returns S_OK, the output is a valid program
// stream, and the video it carries is the input's bytes from the first accepted sample on.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "qelps/ComPtr.h"
#include "support/ProgramStreamWalker.h"
#include "interop/RoundTripHost.h"
#include "qelps/Muxer.h"
#include "robustness/HeapMeter.h"
#include "robustness/MuxDamaged.h"
#include "robustness/RobustInputs.h"
#include "support/M4vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

const Bytes& AspM4v() {
  static const Bytes bytes = ReadFileBytes(MakeFixture(
      "m4v_asp_352x288_bf2.m4v",
      "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg4 -bf 2 -g 12 -b:v 800k -f m4v {out}"));
  return bytes;
}

struct TVop {
  Bytes bytes;
  double timeMs;  // < 0: none
};

std::vector<TVop> CleanVops() {
  const Bytes& es = AspM4v();
  std::vector<TVop> out;
  for (const TM4vSample& s : SplitM4v(es)) out.push_back({SampleBytes(es, s), -1});
  return out;
}

std::vector<TVop> DamageVops(std::vector<TVop> in, std::mt19937& rng) {
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<TVop> out;
  double t = 1000;
  for (TVop& v : in) {
    v.timeMs = pick(3) ? -1 : t;
    t += 40;
    if (pick(5) != 0 || v.bytes.empty()) {
      out.push_back(std::move(v));
      continue;
    }
    Bytes& b = v.bytes;
    switch (pick(8)) {
      case 0:
        for (size_t i = 0, n = 1 + pick(8); i < n; ++i) b[pick(b.size())] ^= uint8_t(1 + pick(255));
        break;
      case 1:
        b.resize(pick(b.size()));
        break;
      case 2:
        for (size_t i = pick(b.size()); i < b.size(); ++i) b[i] = uint8_t(rng());
        break;
      case 3:
        b.clear();
        break;
      case 4:
        out.push_back(v);
        break;
      case 5:
        continue;
      case 6:
        v.timeMs = pick(2) ? 0.001 : 1e7;
        break;
      case 7:  // a start code of another kind where the VOP's was
        for (size_t i = 0; i + 3 < b.size(); ++i) {
          if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB6) {
            b[i + 3] = uint8_t(pick(2) ? 0x20 : 0xB0);
            break;
          }
        }
        break;
    }
    out.push_back(std::move(v));
  }
  return out;
}

TMuxed MuxVops(const std::vector<TVop>& vops, int preset) {
  std::vector<TMuxSend> sends;
  for (const TVop& v : vops) sends.push_back({0xE000, &v.bytes, v.timeMs});
  return MuxDamaged(preset, {{0xE000, 1}}, sends);
}

// True when es is the concatenation of the samples from some index on (empty samples aside).
bool IsSampleSuffix(const Bytes& es, const std::vector<TVop>& vops) {
  size_t total = 0;
  for (const TVop& v : vops) total += v.bytes.size();
  size_t start = 0;
  for (size_t d = 0; d <= vops.size(); ++d) {
    if (total - start == es.size()) {
      size_t at = 0;
      bool same = true;
      for (size_t k = d; k < vops.size() && same; ++k) {
        same = std::equal(vops[k].bytes.begin(), vops[k].bytes.end(), es.begin() + std::ptrdiff_t(at));
        at += vops[k].bytes.size();
      }
      return same;
    }
    if (d < vops.size()) start += vops[d].bytes.size();
  }
  return false;
}

class Mpeg4MuxDamage : public ::testing::TestWithParam<int> {};

TEST_P(Mpeg4MuxDamage, OutputStaysValidAndCarriesTheAcceptedSamples) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const int preset = GetParam();
  const std::vector<TVop> clean = CleanVops();
  ASSERT_GT(clean.size(), 40u);
  for (int seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(uint32_t(seed * 131 + preset));
    const std::vector<TVop> vops = seed == 0 ? clean : DamageVops(clean, rng);
    const TMuxed m = MuxVops(vops, preset);
    ASSERT_GT(m.ps.size(), 0u);
    const TPsWalk walk = WalkMuxOutput(m.ps, size_t(m.sector), 32);
    ASSERT_EQ(walk.error, "");
    for (size_t i = 1; i < walk.scrs.size(); ++i) ASSERT_GT(walk.scrs[i], walk.scrs[i - 1]) << "sector " << i;
    ASSERT_EQ(walk.es.count(0xE0), 1u);
    EXPECT_TRUE(IsSampleSuffix(walk.es.at(0xE0), vops)) << walk.es.at(0xE0).size() << " video bytes";
    if (seed == 0) {
      EXPECT_TRUE(walk.es.at(0xE0) == AspM4v());
    }
    const TDemuxRun run = Demux(m.ps, {RandomPieces(uint32_t(seed), 3000)});
    ASSERT_FALSE(run.stuck);
    EXPECT_TRUE(run.Joined(0xE000) == walk.es.at(0xE0));
  }
}

// A host that sends the stream in pieces that follow no VOP (a sample is taken to be one VOP,
// so this is misuse): the calls return, memory stays small, the output stays valid and what
// video it carries is the pieces from the first accepted one on.
TEST_P(Mpeg4MuxDamage, PiecesAcrossVopBoundariesGiveValidOutput) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const Bytes& es = AspM4v();
  for (size_t piece : {size_t(1), size_t(7), size_t(2048)}) {
    SCOPED_TRACE(piece);
    const Bytes part(es.begin(), es.begin() + std::ptrdiff_t(std::min(es.size(), piece == 1 ? size_t(20000) : es.size())));
    std::vector<TVop> vops;
    for (size_t at = 0; at < part.size(); at += piece) {
      vops.push_back({Bytes(part.begin() + std::ptrdiff_t(at), part.begin() + std::ptrdiff_t(std::min(part.size(), at + piece))), -1});
    }
    const int64_t base = LiveHeapBytes();
    const TMuxed m = MuxVops(vops, GetParam());
    EXPECT_LT(LiveHeapBytes() - base, int64_t(1) << 20);
    const TPsWalk walk = WalkMuxOutput(m.ps, size_t(m.sector), 32);
    ASSERT_EQ(walk.error, "");
    const Bytes video = walk.es.count(0xE0) ? walk.es.at(0xE0) : Bytes();
    EXPECT_TRUE(IsSampleSuffix(video, vops)) << video.size() << " of " << part.size();
    // Pieces that begin a sequence are taken, so most of the 2048-byte pieces come out.
    if (piece == 2048) {
      EXPECT_GT(video.size(), part.size() / 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Presets, Mpeg4MuxDamage, ::testing::Values(2, 5));

}  // namespace
}  // namespace qelps::test
