// The multiplexer's audio parsers: unit lengths, detection, timing and sub-stream headers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "esparse/CAC3Parser.h"
#include "syntax/CAc3Info.h"
#include "esparse/CDTSParser.h"
#include "syntax/CDtsHeader.h"
#include "esparse/CMPParser.h"
#include "syntax/CMpegAudioHeader.h"
#include "esparse/CPCMParser.h"
#include "esparse/IParserHost.h"
#include "mux/CPacket.h"
#include "qelps/AudioFormatBlock.h"
#include "storage/CStreamStorage.h"
#include "support/AudioFixtures.h"

namespace qelps {
namespace {

using Bytes = std::vector<uint8_t>;
using H = CMpegAudioHeader;

class FakeHost final : public IParserHost {
 public:
  explicit FakeHost(uint16_t streamId = 0xC000) { settings.streamId = streamId; }
  TParserSettings ParserSettings() const override { return settings; }
  TTimeBase& SharedTimeBase() override { return base; }
  void ApplyDefaultPstd(EPstdDefault entry) override { pstd.push_back(entry); }

  TParserSettings settings;
  TTimeBase base;
  std::vector<EPstdDefault> pstd;
};

void Append(Bytes& out, const Bytes& in) { out.insert(out.end(), in.begin(), in.end()); }

Bytes MpegFrame(uint32_t version, uint32_t layer, uint32_t bitrateIndex, uint32_t sampling,
                bool padding) {
  const H h = H::Make(version, layer, bitrateIndex, sampling, padding, 0);
  Bytes f(size_t(h.FrameBytes()), 0);
  h.Write(f.data());
  return f;
}

Bytes Ac3Frame(const TAc3Header& h) {
  Bytes f(size_t(CAc3Info::FrameBytes(h)), 0);
  CAc3Info::Write(f.data(), h);
  return f;
}

Bytes DtsFrame(uint32_t fsize) {
  TDtsHeader h;
  h.fsize = fsize;
  Bytes f(fsize + 1, 0);
  CDtsHeader::Write(f.data(), h);
  return f;
}

TAudioFormatBlock Block(uint16_t tag, int channels, uint32_t rate, uint32_t bytesPerSecond,
                        int bits = 16) {
  TAudioFormatBlock b;
  b.formatTag = tag;
  b.channels = uint16_t(channels);
  b.samplesPerSec = rate;
  b.avgBytesPerSec = bytesPerSecond;
  b.blockAlign = 1;
  b.bitsPerSample = uint16_t(bits);
  return b;
}

// Feeds `bytes` in pieces of `chunk` bytes (each with the block, as the stream intake
// does) and collects every unit the parser hands out.
struct Cut {
  std::vector<int32_t> sizes;
  std::vector<int64_t> pts;
  std::vector<int64_t> positions;
  Bytes joined;
};

Cut Feed(CESAudioParser& p, const Bytes& bytes, size_t chunk,
         std::optional<TAudioFormatBlock> block,
         const std::function<int64_t(size_t)>& ptsOfChunk = nullptr) {
  Cut cut;
  for (size_t off = 0; off < bytes.size(); off += chunk) {
    const size_t n = std::min(chunk, bytes.size() - off);
    if (block) block->Write(p.GetFormatBlock());
    p.Feed(bytes.data() + off, int32_t(n), ptsOfChunk ? ptsOfChunk(off) : -1, -1);
    while (auto u = p.NextFrame()) {
      cut.sizes.push_back(u->size);
      cut.pts.push_back(u->pts);
      cut.positions.push_back(u->position);
      Bytes b(size_t(u->size));
      u->data->ReadBytes(b.data(), u->data->GetStart(), u->size);
      Append(cut.joined, b);
    }
  }
  return cut;
}

// One table for the unit lengths of every format.
TEST(AudioParsers, UnitLengths) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<CESAudioParser>(FakeHost&)> make;
    Bytes stream;
    std::optional<TAudioFormatBlock> block;
    std::vector<int32_t> units;
    double framePeriod;
  };
  auto mp = [](FakeHost& h) { return std::make_unique<CMPParser>(h); };
  auto ac3 = [](FakeHost& h) { return std::make_unique<CAC3Parser>(h); };
  auto dts = [](FakeHost& h) { return std::make_unique<CDTSParser>(h); };
  auto pcm = [](FakeHost& h) { return std::make_unique<CPCMParser>(h); };

