// The raw video demultiplexer on damaged elementary streams: every call returns, frames do
// not depend on the piece sizes, and damage stays with the picture it hit.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "interop/RoundTripHost.h"
#include "robustness/RobustInputs.h"
#include "support/M2vSplitter.h"

namespace qelps::test {
namespace {

// Feeds a raw video stream to the demultiplexer in pieces, drains the ready frames after each
// piece and compares runs. DemuxRaw feeds, DrainRaw collects into one TRawRun, and its stuck flag
// marks a drain that found no end. One test feeds the same damaged bytes whole and in pieces; the
// other checks the clean run against a separate splitter, then uses it as the reference for cut
// and flipped streams.
struct TRawRun {
  std::vector<TOutFrame> frames;
  bool stuck = false;
  size_t Bytes() const {
    size_t n = 0;
    for (const TOutFrame& f : frames) n += f.bytes.size();
    return n;
  }
};

// S_OK with a null sample means no frame is ready, which ends the drain normally. The limit turns
// endless output into a test failure instead of a hang, and false tells the caller to stop
// feeding.
bool DrainRaw(IQELm2vDemuxer* d, TRawRun& run) {
  for (size_t n = 0;; ++n) {
    if (n > 100000) {
      ADD_FAILURE() << "drain does not end";
      run.stuck = true;
      return false;
    }
    ComPtr<IUnknown> out;
    EXPECT_EQ(d->ReceiveData(0, out.Out()), S_OK);
    if (!out) return true;
    run.frames.push_back(ReadFrame(out.Get(), false));
    EXPECT_TRUE(run.frames.back().isSample);
  }
}

// Without a piece function the whole stream goes in as one sample. Otherwise the function gets the
// count of bytes left and must answer within it; 0 becomes 1 so that the loop moves on.
TRawRun DemuxRaw(const Bytes& es, const std::function<size_t(size_t)>& piece = {}) {
  TRawRun run;
  ComPtr<IQELm2vDemuxer> d;
  EXPECT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, d.Out()), S_OK);
  if (!d) return run;
  for (size_t at = 0; at < es.size();) {
    const size_t n = piece ? std::max<size_t>(1, piece(es.size() - at)) : es.size() - at;
    ComPtr<ISampleData> s = BytesSample(es.data() + at, n);
    EXPECT_EQ(d->SendData(s.Get(), nullptr), S_OK);
    at += n;
    if (!DrainRaw(d.Get(), run)) return run;
  }
  // A null sample ends the input, and the drain after it collects the frames that were still held
  // back.
  EXPECT_EQ(d->SendData(nullptr, nullptr), S_OK);
  DrainRaw(d.Get(), run);
  return run;
}

class RawVideoDamage : public ::testing::TestWithParam<EDamage> {};

TEST_P(RawVideoDamage, CallsReturnAndPiecesDoNotMatter) {
  const Bytes& clean = SmallM2v();
  ASSERT_GT(clean.size(), 20000u);
  for (int seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(testing::Message() << DamageName(GetParam()) << ", seed " << seed);
    // The kind stays below the multiplier, so no two cases share a seed: seed 2 with kSplice (2)
    // gives 209460.
    std::mt19937 rng(uint32_t(seed * 104729 + int(GetParam())));
    const Bytes damaged = Damage(clean, GetParam(), rng, 1500);
    const TRawRun whole = DemuxRaw(damaged);
    ASSERT_FALSE(whole.stuck);
    EXPECT_LE(whole.Bytes(), damaged.size());
    const TRawRun pieces = DemuxRaw(damaged, RandomPieces(uint32_t(seed), seed % 2 ? 50 : 3000));
    ASSERT_FALSE(pieces.stuck);
    ASSERT_EQ(pieces.frames.size(), whole.frames.size());
    for (size_t k = 0; k < whole.frames.size(); ++k) {
      ASSERT_TRUE(pieces.frames[k].bytes == whole.frames[k].bytes) << "frame " << k;
      ASSERT_EQ(pieces.frames[k].ticks, whole.frames[k].ticks) << "frame " << k;
      ASSERT_EQ(pieces.frames[k].type, whole.frames[k].type) << "frame " << k;
    }
  }
}

// gtest allows no spaces in parameter names, so "duplicate pack" becomes duplicate_pack.
INSTANTIATE_TEST_SUITE_P(Kinds, RawVideoDamage, ::testing::ValuesIn(kAllDamage), [](const auto& info) {
  std::string n = DamageName(info.param);
  std::replace(n.begin(), n.end(), ' ', '_');
  return n;
});

TEST(RawVideoLocalDamage, CutsAndFlippedSliceBytesStayWithTheirPicture) {
  const Bytes& clean = SmallM2v();
  const std::vector<TM2vSample> pictures = SplitM2v(clean);
  const TRawRun full = DemuxRaw(clean);
  ASSERT_EQ(full.frames.size(), pictures.size());
  for (size_t k = 0; k < pictures.size(); ++k) {
    ASSERT_TRUE(full.frames[k].bytes == SampleBytes(clean, pictures[k])) << k;
    ASSERT_EQ(full.frames[k].type, pictures[k].pictureType) << k;
  }
  std::mt19937 rng(4);
  // A cut: the frames before it, the last one possibly shorter.
  for (int i = 0; i < 6; ++i) {
    const size_t cut = std::uniform_int_distribution<size_t>(1, clean.size() - 1)(rng);
    SCOPED_TRACE(testing::Message() << "cut at " << cut);
    const TRawRun part = DemuxRaw(Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(cut)), FixedPieces(1000));
    ASSERT_LE(part.frames.size(), full.frames.size());
    // Written as k + 1 < size because size() - 1 would wrap when the cut leaves no frame.
    for (size_t k = 0; k + 1 < part.frames.size(); ++k) ASSERT_TRUE(part.frames[k].bytes == full.frames[k].bytes) << k;
  }
  // A flipped byte in slice data: one byte of one picture differs, nothing else.
  for (int i = 0; i < 6; ++i) {
    const size_t k = std::uniform_int_distribution<size_t>(0, pictures.size() - 1)(rng);
    const TM2vSample& p = pictures[k];
    // The search starts halfway into the picture and wants a byte above 1 with two nonzero bytes
    // on either side, so that the flip neither breaks nor completes a 00 00 01 start code.
    size_t at = p.offset + p.size / 2;
    while (at < p.offset + p.size - 3 && !(clean[at] > 1 && clean[at - 1] && clean[at + 1] && clean[at - 2] && clean[at + 2])) ++at;
    Bytes damaged = clean;
    damaged[at] ^= 0x20;
    // 0x20 and 0x21 flip to 0 and 1, values that occur in a start code; the second flip makes them
    // 0x80 and 0x81.
    if (damaged[at] <= 1) damaged[at] ^= 0x80;
    SCOPED_TRACE(testing::Message() << "picture " << k << ", byte " << at);
    const TRawRun run = DemuxRaw(damaged, RandomPieces(uint32_t(i), 2000));
    ASSERT_EQ(run.frames.size(), full.frames.size());
    for (size_t j = 0; j < full.frames.size(); ++j) {
      const Bytes& a = full.frames[j].bytes;
      const Bytes& b = run.frames[j].bytes;
      ASSERT_EQ(a.size(), b.size()) << j;
      const size_t diff = size_t(std::inner_product(a.begin(), a.end(), b.begin(), size_t(0), std::plus<>(),
                                                    [](uint8_t x, uint8_t y) { return size_t(x != y); }));
      ASSERT_EQ(diff, j == k ? 1u : 0u) << "picture " << j;
    }
  }
}

}  // namespace
}  // namespace qelps::test
