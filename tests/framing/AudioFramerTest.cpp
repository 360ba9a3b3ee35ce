// The demultiplexer's audio framer, driven through the program stream demultiplexer: frames
// cut from peer-made VOBs, their times, gathering with ReceiveAudio, the format description,
// and damaged or unknown input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "syntax/CAc3Info.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CMpegAudioHeader.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/AudioDemuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "support/Peers.h"

namespace qelps {
namespace {

using Bytes = std::vector<uint8_t>;
using test::AudioFixture;
using test::Demux;
using test::TDemuxed;
using test::TOutSample;

std::string MakeVob(const std::string& name, const std::string& command) {
  return test::MakeFixture(name, command);
}

struct TVobCase {
  const char* name;
  std::string (*make)();
  AudioFixture source;
  uint16_t streamId;
  int32_t tag, rate, channels;
  double frameMs;
};

std::string Video() { return test::VideoFixturePath(2); }
std::string Src(AudioFixture f) { return test::AudioFixturePath(f); }

std::string FfAc3() {
  return MakeVob("ff_ac3.vob", "ffmpeg -nostdin -v error -y -i '" + Video() + "' -i '" + Src(AudioFixture::kAc3_48k_192k) +
                                   "' -c copy -f vob {out}");
}
std::string FfMp2() {
  return MakeVob("ff_mp2.vob", "ffmpeg -nostdin -v error -y -i '" + Video() + "' -i '" + Src(AudioFixture::kMp2_48k_192k) +
                                   "' -c copy -f vob {out}");
}
std::string FfLpcm() {
  return MakeVob("ff_lpcm.vob", "ffmpeg -nostdin -v error -y -i '" + Video() + "' -f s16be -ar 48000 -ac 2 -i '" +
                                    Src(AudioFixture::kLpcm_48k_16) + "' -c:v copy -c:a pcm_dvd -f vob {out}");
}
std::string FfDts() {
  return MakeVob("ff_dts.vob", "ffmpeg -nostdin -v error -y -i '" + Video() + "' -i '" + Src(AudioFixture::kDts_48k) +
                                   "' -c copy -f vob {out}");
}
// mplex tells the audio kind by the file's name and contents.
std::string Mplex(const std::string& name, AudioFixture f, const std::string& ext) {
  const std::string dir = test::FixtureDir();
  return MakeVob(name, "cp '" + Src(f) + "' '" + dir + "/mplex_in_" + name + "." + ext + "' && mplex -v 0 -f 8 -o {out} '" +
                           Video() + "' '" + dir + "/mplex_in_" + name + "." + ext + "'");
}
std::string MpAc3() { return Mplex("mp_ac3.vob", AudioFixture::kAc3_48k_192k, "ac3"); }
std::string MpMp2() { return Mplex("mp_mp2.vob", AudioFixture::kMp2_48k_192k, "mp2"); }
std::string MpLpcm() { return Mplex("mp_lpcm.vob", AudioFixture::kLpcm_48k_16, "lpcm"); }
std::string MpDts() { return Mplex("mp_dts.vob", AudioFixture::kDts_48k, "dts"); }

// Frame starts in the elementary bytes, by the frame headers; LPCM in 80-sample units.
std::vector<int64_t> FrameStarts(uint16_t streamId, const Bytes& es) {
  std::vector<int64_t> starts;
  size_t pos = 0;
  while (pos + 16 <= es.size()) {
    size_t length = 0;
    if ((streamId & 0xFFF8) == 0xBDA0) {
      length = 320;
    } else if ((streamId & 0xFFF8) == 0xBD80) {
      TAc3Header h;
      if (CAc3Info::Read(&es[pos], es.size() - pos, h)) length = size_t(CAc3Info::FrameBytes(h));
    } else if ((streamId & 0xFFF8) == 0xBD88) {
      TDtsHeader h;
      if (CDtsHeader::Read(&es[pos], es.size() - pos, h)) length = size_t(CDtsHeader::FrameBytes(h));
    } else {
      length = size_t(CMpegAudioHeader::Read(&es[pos]).FrameBytes());
    }
    if (length == 0) break;
    starts.push_back(int64_t(pos));
    pos += length;
  }
  return starts;
}

class AudioFramerVob : public ::testing::TestWithParam<TVobCase> {};

TEST_P(AudioFramerVob, FramesAreTheStreamsBytesTimedByThePackets) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("mplex");
  const TVobCase& c = GetParam();
  const std::string vob = c.make();
  ASSERT_FALSE(vob.empty());
  const Bytes ps = test::ReadFileBytes(vob);
  const Bytes source = test::AudioFixtureBytes(c.source);
  ASSERT_FALSE(source.empty());