  std::vector<Case> cases;
  {
    Bytes s;
    for (bool pad : {false, true, false, false}) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, pad));
    cases.push_back({"Layer II 48k 192k, padded frame 577", mp, s, Block(0x50, 2, 48000, 24000),
                     {576, 577, 576, 576}, 2160});
  }
  {
    Bytes s;
    for (bool pad : {false, true, false}) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldIII, 9, 0, pad));
    // A frame at 160 kbit/s does not match the pattern: it joins the unit before it.
    Append(s, MpegFrame(H::kVersion1, H::kLayerFieldIII, 10, 0, false));
    Append(s, MpegFrame(H::kVersion1, H::kLayerFieldIII, 9, 0, false));
    Append(s, MpegFrame(H::kVersion1, H::kLayerFieldIII, 9, 0, false));
    cases.push_back({"Layer III 44.1k 128k: 417, 418 padded, other rate absorbed", mp, s,
                     Block(0x55, 2, 44100, 16000), {417, 418, 417 + 522, 417, 417}, 103680000.0 / 44100});
  }
  {
    Bytes s;
    for (int i = 0; i < 6; ++i) Append(s, Ac3Frame({0, 30, 8, 0, 2, 0}));
    cases.push_back({"AC-3 48k 448k", ac3, s, Block(0x92, 2, 48000, 56000, 0),
                     {1792, 1792, 1792, 1792, 1792, 1792}, 2880});
  }
  {
    Bytes s;
    for (int i = 0; i < 3; ++i) Append(s, DtsFrame(2012));
    cases.push_back({"DTS FSIZE 2012", dts, s, std::nullopt, {2013, 2013, 2013}, 960});
  }
  {
    Bytes s(320 * 3 + 100, 0x11);
    cases.push_back({"LPCM 48k 16 bit stereo", pcm, s, Block(0x674D, 2, 48000, 192000), {320, 320, 320}, 150});
  }
  {
    Bytes s;
    for (int i = 0; i < 6; ++i) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldI, 12, 1, false));
    cases.push_back({"Layer I: no units", mp, s, Block(0x50, 2, 48000, 48000), {}, 0});
  }
  {
    Bytes s;
    for (int i = 0; i < 6; ++i) Append(s, MpegFrame(H::kVersion2, H::kLayerFieldII, 8, 1, false));
    cases.push_back({"MPEG-2 24k: no units", mp, s, Block(0x50, 2, 24000, 8000), {}, 0});
  }
  {
    Bytes s;
    for (int i = 0; i < 6; ++i) Append(s, Ac3Frame({1, 20, 8, 0, 2, 0}));
    cases.push_back({"AC-3 44.1k: no units", ac3, s, Block(0x92, 2, 44100, 24000, 0), {}, 0});
  }

  for (const auto& c : cases) {
    // Whole stream at once, and pieces that split headers.
    for (size_t chunk : {size_t(100000), size_t(997), size_t(61)}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(chunk));
      FakeHost host(0xBD80);
      auto p = c.make(host);
      const Cut cut = Feed(*p, c.stream, chunk, c.block);
      EXPECT_EQ(cut.sizes, c.units);
      if (!c.units.empty()) {
        EXPECT_DOUBLE_EQ(p->FramePeriod(), c.framePeriod);
        // Units are the stream's bytes in order, none lost or repeated.
        EXPECT_TRUE(std::equal(cut.joined.begin(), cut.joined.end(), c.stream.begin()));
      }
    }
  }
}

