// Video and MPEG audio multiplexed together: both elementary streams come back whole, every
// sector is well formed, and ffmpeg decodes the result without a complaint.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// WAVEFORMATEX-layout block for 48 kHz stereo MPEG audio at 192 kbit/s, no extra bytes.
const std::vector<uint8_t> kFormatBlock = {0x50, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0,
                                           0x5D, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kAudioBytesPerVideoFrame = 960;  // 40 ms at 24000 bytes/s

// Each audio sample is the 18-byte format block followed by n bytes of the stream, so the block is
// repeated in front of every piece. The caller keeps from + n within the stream.
std::vector<uint8_t> AudioSample(const std::vector<uint8_t>& a, size_t from, size_t n) {
  std::vector<uint8_t> s = kFormatBlock;
  s.insert(s.end(), a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(from + n));
  return s;
}

// The parameter is the preset number given to Reset.
class MuxAudioVideo : public ::testing::TestWithParam<int> {};

// Interleaves pictures and audio pieces, takes output after every picture, then compares both
// elementary streams byte for byte and lets ffmpeg and ffprobe read the file.
TEST_P(MuxAudioVideo, BothStreamsSurvive) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const std::string videoPath = MakeFixture(
      "mux_pal_720x576_gop15.m2v",
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 2.4 -c:v mpeg2video -g 15 -bf 2 -b:v 5M "
      "-f mpeg2video {out}");
  const std::string audioPath = MakeFixture(
      "mux_sine_48k_192k.mp2",
      "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2.4 -c:a mp2 -b:a 192k -f mp2 {out}");
  const std::vector<uint8_t> v = ReadFileBytes(videoPath);
  const std::vector<uint8_t> a = ReadFileBytes(audioPath);
  ASSERT_FALSE(v.empty());
  ASSERT_FALSE(a.empty());
  const std::vector<TM2vSample> split = SplitM2v(v);

  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ASSERT_EQ(m->Reset(GetParam()), S_OK);
  ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
  ASSERT_EQ(m->AddStream(0xC000, 0), S_OK);
  int32_t sector = 0, padding = 0;
  m->get_SectorSize(&sector);
  m->get_PaddingSize(&padding);
  std::vector<uint8_t> out;
  // Both the read position in the audio and, while 0, the sign that the first piece is still to
  // come.
  size_t sent = 0;
  // Audio arrives in pieces that do not follow frame boundaries, a little ahead of the video.
  for (size_t i = 0; i < split.size(); ++i) {
    ASSERT_EQ(m->SendData(0xE000, MakeSample(SampleBytes(v, split[i])).Get()), S_OK);
    // After picture i, (i + 1) * 40 ms of video is in and the audio goal is 40 ms more: 1920
    // bytes, or 80 ms, at picture 0. The min stops it at the end of the audio.
    const size_t want = std::min(a.size(), (i + 2) * kAudioBytesPerVideoFrame);
    while (sent < want) {
      // The first goal of 1920 bytes is sent as 1000 and 920. An MPEG audio frame at this rate is
      // 576 bytes, so the cuts fall inside frames.
      const size_t n = std::min<size_t>(1000, want - sent);
      // Only the first piece carries a time; the times of the later ones have to follow from the
      // audio before them.
      const std::optional<double> t = sent == 0 ? std::optional<double>(0.0) : std::nullopt;
      ASSERT_EQ(m->SendData(0xC000, MakeSample(AudioSample(a, sent, n), t).Get()), S_OK);
      sent += n;
    }
    ASSERT_EQ(Receive(m.Get(), 0, out), S_OK);
  }
  // Sends audio left when the pictures run out. With 60 pictures the loop stops at 61 * 960 =
  // 58560 bytes.
  if (sent < a.size()) m->SendData(0xC000, MakeSample(AudioSample(a, sent, a.size() - sent)).Get());
  ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, out), S_OK);

  const TPsWalk walk = WalkMuxOutput(out, static_cast<size_t>(sector), static_cast<size_t>(padding));
  ASSERT_EQ(walk.error, "");
  // The system clock reference must grow strictly from pack to pack.
  for (size_t i = 1; i < walk.scrs.size(); ++i) ASSERT_GT(walk.scrs[i], walk.scrs[i - 1]);
  // The samples begin at the first split offset, so any bytes ahead of it were never sent and are
  // not expected back.
  const std::vector<uint8_t> es(v.begin() + static_cast<std::ptrdiff_t>(split.front().offset), v.end());
  EXPECT_TRUE(walk.es.at(0xE0) == es);
  {
    // The matching lengths from both ends serve the failure message: if a block is missing in the
    // middle, prefix and suffix together cover all that arrived.
    const auto& got = walk.es.at(0xC0);
    size_t same = 0;
    while (same < got.size() && same < a.size() && got[same] == a[same]) ++same;
    size_t tail = 0;
    while (tail < got.size() && tail < a.size() && got[got.size() - 1 - tail] == a[a.size() - 1 - tail]) ++tail;
    EXPECT_TRUE(got == a) << got.size() << " of " << a.size() << " prefix " << same << " suffix " << tail;
  }

  // The preset is in the directory name, so instances don't overwrite each other's file.
  const std::string path = MakeTempDir("mux_av_" + std::to_string(GetParam())) + "/av.mpg";
  WriteFileBytes(path, out);
  const CommandResult decode = RunCommand("ffmpeg -v error -i '" + path + "' -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "");
  const CommandResult probe =
      RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + path + "'");
  EXPECT_NE(probe.out.find("mpeg2video"), std::string::npos);
  EXPECT_NE(probe.out.find("mp2"), std::string::npos);
}