  const TDemuxed d = Demux(ps, c.streamId);
  ASSERT_FALSE(d.samples.empty());
  // Whole frames, nothing lost: the frames add up to the stream as it went in.
  EXPECT_EQ(d.joined.size(), source.size());
  EXPECT_TRUE(d.joined == source);
  const std::vector<int64_t> starts = FrameStarts(c.streamId, source);
  ASSERT_EQ(d.samples.size(), starts.size()) << "one sample per frame";

  // The format description and the block in every sample.
  ASSERT_TRUE(d.described);
  EXPECT_EQ(d.tag, c.tag);
  EXPECT_EQ(d.rate, c.rate);
  EXPECT_EQ(d.channels, c.channels);
  for (const TOutSample& s : d.samples) {
    ASSERT_EQ(s.block.formatTag, c.tag);
    ASSERT_EQ(int32_t(s.block.samplesPerSec), c.rate);
  }

  // Times: the PTS of the packet a frame begins in, for the first frame beginning there;
  // one frame duration more otherwise.
  const test::TProgramStreamWalk walk = test::WalkAudioPackets(ps);
  ASSERT_TRUE(walk.audio.count(c.streamId));
  const test::TPesAudioStream& pes = walk.audio.at(c.streamId);
  const int64_t skew = pes.packets[0].hasSubHeader && (c.streamId & 0xFFF0) == 0xBD80
                           ? pes.packets[0].FirstUnitInRun()
                           : 0;
  double expect = 0;
  size_t packet = 0;
  int64_t lastStamped = -1;
  for (size_t i = 0; i < starts.size(); ++i) {
    const int64_t at = starts[i] + skew;
    while (packet + 1 < pes.packets.size() && pes.packets[packet + 1].runOffset <= at) ++packet;
    const test::TPesAudioPacket& p = pes.packets[packet];
    if (p.hasPts && int64_t(packet) != lastStamped) {
      expect = double(p.pts);
      lastStamped = int64_t(packet);
    } else {
      expect += c.frameMs * 90.0;
    }
    ASSERT_TRUE(d.samples[i].timePresent);
    ASSERT_LE(std::abs(d.samples[i].timeMs * 90.0 - expect), 1.0) << "frame " << i;
    ASSERT_NEAR(d.samples[i].durationMs, c.frameMs, 1e-6);
    ASSERT_EQ(d.samples[i].discontinuity, i == 0) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vobs, AudioFramerVob,
    ::testing::Values(TVobCase{"FfmpegAc3", FfAc3, AudioFixture::kAc3_48k_192k, 0xBD80, 0x92, 48000, 2, 32.0},
                      TVobCase{"FfmpegMp2", FfMp2, AudioFixture::kMp2_48k_192k, 0xC000, 0x50, 48000, 2, 24.0},
                      TVobCase{"FfmpegLpcm", FfLpcm, AudioFixture::kLpcm_48k_16, 0xBDA0, 0x674D, 48000, 2, 80 / 48.0},
                      TVobCase{"FfmpegDts", FfDts, AudioFixture::kDts_48k, 0xBD88, 0x08, 48000, 2, 512 / 48.0},
                      TVobCase{"MplexAc3", MpAc3, AudioFixture::kAc3_48k_192k, 0xBD80, 0x92, 48000, 2, 32.0},
                      TVobCase{"MplexMp2", MpMp2, AudioFixture::kMp2_48k_192k, 0xC000, 0x50, 48000, 2, 24.0},
                      TVobCase{"MplexLpcm", MpLpcm, AudioFixture::kLpcm_48k_16, 0xBDA0, 0x674D, 48000, 2, 80 / 48.0},
                      TVobCase{"MplexDts", MpDts, AudioFixture::kDts_48k, 0xBD88, 0x08, 48000, 2, 512 / 48.0}),
    [](const ::testing::TestParamInfo<TVobCase>& info) { return std::string(info.param.name); });

TEST(AudioFramer, ReceiveAudioGathersWholeFramesCoveringTheDuration) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const struct {
    const char* name;
    std::string (*make)();
    AudioFixture source;
    uint16_t streamId;
    int framesPerSample;
    double frameMs;
  } cases[] = {
      {"mp2, 24 ms frames", FfMp2, AudioFixture::kMp2_48k_192k, 0xC000, 5, 24.0},
      {"ac3, 32 ms frames", FfAc3, AudioFixture::kAc3_48k_192k, 0xBD80, 4, 32.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes ps = test::ReadFileBytes(c.make());
    const Bytes source = test::AudioFixtureBytes(c.source);
    ASSERT_FALSE(ps.empty());
    for (size_t piece : {size_t(2048), size_t(65536)}) {
      const TDemuxed d = Demux(ps, c.streamId, test::ETake::kReceiveAudio, 100.0, piece);
      ASSERT_GT(d.samples.size(), 3u);
      EXPECT_TRUE(d.joined == source) << "nothing lost or repeated";
      for (size_t i = 0; i < d.samples.size(); ++i) {
        const TOutSample& s = d.samples[i];
        EXPECT_EQ(s.discontinuity, i == 0);
        if (i + 1 < d.samples.size()) {
          // Whole frames, at least 100 ms of them.
          EXPECT_NEAR(s.durationMs, c.framesPerSample * c.frameMs, 0.05) << i;
          EXPECT_GE(s.durationMs, 100.0);
          EXPECT_NEAR(d.samples[i + 1].timeMs - s.timeMs, s.durationMs, 0.05) << i;
        }
      }
    }
  }
}

TEST(AudioFramer, ReceiveAudioWithoutADurationHandsOutSingleFrames) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const Bytes ps = test::ReadFileBytes(FfAc3());
  const Bytes source = test::AudioFixtureBytes(AudioFixture::kAc3_48k_192k);
  ASSERT_FALSE(ps.empty());
  for (double duration : {0.0, -5.0}) {
    const TDemuxed d = Demux(ps, 0xBD80, test::ETake::kReceiveAudio, duration);
    EXPECT_EQ(d.samples.size(), source.size() / 768) << duration;
    EXPECT_TRUE(d.joined == source) << duration;
  }
}

// A jump of the stamps in the middle of the stream: the frame after it does not go into the
// sample being gathered but opens the next one.
TEST(AudioFramer, AFrameBeyondTheDurationOpensTheNextSample) {
  const Bytes m2v = test::ReadFileBytes(test::VideoFixturePath(2));
  ASSERT_FALSE(m2v.empty());
  bool verified = false;
  // Where the jump shows depends on which packet carries it; try until it falls inside a
  // run of gathered frames.
  for (size_t jumpAt : {22, 23, 25, 26}) {
    std::vector<test::TMuxAudioInput> in(1);
    ASSERT_TRUE(test::PrepareAudioInput(0xBD80, test::AudioFixtureBytes(AudioFixture::kAc3_48k_192k), 1000.0, in[0]));
    for (size_t i = jumpAt; i < in[0].sampleTimesMs.size(); ++i) in[0].sampleTimesMs[i] += 70.0;
    const Bytes ps = test::MuxWithVideo(kMuxPresetDvdNoNav, m2v, 1000.0, in);
    ASSERT_FALSE(ps.empty());
    const TDemuxed frames = Demux(ps, 0xBD80);
    size_t f = 0;
    for (size_t i = 1; i < frames.samples.size() && f == 0; ++i) {
      if (frames.samples[i].timeMs - frames.samples[i - 1].timeMs > 32.0 + 60.0) f = i;
    }
    ASSERT_GT(f, 0u) << "the jump reaches the output";
    if (f % 4 == 0) continue;  // on a sample boundary: nothing to hold over
    const TDemuxed d = Demux(ps, 0xBD80, test::ETake::kReceiveAudio, 100.0);
    EXPECT_TRUE(d.joined == in[0].es);
    const size_t k = f / 4;
    ASSERT_GT(d.samples.size(), k + 1);
    EXPECT_NEAR(d.samples[k].durationMs, double(f % 4) * 32.0, 0.05) << "ends before the frame after the jump";
    EXPECT_DOUBLE_EQ(d.samples[k + 1].timeMs, frames.samples[f].timeMs) << "which opens the next sample";
    EXPECT_NEAR(d.samples[k + 1].durationMs, 128.0, 0.05);
    for (size_t i = 0; i + 1 < d.samples.size(); ++i) {
      EXPECT_GE(d.samples[i + 1].timeMs - (d.samples[i].timeMs + d.samples[i].durationMs), -0.05) << i;
    }
    verified = true;
    break;
  }
  EXPECT_TRUE(verified);
}

// A minimal MPEG-2 program stream: one pack per PES packet of `chunk` payload bytes, every
// packet stamped. For private stream 1 the sub-stream header bytes are put in front.
Bytes MakeProgramStream(uint8_t streamId, const Bytes& subHeader, const Bytes& es, size_t chunk) {
  Bytes ps;
  int64_t pts = 90000;
  for (size_t off = 0; off < es.size(); off += chunk) {
    const size_t n = std::min(chunk, es.size() - off);
    const uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    ps.insert(ps.end(), pack, pack + sizeof pack);
    const size_t length = 3 + 5 + subHeader.size() + n;
    const uint8_t head[14] = {0, 0, 1, streamId, uint8_t(length >> 8), uint8_t(length), 0x80, 0x80, 5,
                              uint8_t(0x21 | ((pts >> 29) & 0x0E)), uint8_t(pts >> 22), uint8_t(((pts >> 14) & 0xFE) | 1),
                              uint8_t(pts >> 7), uint8_t(((pts << 1) & 0xFE) | 1)};
    ps.insert(ps.end(), head, head + sizeof head);
    ps.insert(ps.end(), subHeader.begin(), subHeader.end());
    ps.insert(ps.end(), es.begin() + long(off), es.begin() + long(off + n));
    pts += 3600;
  }
  const uint8_t end[4] = {0, 0, 1, 0xB9};
  ps.insert(ps.end(), end, end + 4);
  return ps;
}

TEST(AudioFramer, AdtsIsRecognisedByTheProbeAndCutAtItsHeaders) {
  const Bytes aac = test::AudioFixtureBytes(AudioFixture::kAdts_48k);
  ASSERT_FALSE(aac.empty());
  const TDemuxed d = Demux(MakeProgramStream(0xC0, {}, aac, 2000), 0xC000);
  ASSERT_TRUE(d.described);
  EXPECT_EQ(d.tag, 0xA106);
  EXPECT_EQ(d.rate, 48000);
  EXPECT_EQ(d.channels, 2);
  EXPECT_TRUE(d.joined == aac);
  ASSERT_FALSE(d.samples.empty());
  EXPECT_NEAR(d.samples[0].durationMs, 1024 / 48.0, 1e-6);
  for (const TOutSample& s : d.samples) {
    // Every sample is one ADTS frame: its own length field says so.
    ASSERT_GE(s.audio.size(), 7u);
    const size_t length = size_t((s.audio[3] & 3) << 11 | s.audio[4] << 3 | s.audio[5] >> 5);
    ASSERT_EQ(length, s.audio.size());
  }
}

// At 44.1 kHz AC-3 frames alternate between two lengths; each is still cut on its own, as
// its header says, and lasts 1536 samples.
TEST(AudioFramer, Ac3At44kHzIsCutFrameByFrame) {
  const Bytes ac3 = test::AudioFixtureBytes(AudioFixture::kAc3_44k_192k);
  ASSERT_FALSE(ac3.empty());
  const TDemuxed d = Demux(MakeProgramStream(0xBD, {0x80, 1, 0, 1}, ac3, 2000), 0xBD80);
  ASSERT_TRUE(d.described);
  EXPECT_EQ(d.rate, 44100);
  EXPECT_TRUE(d.joined == ac3);
  const std::vector<int64_t> starts = FrameStarts(0xBD80, ac3);
  ASSERT_EQ(d.samples.size(), starts.size());
  for (size_t i = 0; i < d.samples.size(); ++i) {
    const int64_t next = i + 1 < starts.size() ? starts[i + 1] : int64_t(ac3.size());
    ASSERT_EQ(int64_t(d.samples[i].audio.size()), next - starts[i]) << i;
    ASSERT_NEAR(d.samples[i].durationMs, 1536 / 44.1, 1e-6);
  }
}

// MPEG audio at the lower sampling frequencies: Layer II (1152 samples a frame) and
// Layer III (576).
TEST(AudioFramer, LowerSamplingFrequencies) {
  const struct {
    const char* name;
    AudioFixture fixture;
    int32_t tag, rate;
    double frameMs;
  } cases[] = {{"MPEG-2 Layer II 24 kHz", AudioFixture::kMp2_24k, 0x50, 24000, 48.0},
               {"MPEG-2 Layer III 22.05 kHz", AudioFixture::kMp3_22k, 0x55, 22050, 576 / 22.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes es = test::AudioFixtureBytes(c.fixture);
    ASSERT_FALSE(es.empty());
    const TDemuxed d = Demux(MakeProgramStream(0xC0, {}, es, 2000), 0xC000);
    ASSERT_TRUE(d.described);
    EXPECT_EQ(d.tag, c.tag);
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_TRUE(d.joined == es);
    EXPECT_EQ(d.samples.size(), FrameStarts(0xC000, es).size());
    ASSERT_FALSE(d.samples.empty());
    EXPECT_NEAR(d.samples[0].durationMs, c.frameMs, 1e-6);
  }
}

TEST(AudioFramer, DamagedAndUnknownStreams) {
  // Foreign bytes between MPEG audio frames stay with the frame before them, also bytes
  // that look like a header but lack sync bits (FF 74 ...).
  const Bytes mp2 = test::AudioFixtureBytes(AudioFixture::kMp2_48k_192k);
  ASSERT_GT(mp2.size(), 576u * 20);
  Bytes damaged(mp2.begin(), mp2.begin() + 576 * 10);
  for (int i = 0; i < 25; ++i) damaged.insert(damaged.end(), {0xFF, 0x74, 0x04, 0x00});
  damaged.insert(damaged.end(), mp2.begin() + 576 * 10, mp2.end());
  const TDemuxed g = Demux(MakeProgramStream(0xC0, {}, damaged, 2000), 0xC000, test::ETake::kReceiveData, 0, 1000);
  EXPECT_TRUE(g.joined == damaged) << "no byte lost";
  ASSERT_EQ(g.samples.size(), mp2.size() / 576);
  EXPECT_EQ(g.samples[9].audio.size(), 676u);

  // Bytes no probe recognises: no frames, no description, no failure.
  std::mt19937 rng(11);
  Bytes noise(300000);
  for (auto& b : noise) b = uint8_t(rng());
  const TDemuxed n = Demux(MakeProgramStream(0xC0, {}, noise, 2000), 0xC000, test::ETake::kReceiveData, 0, 4096);
  EXPECT_TRUE(n.samples.empty());
  EXPECT_FALSE(n.described);
  const TDemuxed na = Demux(MakeProgramStream(0xC0, {}, noise, 2000), 0xC000, test::ETake::kReceiveAudio, 100.0, 4096);
  EXPECT_TRUE(na.samples.empty());

  // LPCM with the reserved quantisation code has no depth to frame by.
  const Bytes pcm(64000, 0x10);
  const TDemuxed l = Demux(MakeProgramStream(0xBD, {0xA0, 1, 0, 4, 0, 0xC1, 0x80}, pcm, 2000), 0xBDA0);
  EXPECT_TRUE(l.samples.empty());
  // ... and a 24-bit 96 kHz 6-channel one frames in 80-sample units of 1440 bytes.
  const Bytes pcm24(1440 * 30, 0x10);
  const TDemuxed l24 = Demux(MakeProgramStream(0xBD, {0xA0, 1, 0, 4, 0, 0x95, 0x80}, pcm24, 2000), 0xBDA0);
  ASSERT_EQ(l24.samples.size(), 30u);
  EXPECT_EQ(l24.samples[0].audio.size(), 1440u);
  EXPECT_EQ(l24.samples[0].block.bitsPerSample, 24);
  EXPECT_EQ(l24.samples[0].block.channels, 6);
  EXPECT_NEAR(l24.samples[0].durationMs, 80 / 96.0, 1e-9);
}

// Frames that straddle packets and host pieces, and foreign bytes between frames: under
// pieces of 1, 7, 2048 and 1 000 000 bytes every frame is the input's bytes of that frame (and
// the foreign bytes behind it, which belong to no later frame), timed by the packet it begins
// in. The input is the peer-made elementary stream, packed by hand into packets of 1500
// bytes, so that frames break across packets at every offset.
TEST(AudioFramer, FramesAcrossPacketsAndPiecesAreTheInputsFrames) {
  const struct {
    const char* name;
    AudioFixture fixture;
    uint8_t streamId;
    Bytes subHeader;
    uint16_t id;
    double frameTicks;
    bool damage;  // frames found by their sync word survive foreign bytes between them
  } cases[] = {
      {"ac3", AudioFixture::kAc3_48k_192k, 0xBD, {0x80, 1, 0, 1}, 0xBD80, 2880.0, true},
      {"mp2", AudioFixture::kMp2_48k_192k, 0xC0, {}, 0xC000, 2160.0, true},
      {"dts", AudioFixture::kDts_48k, 0xBD, {0x88, 1, 0, 1}, 0xBD88, 960.0, true},
      // 16-bit stereo at 48 kHz; LPCM has no sync word, so foreign bytes would shift it.
      {"lpcm", AudioFixture::kLpcm_48k_16, 0xBD, {0xA0, 1, 0, 4, 0, 0x01, 0x80}, 0xBDA0, 150.0, false},
  };
  constexpr size_t kChunk = 1500;
  constexpr size_t kMaxInput = 24000;  // a few dozen frames keep 1-byte pieces quick
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes es = test::AudioFixtureBytes(c.fixture);
    ASSERT_GT(es.size(), kMaxInput);
    std::vector<int64_t> starts = FrameStarts(c.id, es);
    while (starts.size() > 1 && size_t(starts.back()) > kMaxInput) starts.pop_back();
    ASSERT_GT(starts.size(), 11u);
    // The input's frames, with foreign bytes (no sync word in them) before the first and
    // behind a few, of lengths that put frame starts at other offsets of the packets.
    const Bytes lead(c.damage ? 11 : 0, 0x5A);
    std::vector<Bytes> expected;
    Bytes input = lead;
    std::vector<int64_t> at;  // where each frame begins in the input
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      at.push_back(int64_t(input.size()));
      Bytes frame(es.begin() + starts[i], es.begin() + starts[i + 1]);
      if (c.damage && (i == 2 || i == 5 || i == 6 || i == 9)) frame.insert(frame.end(), i * 29 + 5, 0x5A);
      input.insert(input.end(), frame.begin(), frame.end());
      expected.push_back(std::move(frame));
    }
    const Bytes ps = MakeProgramStream(c.streamId, c.subHeader, input, kChunk);
    // Times: the packet's stamp (90000 + 3600 a packet) for the first frame beginning in
    // it, one frame duration more for each other frame.
    std::vector<double> times;
    double t = 0;
    int64_t stamped = -1;
    for (int64_t a : at) {
      const int64_t packet = a / int64_t(kChunk);
      if (packet != stamped) {
        t = 90000.0 + 3600.0 * double(packet);
        stamped = packet;
      } else {
        t += c.frameTicks;
      }
      times.push_back(t);
    }
    for (size_t piece : {size_t(1), size_t(7), size_t(2048), size_t(1000000)}) {
      SCOPED_TRACE(piece);
      const TDemuxed d = Demux(ps, c.id, test::ETake::kReceiveData, 0, piece);
      ASSERT_EQ(d.samples.size(), expected.size());
      for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(d.samples[i].audio == expected[i]) << "frame " << i << ": " << d.samples[i].audio.size()
                                                       << " bytes for " << expected[i].size();
        ASSERT_LE(std::abs(d.samples[i].timeMs * 90.0 - times[i]), 1.0) << "frame " << i;
        ASSERT_NEAR(d.samples[i].durationMs, c.frameTicks / 90.0, 1e-9);
        ASSERT_EQ(d.samples[i].discontinuity, i == 0);
      }
      // Gathered by duration: whole frames in order, each sample starting where a frame does.
      if (piece == 1) continue;  // the single frames above took that path already
      const TDemuxed g = Demux(ps, c.id, test::ETake::kReceiveAudio, 10.0, piece);
      ASSERT_FALSE(g.samples.empty());
      size_t next = 0;
      for (const TOutSample& s : g.samples) {
        ASSERT_LT(next, expected.size());
        ASSERT_LE(std::abs(s.timeMs * 90.0 - times[next]), 1.0) << "sample opening with frame " << next;
        Bytes joined;
        while (joined.size() < s.audio.size() && next < expected.size()) {
          joined.insert(joined.end(), expected[next].begin(), expected[next].end());
          ++next;
        }
        ASSERT_TRUE(joined == s.audio) << "sample ending before frame " << next;
      }
      EXPECT_EQ(next, expected.size());
    }
  }
}

}  // namespace
}  // namespace qelps