TEST(AudioParsers, FormatAndPatternsFromTheFirstHeader) {
  {
    FakeHost host;
    CMPParser p(host);
    Bytes s;
    for (int i = 0; i < 3; ++i) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));
    Feed(p, s, s.size(), std::nullopt);
    const TAudioFormatBlock f = p.Format();
    EXPECT_EQ(f.formatTag, 0x50);
    EXPECT_EQ(f.samplesPerSec, 48000u);
    EXPECT_EQ(f.avgBytesPerSec, 24000u);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(p.ExpectedHeader(), 0xFFFC0400u);
    EXPECT_EQ(p.HeaderMask(), 0xFFFE0C00u);
    EXPECT_EQ(p.LayerFormat(), 1);
    ASSERT_EQ(host.pstd.size(), 1u);
    EXPECT_EQ(host.pstd[0], EPstdDefault::MpegAudio);
  }
  {
    FakeHost host;
    CMPParser p(host);
    Bytes s;
    for (int i = 0; i < 3; ++i) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldIII, 9, 2, false));
    Feed(p, s, s.size(), std::nullopt);
    EXPECT_EQ(p.Format().formatTag, 0x55);
    EXPECT_EQ(p.ExpectedHeader(), 0xFFFA0800u | (9u << 12));
    EXPECT_EQ(p.HeaderMask(), 0xFFFEFC00u);
    ASSERT_EQ(host.pstd.size(), 1u);
    EXPECT_EQ(host.pstd[0], EPstdDefault::MpegAudioL3);
  }
  {
    FakeHost host(0xBD81);
    CAC3Parser p(host);
    Bytes s;
    for (int i = 0; i < 5; ++i) Append(s, Ac3Frame({0, 20, 8, 0, 7, 1}));
    Feed(p, s, s.size(), std::nullopt);
    EXPECT_EQ(p.Format().formatTag, 0x92);
    EXPECT_EQ(p.Format().avgBytesPerSec, 24000u);
    EXPECT_EQ(p.Format().channels, 7) << "the channel code of acmod 7";
    EXPECT_EQ(p.SamplesPerFrame(), 1536);
    EXPECT_EQ(p.ExpectedHeader(), 0x0000E000u);
    EXPECT_EQ(p.HeaderMask(), 0xC000E000u);
  }
}

TEST(AudioParsers, Ac3ChannelModeByMajorityAndDualMonoRefused) {
  const struct {
    const char* name;
    std::vector<uint32_t> acmods;
    bool detected;
    uint16_t channels;
  } cases[] = {
      {"all stereo", {2, 2, 2, 2, 2, 2}, true, 2},
      {"first and third agree", {6, 2, 6, 6, 6, 6}, true, 6},
      {"second and third agree", {1, 3, 3, 3, 3, 3}, true, 4},
      {"dual mono", {0, 0, 0, 0, 0, 0}, false, 0},
  };
  for (const auto& c : cases) {
    FakeHost host(0xBD80);
    CAC3Parser p(host);
    Bytes s;
    for (uint32_t a : c.acmods) Append(s, Ac3Frame({0, 20, 8, 0, a, 0}));
    const Cut cut = Feed(p, s, 500, std::nullopt);
    EXPECT_EQ(p.FormatKnown(), c.detected) << c.name;
    EXPECT_EQ(!cut.sizes.empty(), c.detected) << c.name;
    if (c.detected) {
      EXPECT_EQ(p.Format().channels, c.channels) << c.name;
    }
  }
}

TEST(AudioParsers, TimesFollowTheFrameClockAndStampsReanchorIt) {
  FakeHost host(0xBD80);
  host.settings.audioDelay = 100;  // 9000 ticks
  CAC3Parser p(host);
  Bytes s;
  for (int i = 0; i < 8; ++i) Append(s, Ac3Frame({0, 20, 8, 0, 2, 0}));  // 768 bytes, 2880 ticks
  // Samples of two frames each, every one stamped with the time of its first frame; the
  // third jumps one second ahead. A sample's stamp belongs to the first unit beginning in
  // it, never to a unit that began before the sample.
  const Cut cut = Feed(p, s, 2 * 768, Block(0x92, 2, 48000, 24000, 0), [](size_t off) -> int64_t {
    const int64_t k = int64_t(off / (2 * 768));
    return 90000 + k * 5760 + (k >= 2 ? 90000 : 0);
  });
  ASSERT_EQ(cut.sizes.size(), 8u);
  const int64_t d = 9000;  // the first stamp sets the time base to its pts - startDelay
  EXPECT_EQ(host.base.value, 90000 - d);
  const std::vector<int64_t> expect = {d,          d + 2880,          d + 5760,
                                       d + 8640,   d + 101520,        d + 101520 + 2880,
                                       d + 101520 + 5760, d + 101520 + 8640};
  EXPECT_EQ(cut.pts, expect);
  EXPECT_EQ(p.PendingStamps(), 0);
}

