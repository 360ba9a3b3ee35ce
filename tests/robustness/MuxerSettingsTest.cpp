// The multiplexer with sector and padding sizes it cannot honour, and samples with times no
// clock can hold: bad sizes are refused, every call returns, and the output is a program
// stream of whole sectors that carries the whole video.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "qelps/Muxer.h"
#include "robustness/RobustInputs.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioMuxHost.h"
#include "support/M2vSplitter.h"

namespace qelps::test {
namespace {

// Multiplexes one second of video and audio; `time` maps each sample's time.
Bytes MuxSmall(IQELPSMuxer* m, const std::function<double(size_t, double)>& time) {
  Bytes out;
  EXPECT_EQ(m->AddStream(0xE000, 0), S_OK);
  EXPECT_EQ(m->AddStream(0xC000, 0), S_OK);
  const Bytes& es = SmallM2v();
  const std::vector<TM2vSample> pictures = SplitM2v(es);
  TMuxAudioInput a;
  EXPECT_TRUE(PrepareAudioInput(0xC000, SmallMp2(), 1000.0, a));
  uint8_t head[TAudioFormatBlock::kSize];
  a.block.Write(head);
  size_t audio = 0, n = 0;
  for (size_t k = 0; k < pictures.size(); ++k) {
    const double pictureMs = 1000.0 + double(k) * 40.0;
    EXPECT_EQ(m->SendData(0xE000, MakeSample(SampleBytes(es, pictures[k]), time(n++, pictureMs)).Get()), S_OK);
    for (; audio < a.sampleStarts.size() && a.sampleTimesMs[audio] < pictureMs; ++audio) {
      const size_t to = audio + 1 < a.sampleStarts.size() ? a.sampleStarts[audio + 1] : a.es.size();
      Bytes b(head, head + sizeof head);
      b.insert(b.end(), a.es.begin() + std::ptrdiff_t(a.sampleStarts[audio]), a.es.begin() + std::ptrdiff_t(to));
      EXPECT_EQ(m->SendData(0xC000, MakeSample(b, time(n++, a.sampleTimesMs[audio])).Get()), S_OK);
    }
    EXPECT_EQ(Receive(m, 0, out), S_OK);
  }
  EXPECT_EQ(Receive(m, kMuxModeEndOfInput, out), S_OK);
  return out;
}

// The output is a program stream of whole sectors that still carries the whole video.
void ExpectIntact(IQELPSMuxer* m, const Bytes& out) {
  int32_t sector = 0, padding = 0;
  m->get_SectorSize(&sector);
  m->get_PaddingSize(&padding);
  const TPsWalk walk = WalkMuxOutput(out, size_t(sector), size_t(std::max(padding, 0)));
  ASSERT_EQ(walk.error, "");
  const Bytes& es = SmallM2v();
  const Bytes videoEs(es.begin() + std::ptrdiff_t(SplitM2v(es).front().offset), es.end());
  ASSERT_EQ(walk.es.count(0xE0), 1u);
  EXPECT_TRUE(walk.es.at(0xE0) == videoEs) << "video lost";
}

// Start delays outside 0..10 s are refused and keep the value; the accepted extremes still
// carry the whole video (a negative delay lost it, one of days never finished).
TEST(MuxerSettings, StartDelays) {
  const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
  const struct {
    int32_t delay;
    HRESULT result;
  } cases[] = {{0, S_OK}, {10000, S_OK}, {-1, E_INVALIDARG}, {-400, E_INVALIDARG},
               {small, E_INVALIDARG}, {10001, E_INVALIDARG}, {big, E_INVALIDARG}};
  using Put = HRESULT (IQELPSMuxer::*)(int32_t);
  using Get = HRESULT (IQELPSMuxer::*)(int32_t*);
  const struct {
    const char* name;
    Put put;
    Get get;
  } setters[] = {{"video", &IQELPSMuxer::put_VideoDelay, &IQELPSMuxer::get_VideoDelay},
                 {"audio", &IQELPSMuxer::put_AudioDelay, &IQELPSMuxer::get_AudioDelay},
                 {"private", &IQELPSMuxer::put_PrivateDelay, &IQELPSMuxer::get_PrivateDelay}};
  for (const auto& setter : setters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << setter.name << " delay " << c.delay);
      ComPtr<IQELPSMuxer> m = MakeMuxer();
      IQELPSMuxer* raw = m.Get();
      int32_t before = 0, after = 0;
      (raw->*setter.get)(&before);
      EXPECT_EQ((raw->*setter.put)(c.delay), c.result);
      (raw->*setter.get)(&after);
      EXPECT_EQ(after, c.result == S_OK ? c.delay : before);
      ExpectIntact(raw, MuxSmall(raw, [](size_t, double ms) { return ms; }));
    }
  }
}

