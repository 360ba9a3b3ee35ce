// Our multiplexer into our demultiplexer, and peer-made VOBs through our demultiplexer and
// multiplexer again: the frames that come out are the frames that went in, byte for byte,
// with their picture types and with times that keep audio and video in step.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "qelps/Muxer.h"
#include "interop/RoundTripHost.h"
#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

constexpr double kStartMs = 1000.0;
constexpr double kVideoFrameMs = 40.0;

struct TAudioKind {
  const char* name;
  uint16_t streamId;  // 0: video alone
  AudioFixture source;
  size_t lpcmFrameBytes;  // LPCM comes out in 80-sample units; 0 for framed audio
};

const TAudioKind kAudioKinds[] = {
    {"VideoOnly", 0, AudioFixture::kMp2_48k_192k, 0},
    {"Mp2", 0xC000, AudioFixture::kMp2_48k_192k, 0},
    {"Ac3", 0xBD80, AudioFixture::kAc3_48k_192k, 0},
    {"Lpcm", 0xBDA0, AudioFixture::kLpcm_48k_16, 80 * 4},
};

const int kPresets[] = {0, 1, 2, 3, 5};

// Host time of picture k (decode order) as the multiplexer host gave it.
std::vector<int64_t> HostVideoTicks(const std::vector<TM2vSample>& pictures) {
  std::vector<int64_t> ticks;
  int displayBase = 0, inGop = 0;
  for (const TM2vSample& p : pictures) {
    if (p.gop) {
      displayBase += inGop;
      inGop = 0;
    }
    ticks.push_back(static_cast<int64_t>((kStartMs + (displayBase + p.temporalReference) * kVideoFrameMs) * 90.0));
    ++inGop;
  }
  return ticks;
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RoundTrip, DemultiplexedFramesAreTheMultiplexedOnes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const int preset = kPresets[std::get<0>(GetParam())];
  const TAudioKind& kind = kAudioKinds[std::get<1>(GetParam())];
  const Bytes m2v = ReadFileBytes(VideoFixturePath(2));
  ASSERT_FALSE(m2v.empty());
  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  ASSERT_GT(pictures.size(), 40u);

  std::vector<TMuxAudioInput> audio;
  if (kind.streamId) {
    audio.resize(1);
    ASSERT_TRUE(PrepareAudioInput(kind.streamId, AudioFixtureBytes(kind.source), kStartMs, audio[0]));
  }
  const Bytes ps = MuxWithVideo(preset, m2v, kStartMs, audio);
  ASSERT_FALSE(ps.empty());

  TDemuxOptions o;
  o.piece = RandomPieces(uint32_t(preset * 16 + std::get<1>(GetParam())), 6000);
  const TDemuxRun run = Demux(ps, o);
  ASSERT_FALSE(run.stuck);
  std::vector<uint16_t> expectedIds = {0xE000};
  if (kind.streamId) expectedIds.push_back(kind.streamId);
  std::vector<uint16_t> ids = run.ids;
  std::sort(ids.begin(), ids.end());
  std::sort(expectedIds.begin(), expectedIds.end());
  EXPECT_EQ(ids, expectedIds);
  EXPECT_EQ(run.newStreamsReported, int32_t(expectedIds.size()));

  // Video: every picture, byte for byte, in decoding order, with its type.
  ASSERT_EQ(run.Count(0xE000), pictures.size());
  const std::vector<TOutFrame>& video = run.frames.at(0xE000);
  for (size_t k = 0; k < pictures.size(); ++k) {
    ASSERT_TRUE(video[k].bytes == SampleBytes(m2v, pictures[k])) << "picture " << k;
    ASSERT_EQ(video[k].type, pictures[k].pictureType) << "picture " << k;
  }
  const Bytes fromFirstHeader(m2v.begin() + std::ptrdiff_t(pictures.front().offset), m2v.end());
  EXPECT_TRUE(run.Joined(0xE000) == fromFirstHeader);

  // Times: where the multiplexer wrote a PTS the demultiplexer reads it back for the picture
  // that begins in that packet; everything else is interpolated, and the whole stream keeps
  // the host's times shifted by one constant amount.
  const TPsWalk walk = WalkMuxOutput(ps, preset == 2 || preset == 5 ? 2048 : 2324, 32);
  ASSERT_EQ(walk.error, "");
  int stamped = 0;
  for (const TPesRecord& r : walk.pes) {
    if (r.streamId != 0xE0 || r.pts < 0) continue;
    for (size_t k = 0; k < pictures.size(); ++k) {
      const size_t start = pictures[k].offset - pictures.front().offset;
      if (start < r.esOffset || start >= r.esOffset + r.payload) continue;
      EXPECT_EQ(video[k].ticks, r.pts) << "picture " << k;
      ++stamped;
      break;
    }
  }
  EXPECT_GT(stamped, 0);
  const std::vector<int64_t> host = HostVideoTicks(pictures);
  ASSERT_TRUE(video[0].hasTime);
  const int64_t shift = video[0].ticks - host[0];
  for (size_t k = 0; k < pictures.size(); ++k) {
    ASSERT_TRUE(video[k].hasTime) << k;
    ASSERT_LE(std::abs(video[k].ticks - host[k] - shift), 1) << "picture " << k;
  }

  if (!kind.streamId) return;
  // Audio: the stream as it went in, in whole frames, in step with the video.
  const TMuxAudioInput& in = audio[0];
  const Bytes joined = run.Joined(kind.streamId);
  EXPECT_EQ(joined.size(), in.es.size());
  EXPECT_TRUE(joined == in.es);
  const std::vector<TOutFrame>& frames = run.frames.at(kind.streamId);
  const size_t expectedFrames = kind.lpcmFrameBytes ? in.es.size() / kind.lpcmFrameBytes : in.sampleStarts.size();
  ASSERT_EQ(frames.size(), expectedFrames);
  for (size_t j = 0; j < frames.size(); ++j) {
    ASSERT_TRUE(frames[j].hasTime) << "frame " << j;
    const double hostMs = kind.lpcmFrameBytes ? kStartMs + double(j) * 80 / 48.0 : in.sampleTimesMs[j];
    const int64_t hostTicks = static_cast<int64_t>(hostMs * 90.0);
    ASSERT_LE(std::abs(frames[j].ticks - hostTicks - shift), 2) << "frame " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(PresetsAndAudio, RoundTrip,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::Range(0, 4)),
                         [](const auto& info) {
                           return "Preset" + std::to_string(kPresets[std::get<0>(info.param)]) + "_" +
                                  kAudioKinds[std::get<1>(info.param)].name;
                         });

// Peer-made VOBs: our demultiplexer takes them apart, our multiplexer puts the frames it handed
// out (the very sample objects) back together, and our demultiplexer takes that apart again.
struct TRemuxCase {
  const char* name;
  const char* fixture;
  bool encode;  // the peer encodes (every picture timed) or copies our elementary streams
  AudioFixture audio;
  uint16_t audioId;
};

const TRemuxCase kRemuxCases[] = {
    {"FfmpegCopiedMp2", "roundtrip_ffmpeg_mp2.vob", false, AudioFixture::kMp2_48k_192k, 0xC000},
    {"FfmpegEncodedAc3", "roundtrip_ffmpeg_enc_ac3.vob", true, AudioFixture::kAc3_48k_192k, 0xBD80},
};

class Remux : public ::testing::TestWithParam<TRemuxCase> {};

TEST_P(Remux, FramesSurviveDemuxMuxDemux) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const TRemuxCase& c = GetParam();
  const std::string m2vPath = VideoFixturePath(2);
  const std::string audioPath = AudioFixturePath(c.audio);
  const std::string ff = "ffmpeg -nostdin -v error -y ";
  const std::string vob =
      c.encode ? MakeFixture(c.fixture, ff + "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
                                              "sine=frequency=1000:sample_rate=48000 -t 2 -c:v mpeg2video -g 12 "
                                              "-bf 2 -b:v 2M -c:a ac3 -b:a 192k -f vob {out}")
               : MakeFixture(c.fixture, ff + "-i '" + m2vPath + "' -i '" + audioPath + "' -c copy -f vob {out}");
  ASSERT_FALSE(vob.empty());
  TDemuxOptions o;
  o.keepSamples = true;
  o.piece = RandomPieces(7, 20000);
  const TDemuxRun first = Demux(ReadFileBytes(vob), o);
  ASSERT_GT(first.Count(0xE000), 40u);
  ASSERT_GT(first.Count(c.audioId), 40u);
  if (!c.encode) {
    // What we demultiplex from the peer's copy is what went into it.
    const Bytes m2v = ReadFileBytes(m2vPath);
    const std::vector<TM2vSample> pictures = SplitM2v(m2v);
    EXPECT_EQ(first.Count(0xE000), pictures.size());
    const Bytes fromFirstHeader(m2v.begin() + std::ptrdiff_t(pictures.front().offset), m2v.end());
    EXPECT_TRUE(first.Joined(0xE000) == fromFirstHeader);
    EXPECT_TRUE(first.Joined(c.audioId) == ReadFileBytes(audioPath));
  }

  // Multiplex the handed-out samples in decoding-time order, the way a remuxing host would.
  ComPtr<IQELPSMuxer> mux;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSMuxer, mux.Out()), S_OK);
  ASSERT_EQ(mux->Reset(kMuxPresetMpeg2), S_OK);
  ASSERT_EQ(mux->AddStream(0xE000, 0), S_OK);
  ASSERT_EQ(mux->AddStream(c.audioId, 0), S_OK);
  const std::vector<TOutFrame>& video = first.frames.at(0xE000);
  const std::vector<TOutFrame>& audio = first.frames.at(c.audioId);
  int64_t firstDisplay = INT64_MAX;
  for (const TOutFrame& f : video) {
    if (f.hasTime) firstDisplay = std::min(firstDisplay, f.ticks);
  }
  Bytes ps;
  auto drain = [&](int32_t mode) {
    ComPtr<IUnknown> out;
    ASSERT_EQ(mux->ReceiveData(mode, out.Out()), S_OK);
    if (!out) return;
    const TOutFrame bytes = ReadFrame(out.Get(), false);
    ps.insert(ps.end(), bytes.bytes.begin(), bytes.bytes.end());
  };
  size_t v = 0, a = 0;
  while (v < video.size() || a < audio.size()) {
    const int64_t videoDecode = firstDisplay + (int64_t(v) - 1) * 3600;
    const bool takeVideo = a == audio.size() || (v < video.size() && videoDecode <= audio[a].ticks);
    const TOutFrame& f = takeVideo ? video[v++] : audio[a++];
    ASSERT_EQ(mux->SendData(takeVideo ? 0xE000 : c.audioId, f.sample.Get()), S_OK);
    drain(0);
  }
  drain(kMuxModeEndOfInput);
  ASSERT_FALSE(ps.empty());

  o.keepSamples = false;
  o.piece = RandomPieces(8, 3000);
  const TDemuxRun second = Demux(ps, o);
  ASSERT_EQ(second.Count(0xE000), video.size());
  const std::vector<TOutFrame>& video2 = second.frames.at(0xE000);
  // The peer leaves the first I picture without a PTS; every other picture is timed, and the
  // remultiplexed stream keeps those times up to one constant shift.
  size_t timed = 0;
  while (timed < video.size() && !video[timed].hasTime) ++timed;
  ASSERT_LT(timed, 2u);
  ASSERT_TRUE(video2[timed].hasTime);
  const int64_t shift = video2[timed].ticks - video[timed].ticks;
  for (size_t k = 0; k < video.size(); ++k) {
    ASSERT_TRUE(video2[k].bytes == video[k].bytes) << "picture " << k;
    ASSERT_EQ(video2[k].type, video[k].type) << "picture " << k;
    if (!video[k].hasTime) continue;
    ASSERT_TRUE(video2[k].hasTime) << "picture " << k;
    ASSERT_LE(std::abs(video2[k].ticks - video[k].ticks - shift), 1) << "picture " << k;
  }
  // Audio: the multiplexer starts all streams at the first picture, so audio frames before
  // it may stay out; all later ones come back unchanged and in step with the video.
  const std::vector<TOutFrame>& audio2 = second.frames.at(c.audioId);
  ASSERT_LE(audio2.size(), audio.size());
  const size_t dropped = audio.size() - audio2.size();
  EXPECT_LE(dropped, 2u);
  int64_t firstPicture2 = INT64_MAX;
  for (const TOutFrame& f : video2) {
    if (f.hasTime) firstPicture2 = std::min(firstPicture2, f.ticks);
  }
  for (size_t j = 0; j < dropped; ++j) EXPECT_LT(audio[j].ticks + shift, firstPicture2) << "dropped frame " << j;
  for (size_t j = 0; j < audio2.size(); ++j) {
    ASSERT_TRUE(audio2[j].bytes == audio[j + dropped].bytes) << "audio frame " << j;
    ASSERT_LE(std::abs(audio2[j].ticks - audio[j + dropped].ticks - shift), 1) << "audio frame " << j;
  }
}