// A flush in the middle of a frame drops the input not yet cut and, with it, the stamps of
// that input: the input after it is timed by its own stamps from its first unit on.
TEST(AudioParsers, StampsOfDiscardedInputDoNotTimeLaterInput) {
  FakeHost host(0xC000);
  host.base = {true, 0};
  CMPParser p(host);
  Bytes s;
  for (int i = 0; i < 6; ++i) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));  // 576 bytes
  // Samples of 1.25 frames, each stamped with the time of the first frame beginning in it.
  const auto stampOf = [](int64_t origin) {
    return [origin](size_t off) -> int64_t { return origin + int64_t((off + 575) / 576) * 2160; };
  };
  const Cut before = Feed(p, Bytes(s.begin(), s.begin() + 2700), 720, Block(0x50, 2, 48000, 24000), stampOf(90000));
  ASSERT_EQ(before.sizes.size(), 4u);  // the fifth frame, and the last sample's stamp, wait
  EXPECT_EQ(p.PendingStamps(), 1);
  p.DiscardInput();
  EXPECT_EQ(p.PendingStamps(), 0);
  const Cut after = Feed(p, s, 720, Block(0x50, 2, 48000, 24000), stampOf(900000));
  ASSERT_EQ(after.sizes.size(), 6u);
  for (size_t i = 0; i < after.pts.size(); ++i) EXPECT_EQ(after.pts[i], 900000 + int64_t(i) * 2160) << i;
}

// PCM is timed by its byte count: packet stamps that wander around the sample clock (a
// peer's stamps of each packet's first byte, running 1.5 % fast) leave the units regular;
// a break in the input moves the clock.
TEST(AudioParsers, LpcmKeepsItsSampleClockUnderIrregularStamps) {
  FakeHost host(0xBDA0);
  host.base = {true, 0};
  CPCMParser p(host);
  const Bytes s(320 * 200, 0x21);  // 200 units of 80 stereo 16-bit samples, 150 ticks each
  const auto stamp = [](size_t off) -> int64_t {
    const int64_t unit = int64_t(off / 320);
    const int64_t jump = unit >= 150 ? 90000 : 0;
    return 90000 + unit * 150 * 1015 / 1000 + ((unit * 37) % 5 - 2) * 40 + jump;
  };
  const Cut cut = Feed(p, s, 2016, Block(0x674D, 2, 48000, 192000), stamp);
  ASSERT_EQ(cut.sizes.size(), 200u);
  for (size_t i = 1; i < cut.pts.size(); ++i) {
    const int64_t step = cut.pts[i] - cut.pts[i - 1];
    if (step != 150) {
      EXPECT_GE(step, 90000 - 1000) << "only the break moves the clock, unit " << i;
    }
  }
  EXPECT_GT(cut.pts.back(), cut.pts.front() + 199 * 150 + 80000);
}

TEST(AudioParsers, AStampBeforeTheTimeBaseLeavesUnitsWithoutPts) {
  FakeHost host(0xC000);
  host.base = {true, 500000};
  CMPParser p(host);
  Bytes s;
  for (int i = 0; i < 4; ++i) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));
  const Cut cut = Feed(p, s, 576, Block(0x50, 2, 48000, 24000),
                       [](size_t off) -> int64_t { return off == 576 ? 600000 : 90000; });
  ASSERT_EQ(cut.sizes.size(), 4u);
  EXPECT_EQ(cut.pts[0], -1) << "stamp before the time base";
  EXPECT_EQ(cut.pts[1], 100000) << "a stamp at or after the base clears it";
  EXPECT_EQ(cut.pts[2], -1);
  EXPECT_EQ(cut.pts[3], -1);
}

