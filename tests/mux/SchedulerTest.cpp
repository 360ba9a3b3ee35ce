// Multiplex scheduler: start and rate, waiting rules, flushes and end packs, the clock jump at
// group starts, disabling streams that never get ready, and the overload state.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/ProgramStreamWalker.h"
#include "mux/CMuxer.h"
#include "support/MiniVideoStream.h"

namespace qelps {
namespace {

using test::MiniStream;

struct CEngine {
  explicit CEngine(int preset = 2) { EXPECT_TRUE(m.Reset(preset)); }
  void Send(uint16_t id, const std::vector<uint8_t>& s, std::optional<double> ms = {}) {
    m.SendBytes(id, s.data(), static_cast<int32_t>(s.size()), ms.has_value(), ms.value_or(0));
  }
  // Bytes of one ReceiveData.
  std::vector<uint8_t> Receive(int mode) {
    m.Multiplex(mode);
    m.WritePacks();
    std::vector<uint8_t> out;
    out.swap(m.output);
    all.insert(all.end(), out.begin(), out.end());
    return out;
  }
  CMuxer m;
  std::vector<uint8_t> all;
};

TEST(SchedulerStart, RateFromNominalBitRateAndFirstPacks) {
  CEngine e;
  ASSERT_TRUE(e.m.AddStream(0xE000, 0));
  // 4.8 Mbit/s nominal = 600000 bytes/s, more than the small pictures measure.
  for (const auto& s : MiniStream(3, 12, 800, 12000)) e.Send(0xE000, s);
  e.Receive(0);
  ASSERT_TRUE(e.m.started);
  EXPECT_EQ(e.m.streams[0]->rate, 600000);
  EXPECT_EQ(e.m.packWriter->headerRate, 25651);
  EXPECT_EQ(e.m.packWriter->ticksPerPack, 43130);
  e.Receive(kModeEndOfInput);
  const test::TPsWalk w = test::WalkMuxOutput(e.all, 2048);
  ASSERT_EQ(w.error, "");
  ASSERT_GE(w.scrs.size(), 3u);
  EXPECT_EQ(w.scrs[0], 0);      // system header pack
  EXPECT_EQ(w.scrs[1], 43130);  // first video pack
  EXPECT_EQ(w.systemHeaders, 1);
}

// Normal operation waits until every stream holds two packets and the start of a further group.
TEST(SchedulerWaiting, NothingUntilTheNextGroupIsQueued) {
  CEngine e;
  e.m.AddStream(0xE000, 0);
  const auto s = MiniStream(3, 12, 800);
  size_t i = 0;
  for (; i <= 12; ++i) e.Send(0xE000, s[i]);  // first group and the next group's I picture
  EXPECT_TRUE(e.Receive(0).empty());
  EXPECT_TRUE(e.m.started);
  for (; i <= 24; ++i) e.Send(0xE000, s[i]);  // the second group closes when the third starts
  EXPECT_FALSE(e.Receive(0).empty());
}

struct TFlushCase {
  int preset;
  int endCodes;
};

// A flush emits every queued packet and one end pack; a second flush adds another end pack
// one pack duration later. Presets without end packs end without the end code.
TEST(SchedulerFlush, EndPackPerFlush) {
  for (const TFlushCase c : {TFlushCase{2, 1}, TFlushCase{0, 1}, TFlushCase{3, 0}}) {
    SCOPED_TRACE("preset " + std::to_string(c.preset));
    CEngine e(c.preset);
    e.m.AddStream(0xE000, 0);
    const auto s = MiniStream(2, 12, 800);
    std::vector<uint8_t> es;
    for (const auto& p : s) {
      e.Send(0xE000, p);
      es.insert(es.end(), p.begin(), p.end());
    }
    const std::vector<uint8_t> first = e.Receive(kModeEndOfInput);
    const size_t sector = static_cast<size_t>(e.m.packWriter->SectorSize);
    test::TPsWalk w = test::WalkMuxOutput(first, sector);
    ASSERT_EQ(w.error, "");
    EXPECT_TRUE(w.es.at(0xE0) == es);
    EXPECT_EQ(w.endCodes, c.endCodes);
    EXPECT_EQ(w.endsWithEndCode, c.endCodes == 1);
    for (const auto& b : e.m.streams[0]->buffer->held) EXPECT_TRUE(b->chunks.empty());
    EXPECT_TRUE(e.m.streams[0]->buffer->held.empty());
    const int64_t endScr = e.m.packWriter->scr;  // the end pack's clock
    const std::vector<uint8_t> second = e.Receive(kModeEndOfInput);
    if (c.endCodes == 0) {
      EXPECT_TRUE(second.empty());
      continue;
    }
    w = test::WalkMuxOutput(second, sector);
    ASSERT_EQ(w.sectors, 1);
    EXPECT_EQ(w.endCodes, 1);
    EXPECT_EQ(e.m.packWriter->scr, endScr + e.m.packWriter->ticksPerPack);
    // MPEG-1 packs carry the clock in 90 kHz units only.
    const int64_t resolution = c.preset <= 1 ? 300 : 1;
    EXPECT_EQ(w.scrs[0], e.m.packWriter->scr / resolution * resolution);
  }
}

// A group whose decoding time lies ahead of the clock makes the clock jump to it; sample
// times far apart therefore give a gap in the SCR, not a long run of idle slots.
TEST(SchedulerClock, JumpsToGroupDecodingTime) {
  CEngine e;
  e.m.AddStream(0xE000, 0);
  const auto s = MiniStream(3, 12, 800);
  for (size_t i = 0; i < s.size(); ++i) {
    std::optional<double> ms;
    if (i == 0) ms = 0.0;
    if (i == 12) ms = 10000.0;  // second group ten seconds later
    if (i == 24) ms = 3600e3;   // third group an hour later
    e.Send(0xE000, s[i], ms);
    e.Receive(0);
  }
  e.Receive(kModeEndOfInput);
  const test::TPsWalk w = test::WalkMuxOutput(e.all, 2048);
  ASSERT_EQ(w.error, "");
  const int64_t startDelay = 360 * 90;
  for (int64_t groupPts : {int64_t{900000}, int64_t{3600 * 90000}}) {
    bool found = false;
    for (size_t k = 0; k < w.pes.size(); ++k) {
      if (w.pes[k].pts != startDelay + groupPts) continue;
      found = true;
      const int64_t dts = w.pes[k].dts;
      EXPECT_EQ(dts, startDelay + groupPts - 3600);
      // The pack carrying the group start is sent at its decoding time less the start delay.
      EXPECT_EQ(w.scrs[w.pes[k].sector], (dts - startDelay) * 300) << groupPts;
    }
    EXPECT_TRUE(found) << groupPts;
  }
  for (size_t i = 1; i < w.scrs.size(); ++i) ASSERT_GT(w.scrs[i], w.scrs[i - 1]);
}

// A stream disabled while running is skipped; its queued packets stay queued.
TEST(SchedulerRunning, DisabledStreamKeepsItsPackets) {
  CEngine e;
  e.m.AddStream(0xE000, 0);
  e.m.AddStream(0xE100, 0);
  const auto s = MiniStream(4, 12, 800);
  for (size_t i = 0; i < 30; ++i) {
    e.Send(0xE000, s[i]);
    e.Send(0xE100, s[i]);
  }
  e.Receive(0);
  ASSERT_TRUE(e.m.started);
  CESStream& b = *e.m.FindStream(0xE100);
  b.enabled = false;
  for (size_t i = 30; i < s.size(); ++i) e.Send(0xE000, s[i]);
  const size_t queued = b.buffer->queued.size();
  ASSERT_GT(queued, 0u);
  e.Receive(kModeEndOfInput);
  EXPECT_EQ(b.buffer->queued.size(), queued);
}

// A stream that never receives data blocks the start until another holds more than 8 s; then
// it is disabled and the next call starts.
TEST(SchedulerStart, DisablesStreamThatNeverGetsReady) {
  CEngine e;
  e.m.AddStream(0xE000, 0);
  e.m.AddStream(0xE100, 0);
  for (const auto& s : MiniStream(19, 12, 300)) e.Send(0xE000, s);  // 9.12 s
  EXPECT_TRUE(e.Receive(0).empty());
  EXPECT_FALSE(e.m.started);
  EXPECT_FALSE(e.m.FindStream(0xE100)->enabled);
  EXPECT_TRUE(e.m.FindStream(0xE000)->enabled);
  EXPECT_FALSE(e.Receive(0).empty());
  EXPECT_TRUE(e.m.started);
}

TEST(SchedulerStart, ShorterWaitKeepsWaiting) {
  CEngine e;
  e.m.AddStream(0xE000, 0);
  e.m.AddStream(0xE100, 0);
  for (const auto& s : MiniStream(10, 12, 300)) e.Send(0xE000, s);  // 4.8 s
  EXPECT_TRUE(e.Receive(0).empty());
  EXPECT_TRUE(e.Receive(0).empty());
  EXPECT_TRUE(e.m.FindStream(0xE100)->enabled);
  EXPECT_FALSE(e.m.started);
  // A flush start gives up on the stream that is not ready.
  EXPECT_FALSE(e.Receive(kModeEndOfInput).empty());
  EXPECT_FALSE(e.m.FindStream(0xE100)->enabled);
}

// One stream more than 5 s ahead of a starving one: overload is set, the starving stream reads
// StreamNoData, the other stream's packets keep flowing, and when the starving stream's
// samples arrive again (in the middle of a group) none of them is lost.
TEST(SchedulerOverload, StarvingStreamReportedOthersFlowNothingLost) {
  CEngine e;
  e.m.AddStream(0xE000, 0);
  e.m.AddStream(0xE100, 0);
  const auto a = MiniStream(20, 12, 300);
  const auto b = MiniStream(20, 12, 300);
  for (size_t i = 0; i < 30; ++i) {
    e.Send(0xE000, a[i]);
    e.Send(0xE100, b[i]);
  }
  e.Receive(0);
  ASSERT_TRUE(e.m.started);
  EXPECT_FALSE(e.m.packWriter->overload);
  size_t flowed = 0;
  bool reported = false;
  for (size_t i = 30; i < a.size(); ++i) {
    e.Send(0xE000, a[i]);
    if (e.m.packWriter->overload) {
      reported = reported || e.m.StreamNoData(0xE100);
      EXPECT_FALSE(e.m.StreamNoData(0xE000));
    }
    flowed += e.Receive(0).size();
  }
  EXPECT_TRUE(reported);
  EXPECT_GT(flowed, 0u);
  for (size_t i = 30; i < b.size(); ++i) {
    e.Send(0xE100, b[i]);
    e.Receive(0);
  }
  e.Receive(kModeEndOfInput);
  const test::TPsWalk w = test::WalkMuxOutput(e.all, 2048);
  EXPECT_EQ(w.error, "");
  std::vector<uint8_t> esA, esB;
  for (const auto& s : a) esA.insert(esA.end(), s.begin(), s.end());
  for (const auto& s : b) esB.insert(esB.end(), s.begin(), s.end());
  EXPECT_TRUE(w.es.at(0xE0) == esA);
  EXPECT_TRUE(w.es.at(0xE1) == esB);
}

}  // namespace
}  // namespace qelps