INSTANTIATE_TEST_SUITE_P(PeerVobs, Remux, ::testing::ValuesIn(kRemuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A host that has no time for the first picture but times all the others: the groups after
// the first keep their place on the time line instead of landing on top of the first one.
TEST(RoundTripTimes, UntimedFirstPictureLeavesLaterGroupsInOrder) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const Bytes m2v = ReadFileBytes(VideoFixturePath(2));
  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  ASSERT_GT(pictures.size(), 30u);
  const std::vector<int64_t> host = HostVideoTicks(pictures);
  std::vector<std::vector<uint8_t>> samples;
  std::vector<std::optional<double>> times;
  for (size_t k = 0; k < pictures.size(); ++k) {
    samples.push_back(SampleBytes(m2v, pictures[k]));
    times.push_back(k == 0 ? std::nullopt : std::optional<double>(double(host[k]) / 90.0));
  }
  const TMuxRun mux = MuxVideo(samples, kMuxPresetMpeg2, true, times);
  ASSERT_EQ(mux.firstError, S_OK);
  const TDemuxRun run = Demux(mux.output, {FixedPieces(4096)});
  ASSERT_EQ(run.Count(0xE000), pictures.size());
  const std::vector<TOutFrame>& video = run.frames.at(0xE000);
  ASSERT_TRUE(video[0].hasTime);
  const int64_t shift = video[0].ticks - host[0];
  for (size_t k = 0; k < video.size(); ++k) {
    ASSERT_TRUE(video[k].hasTime) << "picture " << k;
    EXPECT_LE(std::abs(video[k].ticks - host[k] - shift), 1) << "picture " << k;
  }
}

}  // namespace
}  // namespace qelps::test