TEST(AudioParsers, GarbageBetweenFramesJoinsThePrecedingUnit) {
  FakeHost host(0xC000);
  CMPParser p(host);
  Bytes s;
  Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));
  Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) s.push_back(uint8_t(rng() & 0x7F));  // never a sync byte
  Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));
  Append(s, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false));
  const Cut cut = Feed(p, s, 333, Block(0x50, 2, 48000, 24000));
  EXPECT_EQ(cut.sizes, (std::vector<int32_t>{576, 876, 576, 576}));
}

TEST(AudioParsers, TheLastWholeFrameIsNotHeldBackAndForeignBytesAfterItAreDropped) {
  // Samples of one whole frame each: every frame is cut as it arrives, the last one too,
  // so nothing waits for a header that never comes. Bytes that arrive where a frame should
  // begin are no frame: they are skipped.
  for (const bool ac3 : {false, true}) {
    SCOPED_TRACE(ac3 ? "AC-3" : "MPEG audio");
    FakeHost host(ac3 ? 0xBD80 : 0xC000);
    std::unique_ptr<CESAudioParser> p;
    Bytes frame;
    TAudioFormatBlock block;
    if (ac3) {
      p = std::make_unique<CAC3Parser>(host);
      frame = Ac3Frame({0, 20, 8, 0, 2, 0});
      block = Block(0x92, 2, 48000, 24000, 0);
    } else {
      p = std::make_unique<CMPParser>(host);
      frame = MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, false);
      block = Block(0x50, 2, 48000, 24000);
    }
    Bytes junk(150, 0x5A);
    std::vector<Bytes> samples = {frame, frame, frame, frame, junk, frame, frame};
    std::vector<int32_t> sizes;
    Bytes joined;
    for (const Bytes& sample : samples) {
      block.Write(p->GetFormatBlock());
      p->Feed(sample.data(), int32_t(sample.size()), -1, -1);
      while (auto u = p->NextFrame()) {
        sizes.push_back(u->size);
        Bytes b(size_t(u->size));
        u->data->ReadBytes(b.data(), u->data->GetStart(), u->size);
        Append(joined, b);
      }
    }
    EXPECT_EQ(sizes, std::vector<int32_t>(6, int32_t(frame.size())));
    Bytes all;
    for (int i = 0; i < 6; ++i) Append(all, frame);
    EXPECT_EQ(joined, all);
  }
}

TEST(AudioParsers, ZeroRateFormatBlockTakesTheFramesOwnLength) {
  // Samples whose block gives no rate: units are cut at the length their headers give,
  // the last one included, and nothing divides by the rate.
  FakeHost host(0xBD80);
  CAC3Parser ac3(host);
  Bytes s;
  for (int i = 0; i < 6; ++i) Append(s, Ac3Frame({0, 30, 8, 0, 2, 0}));
  const Cut a = Feed(ac3, s, 700, Block(0x92, 2, 0, 56000, 0));
  EXPECT_EQ(a.sizes, std::vector<int32_t>(6, 1792));

  FakeHost host2(0xC000);
  CMPParser mp(host2);
  Bytes m;
  for (int i = 0; i < 4; ++i) Append(m, MpegFrame(H::kVersion1, H::kLayerFieldII, 10, 1, i == 1));
  const Cut b = Feed(mp, m, 700, Block(0x50, 2, 0, 0));
  EXPECT_EQ(b.sizes, (std::vector<int32_t>{576, 577, 576, 576}));

  FakeHost host3(0xBDA0);
  CPCMParser pcm(host3);
  const Cut c = Feed(pcm, Bytes(2000, 1), 500, Block(0x674D, 0, 0, 0, 16));
  EXPECT_TRUE(c.sizes.empty()) << "no channels: nothing to cut, and no endless empty units";
}