// A section end sends all video and the other streams only up to the end time of the video
// sent so far; the rest of the audio waits for the next section.
TEST(MuxSectionEnd, AudioStopsAtVideoEnd) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::vector<uint8_t> v = ReadFileBytes(MakeFixture(
      "mux_pal_720x576_gop15.m2v",
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 2.4 -c:v mpeg2video -g 15 -bf 2 -b:v 5M "
      "-f mpeg2video {out}"));
  const std::vector<uint8_t> a = ReadFileBytes(MakeFixture(
      "mux_sine_48k_192k.mp2",
      "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 2.4 -c:a mp2 -b:a 192k -f mp2 {out}"));
  ASSERT_FALSE(v.empty());
  ASSERT_FALSE(a.empty());
  const std::vector<TM2vSample> split = SplitM2v(v);
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  m->AddStream(0xE000, 0);
  m->AddStream(0xC000, 0);
  std::vector<uint8_t> out;
  // Must stay below the number of pictures in the fixture, because split[pictures] is read below
  // as the end of the sent video.
  const size_t pictures = 30;  // two groups: 1.2 s of video
  for (size_t i = 0; i < pictures; ++i) m->SendData(0xE000, MakeSample(SampleBytes(v, split[i])).Get());
  // All 2.4 s of audio goes in against 1.2 s of video, so there is a surplus to hold back. A piece
  // of 1152 bytes is two whole audio frames, 48 ms.
  for (size_t sent = 0; sent < a.size(); sent += 1152) {
    const size_t n = std::min<size_t>(1152, a.size() - sent);
    m->SendData(0xC000, MakeSample(AudioSample(a, sent, n), sent == 0 ? std::optional<double>(0.0) : std::nullopt).Get());
    Receive(m.Get(), 0, out);
  }
  ASSERT_EQ(Receive(m.Get(), kMuxModeSectionEnd, out), S_OK);
  const TPsWalk walk = WalkMuxOutput(out, 2048);
  ASSERT_EQ(walk.error, "");
  // 360 ms in 90 kHz ticks, 32400. Thirty pictures of 3600 ticks put the video end at 140400.
  const int64_t startDelay = 360 * 90;
  const int64_t videoEnd = startDelay + static_cast<int64_t>(pictures) * 3600;
  ASSERT_EQ(walk.es.count(0xE0), 1u);
  EXPECT_EQ(walk.es.at(0xE0).size(), split[pictures].offset - split[0].offset);
  int64_t lastAudio = -1;
  for (const TPesRecord& r : walk.pes) {
    // A pts of -1 means the packet carries no stamp, so the result is the latest stamped audio
    // time, or -1 if there is none.
    if (r.streamId == 0xC0 && r.pts != -1) lastAudio = std::max(lastAudio, r.pts);
  }
  EXPECT_LT(lastAudio, videoEnd);
  // An audio frame lasts 24 ms, 2160 ticks, so the last stamp must be at least 140400 - 17280 =
  // 123120. This catches audio that stops too early.
  EXPECT_GE(lastAudio, videoEnd - 8 * 2160);  // up to the video end, within two audio packets
  EXPECT_LT(walk.es.at(0xC0).size(), a.size());
}

// Applies to BothStreamsSurvive alone; the section end test runs once, on a multiplexer used
// without a Reset call.
INSTANTIATE_TEST_SUITE_P(Presets, MuxAudioVideo, ::testing::Values(0, 1, 2, 3, 5),
                         [](const auto& info) { return "Preset" + std::to_string(info.param); });

}  // namespace
}  // namespace qelps::test