// The start delays are copied into a stream when AddStream creates it (qelps/Muxer.h): set
// before AddStream they change the output, set after it they change nothing.
TEST(MuxerSettings, StartDelaysAreReadAtAddStream) {
  using Put = HRESULT (IQELPSMuxer::*)(int32_t);
  const struct {
    const char* name;
    Put put;
  } setters[] = {{"video", &IQELPSMuxer::put_VideoDelay}, {"audio", &IQELPSMuxer::put_AudioDelay}};
  const auto identity = [](size_t, double ms) { return ms; };
  ComPtr<IQELPSMuxer> plain = MakeMuxer();
  const Bytes reference = MuxSmall(plain.Get(), identity);
  for (const auto& setter : setters) {
    SCOPED_TRACE(setter.name);
    ComPtr<IQELPSMuxer> before = MakeMuxer();
    ASSERT_EQ((before.Get()->*setter.put)(1000), S_OK);
    const Bytes early = MuxSmall(before.Get(), identity);
    EXPECT_FALSE(early == reference) << "a delay set before AddStream took no effect";

    ComPtr<IQELPSMuxer> after = MakeMuxer();
    ASSERT_EQ(after->AddStream(0xE000, 0), S_OK);
    ASSERT_EQ(after->AddStream(0xC000, 0), S_OK);
    ASSERT_EQ((after.Get()->*setter.put)(1000), S_OK);
    EXPECT_TRUE(MuxSmall(after.Get(), identity) == reference) << "a delay set after AddStream changed the output";
  }
}

// Sector and padding sizes the writer cannot honour are refused and leave the value as it
// was; the accepted extremes still give whole sectors with all the data in them.
TEST(MuxerSettings, SectorAndPaddingSizes) {
  const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
  const struct {
    int32_t sector, padding;
    HRESULT sectorResult, paddingResult;
  } cases[] = {
      {0, 0, E_INVALIDARG, S_OK},          {36, 0, E_INVALIDARG, S_OK},
      {-2048, 0, E_INVALIDARG, S_OK},      {small, 0, E_INVALIDARG, S_OK},
      {65600, 0, E_INVALIDARG, S_OK},      {big, 0, E_INVALIDARG, S_OK},
      {256, 0, S_OK, S_OK},                {65536, 0, S_OK, S_OK},
      {2048, -100, S_OK, E_INVALIDARG},    {2048, 1500, S_OK, E_INVALIDARG},
      {2048, 1024, S_OK, S_OK},            {256, 128, S_OK, S_OK},
      {4096, 20, S_OK, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sector " << c.sector << ", padding " << c.padding);
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    int32_t before = 0, after = 0;
    m->get_SectorSize(&before);
    EXPECT_EQ(m->put_SectorSize(c.sector), c.sectorResult);
    m->get_SectorSize(&after);
    EXPECT_EQ(after, c.sectorResult == S_OK ? c.sector : before);
    m->get_PaddingSize(&before);
    EXPECT_EQ(m->put_PaddingSize(c.padding), c.paddingResult);
    m->get_PaddingSize(&after);
    EXPECT_EQ(after, c.paddingResult == S_OK ? c.padding : before);
    ExpectIntact(m.Get(), MuxSmall(m.Get(), [](size_t, double ms) { return ms; }));
  }
  // A sector size that would leave no room beside the padding is refused as well.
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ASSERT_EQ(m->put_PaddingSize(1000), S_OK);
  EXPECT_EQ(m->put_SectorSize(1024), E_INVALIDARG);
}

TEST(MuxerSettings, SampleTimesNoClockCanHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::function<double(size_t, double)> times[] = {
      [=](size_t n, double ms) { return n % 3 == 1 ? nan : ms; },
      [=](size_t n, double ms) { return n % 5 == 2 ? inf : n % 5 == 4 ? -inf : ms; },
      [](size_t n, double ms) { return n % 4 == 3 ? -1e300 : ms; },
      // Far off both ways: data stamped far ahead held in a buffer with earlier data behind
      // it used to stall the clock one pack at a time.
      [](size_t n, double ms) { return n % 5 == 2 ? 1e300 : n % 5 == 4 ? -1e300 : ms; },
      [](size_t n, double ms) { return n % 5 == 2 ? 1e13 : n % 5 == 4 ? -1e13 : ms; },
      [](size_t n, double ms) { return ms - 1e6 + double(n % 2) * 2e6; },
      [](size_t, double ms) { return -ms; },
  };
  for (size_t i = 0; i < std::size(times); ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    ExpectIntact(m.Get(), MuxSmall(m.Get(), times[i]));
  }
}

}  // namespace
}  // namespace qelps::test