TEST(AudioParsers, LpcmDepthsWithoutAHeaderCodeDeliverNothing) {
  for (int bits : {8, 32}) {
    FakeHost host(0xBDA0);
    CPCMParser p(host);
    const Cut c = Feed(p, Bytes(100000, 3), 4096, Block(0x674D, 2, 48000, 48000 * bits / 4, bits));
    EXPECT_TRUE(c.sizes.empty()) << bits;
    EXPECT_LT(p.Storage().GetSize() - p.Storage().GetStart(), 8192) << "input is not kept";
    EXPECT_EQ(p.PendingStamps(), 0);
  }
  FakeHost host(0xBDA0);
  CPCMParser p(host);
  const Cut c = Feed(p, Bytes(1200 * 3, 3), 1000, Block(0x674D, 2, 96000, 96000 * 6, 24));
  EXPECT_EQ(c.sizes, (std::vector<int32_t>{480, 480, 480, 480, 480, 480, 480}));
  EXPECT_DOUBLE_EQ(p.FramePeriod(), 75.0) << "80 samples at 96 kHz";
}

TEST(AudioParsers, UnmatchedDataIsNotKeptWithoutBound) {
  // An MPEG audio stream whose later headers never match the pattern (Layer I).
  FakeHost host(0xC000);
  CMPParser p(host);
  Bytes s;
  for (int i = 0; i < 3000; ++i) Append(s, MpegFrame(H::kVersion1, H::kLayerFieldI, 12, 1, false));
  const Cut c = Feed(p, s, 4096, Block(0x50, 2, 48000, 48000));
  EXPECT_TRUE(c.sizes.empty());
  EXPECT_LE(p.Storage().GetSize() - p.Storage().GetStart(), 2 * CESAudioParser::kMaxUnitBytes);
}

// The sub-stream headers the private-stream parsers put in front of each packet's payload.
class PacketHeaders : public ::testing::Test {
 protected:
  static PacketPtr NewPacket() {
    PacketPtr k = MakeRef<CPacket>();
    k->left = 2000;
    return k;
  }
  // The filler's view: a unit of `size` bytes placed into k from `already` on, n bytes.
  static void Place(CESAudioParser& p, CPacket& k, int32_t already, int32_t n) {
    p.WritePacketHeader(k, already);
    k.payload.insert(k.payload.end(), size_t(n), 0xEE);
    k.left -= n;
  }
};