namespace qelps {
namespace {

// A clip too short to become ready (one group, well under 3 s; a few audio frames) is sent
// whole at the end of the input instead of being dropped.
TEST(SchedulerFlush, ShortClipIsSentWhole) {
  struct TClip {
    const char* name;
    int pictures;     // one group
    int audioFrames;  // MPEG audio frames, 0 none
  };
  for (const TClip c : {TClip{"OneGroup", 12, 0}, TClip{"OneGroupWithAudio", 6, 8}, TClip{"FewAudioFrames", 0, 4}}) {
    SCOPED_TRACE(c.name);
    CEngine e;
    std::vector<uint8_t> video, audio;
    if (c.pictures) {
      ASSERT_TRUE(e.m.AddStream(0xE000, 0));
    }
    if (c.audioFrames) {
      ASSERT_TRUE(e.m.AddStream(0xC000, 0));
    }
    const auto pictures = MiniStream(1, c.pictures, 800);
    for (size_t i = 0; i < pictures.size(); ++i) {
      e.Send(0xE000, pictures[i], i == 0 ? std::optional<double>(0.0) : std::nullopt);
      video.insert(video.end(), pictures[i].begin(), pictures[i].end());
    }
    // MPEG-1 Layer II, 48 kHz, 192 kbit/s: 576-byte frames, behind their format block.
    const std::vector<uint8_t> block = {0x50, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0,
                                        0x5D, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00};
    for (int f = 0; f < c.audioFrames; ++f) {
      std::vector<uint8_t> frame = {0xFF, 0xFD, 0xA4, 0x04};
      frame.resize(576, static_cast<uint8_t>(f));
      std::vector<uint8_t> s = block;
      s.insert(s.end(), frame.begin(), frame.end());
      e.Send(0xC000, s, f == 0 ? std::optional<double>(0.0) : std::nullopt);
      audio.insert(audio.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(e.Receive(0).empty());
    e.Receive(kModeEndOfInput);
    const test::TPsWalk w = test::WalkMuxOutput(e.all, 2048);
    ASSERT_EQ(w.error, "");
    if (c.pictures) {
      ASSERT_EQ(w.es.count(0xE0), 1u);
      EXPECT_TRUE(w.es.at(0xE0) == video);
    }
    if (c.audioFrames) {
      ASSERT_EQ(w.es.count(0xC0), 1u);
      EXPECT_TRUE(w.es.at(0xC0) == audio);
    }
  }
}

}  // namespace
}  // namespace qelps