// Each row: one parser and the packets it heads in turn, each with the units placed into it
// ({bytes of the unit already in earlier packets, bytes placed}) and the sub-stream header it
// must carry. Every packet's room shrinks by its header and its bytes, and the first access
// unit pointer designates the first byte of the first unit that begins in the packet.
TEST_F(PacketHeaders, SubStreamHeaderOfEachPrivateAudioFormat) {
  using Units = std::vector<std::pair<int32_t, int32_t>>;
  struct TPacketCase {
    Units placed;
    Bytes header;
  };
  const struct {
    const char* name;
    uint16_t streamId;
    std::function<std::unique_ptr<CESAudioParser>(FakeHost&)> make;
    std::optional<TAudioFormatBlock> block;
    std::vector<TPacketCase> packets;
  } cases[] = {
      {"AC-3", 0xBD82, [](FakeHost& h) { return std::make_unique<CAC3Parser>(h); }, std::nullopt,
       {// Begins with a unit: pointer 1; a second unit counts but keeps the pointer.
        {{{0, 1792}, {0, 100}}, {0x82, 2, 0x00, 0x01}},
        // Begins with the rest of a unit: the pointer designates the next unit.
        {{{100, 1692}, {0, 300}}, {0x82, 1, 0x06, 0x9D}},
        // No unit begins.
        {{{1992, 1000}}, {0x82, 0, 0, 0}}}},
      {"DTS uses the four-byte header", 0xBD89, [](FakeHost& h) { return std::make_unique<CDTSParser>(h); },
       std::nullopt, {{{{500, 1513}, {0, 400}}, {0x89, 1, 0x05, 0xEA}}}},
      {"LPCM 16-bit stereo 48 kHz", 0xBDA0, [](FakeHost& h) { return std::make_unique<CPCMParser>(h); },
       Block(0x674D, 2, 48000, 192000),
       {// Pointer 4 designates the first byte after the seven-byte header.
        {{{0, 320}, {0, 320}, {0, 320}, {0, 320}, {0, 320}, {0, 320}, {0, 73}}, {0xA0, 7, 0x00, 0x04, 0, 0x01, 0x80}},
        // Frame number: units begun so far, modulo 20.
        {{{73, 247}, {0, 320}}, {0xA0, 1, 0x00, 0x04 + 247, 7, 0x01, 0x80}}}},
      {"LPCM 24-bit 6 channels 96 kHz", 0xBDA3, [](FakeHost& h) { return std::make_unique<CPCMParser>(h); },
       Block(0x674D, 6, 96000, 96000 * 18, 24), {{{{0, 10}}, {0xA3, 1, 0x00, 0x04, 0, 0x95, 0x80}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host(c.streamId);
    std::unique_ptr<CESAudioParser> p = c.make(host);
    if (c.block) c.block->Write(p->GetFormatBlock());
    for (size_t i = 0; i < c.packets.size(); ++i) {
      SCOPED_TRACE("packet " + std::to_string(i));
      const TPacketCase& pc = c.packets[i];
      PacketPtr k = NewPacket();
      int32_t placed = 0;
      for (const auto& [already, n] : pc.placed) {
        Place(*p, *k, already, n);
        placed += n;
      }
      ASSERT_GE(k->payload.size(), pc.header.size());
      EXPECT_EQ(Bytes(k->payload.begin(), k->payload.begin() + std::ptrdiff_t(pc.header.size())), pc.header);
      EXPECT_EQ(k->left, 2000 - int32_t(pc.header.size()) - placed);
      const size_t pointer = size_t(pc.header[2]) << 8 | pc.header[3];
      if (pc.header[1] != 0) {
        ASSERT_LT(3 + pointer, k->payload.size());
        EXPECT_EQ(k->payload[3 + pointer], 0xEE) << "the pointer lands on audio bytes";
      }
    }
  }
}

TEST_F(PacketHeaders, LpcmFrameCounterCountsUnitsModuloTwenty) {
  FakeHost host(0xBDA0);
  CPCMParser p(host);
  Block(0x674D, 2, 48000, 192000).Write(p.GetFormatBlock());
  for (int i = 0; i < 8; ++i) Place(p, *NewPacket(), 0, 320);
  EXPECT_EQ(p.FrameCounter(), 8);
  for (int i = 0; i < 20; ++i) Place(p, *NewPacket(), 0, 1);
  EXPECT_EQ(p.FrameCounter(), (8 + 20) % 20);
}

// Real encoder output goes through unchanged, cut at every frame.
TEST(AudioParsers, PeerEncodedStreamsAreCutIntoTheirFrames) {
  using test::AudioFixture;
  const struct {
    const char* name;
    AudioFixture fixture;
    std::function<std::unique_ptr<CESAudioParser>(FakeHost&)> make;
    TAudioFormatBlock block;
    int32_t unit;
  } cases[] = {
      {"mp2", AudioFixture::kMp2_48k_192k, [](FakeHost& h) { return std::make_unique<CMPParser>(h); },
       Block(0x50, 2, 48000, 24000), 576},
      {"ac3 448k", AudioFixture::kAc3_48k_448k, [](FakeHost& h) { return std::make_unique<CAC3Parser>(h); },
       Block(0x92, 6, 48000, 56000, 0), 1792},
      {"dts", AudioFixture::kDts_48k, [](FakeHost& h) { return std::make_unique<CDTSParser>(h); },
       Block(0x08, 2, 48000, 0, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = test::AudioFixtureBytes(c.fixture);
    ASSERT_FALSE(bytes.empty());
    FakeHost host(0xBD80);
    auto p = c.make(host);
    const Cut cut = Feed(*p, bytes, 4608, c.block);
    ASSERT_GT(cut.sizes.size(), 10u);
    for (size_t i = 0; i < cut.sizes.size(); ++i) {
      if (c.unit) {
        ASSERT_EQ(cut.sizes[i], c.unit) << i;
      }
    }
    // Everything comes out, the last frame included.
    EXPECT_EQ(cut.joined, bytes);
  }
}

}  // namespace
}  // namespace qelps
