// Every preset with peer-made video of each common kind and each kind of audio: the program
// stream replays through an independent system target decoder model (tests/support) with no
// buffer overflow and no access unit arriving after its decoding time, and the buffer sizes
// it signals stay within the system header's bounds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interop/AvMuxHost.h"
#include "interop/MuxHost.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"
#include "support/PstdModel.h"

namespace qelps::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct TVideoKind {
  const char* name;
  const char* fixture;  // null: the film pulldown fixture
  std::string command;  // makes {out}
  double frameMs;       // average picture period, for interleaving only
};

const std::string kFfmpeg = "ffmpeg -nostdin -v error -y ";

const std::vector<TVideoKind>& VideoKinds() {
  static const std::vector<TVideoKind> kinds = {
      {"Mpeg1Sif", "pstd_mpeg1_352x288.m1v",
       kFfmpeg + "-f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg1video -b:v 1150k -g 12 -bf 2 -f mpeg1video {out}",
       40.0},
      {"Mpeg2Pal", "pstd_pal_720x576.m2v",
       kFfmpeg + "-f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -b:v 6M -maxrate 8M -bufsize 1835k "
                 "-g 12 -bf 2 -f mpeg2video {out}",
       40.0},
      {"Mpeg2Ntsc", "pstd_ntsc_720x480.m2v",
       kFfmpeg + "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 -c:v mpeg2video -b:v 6M -maxrate 8M "
                 "-bufsize 1835k -g 15 -bf 2 -f mpeg2video {out}",
       1001.0 / 30.0},
      {"Mpeg2Interlaced", "pstd_pal_interlaced.m2v",
       kFfmpeg + "-f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -flags +ilme+ildct -top 1 -b:v 6M "
                 "-maxrate 8M -bufsize 1835k -g 12 -bf 2 -f mpeg2video {out}",
       40.0},
      {"Mpeg2Pulldown", nullptr, "", kFilmFrameMs},
      // The same with B pictures: a reference picture's time counts B pictures not seen yet.
      {"Mpeg2PulldownB", "pstd_ntsc_film_pulldown_b.m2v",
       kFfmpeg + "-f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 -pix_fmt yuv420p -f yuv4mpegpipe - | "
                 "mpeg2enc -v 0 -f 8 -p -R 2 -o {out}",
       kFilmFrameMs},
      // MPEG-2 coded for a 40 KiB buffer, as the Video CD preset's 46 KiB can take.
      {"Mpeg2SmallBuffer", "pstd_mpeg2_480x576_vbv40k.m2v",
       kFfmpeg + "-f lavfi -i testsrc=size=480x576:rate=25 -t 2 -c:v mpeg2video -b:v 2M -maxrate 2.5M "
                 "-bufsize 320k -g 12 -bf 2 -f mpeg2video {out}",
       40.0},
      // Hard pictures in long groups: I pictures of well over 100 KB.
      {"Mpeg2LongGop", "pstd_pal_longgop.m2v",
       kFfmpeg + "-f lavfi -i testsrc2=size=720x576:rate=25,noise=alls=30:allf=t -t 2.4 -c:v mpeg2video -b:v 6M "
                 "-maxrate 7M -bufsize 1835k -g 40 -bf 2 -f mpeg2video {out}",
       40.0},
  };
  return kinds;
}

struct TAudioKind {
  const char* name;
  AudioFixture fixture;
  uint16_t streamId;
};

const std::vector<TAudioKind>& AudioKinds() {
  static const std::vector<TAudioKind> kinds = {
      {"Mp2", AudioFixture::kMp2_48k_192k, 0xC000}, {"Mp3", AudioFixture::kMp3_44k_128k, 0xC000},
      {"Ac3", AudioFixture::kAc3_48k_448k, 0xBD80}, {"Dts", AudioFixture::kDts_48k, 0xBD88},
      {"Lpcm", AudioFixture::kLpcm_48k_16, 0xBDA0},
  };
  return kinds;
}

struct TConformanceCase {
  int preset;
  size_t video;
  int audio;  // index into AudioKinds, -1 none
};

std::string CaseName(const ::testing::TestParamInfo<TConformanceCase>& info) {
  const TConformanceCase& c = info.param;
  return "Preset" + std::to_string(c.preset) + "_" + VideoKinds()[c.video].name + "_" +
         (c.audio < 0 ? std::string("NoAudio") : AudioKinds()[size_t(c.audio)].name);
}

std::vector<TConformanceCase> AllCases() {
  std::vector<TConformanceCase> cases;
  for (int preset = 0; preset <= 5; ++preset) {
    for (size_t v = 0; v < VideoKinds().size(); ++v) {
      // The Video CD preset keeps the 46 KiB video buffer its format fixes: MPEG-2 at DVD
      // rates does not fit it.
      const std::string name = VideoKinds()[v].name;
      if (preset == 1 && name != "Mpeg1Sif" && name != "Mpeg2SmallBuffer") continue;
      for (int a = -1; a < int(AudioKinds().size()); ++a) cases.push_back({preset, v, a});
    }
  }
  return cases;
}

class PstdConformance : public ::testing::TestWithParam<TConformanceCase> {};

TEST_P(PstdConformance, ReplaysCleanly) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("mpeg2enc");
  const TConformanceCase& c = GetParam();
  const TVideoKind& kind = VideoKinds()[c.video];
  const Bytes video = ReadFileBytes(kind.fixture ? MakeFixture(kind.fixture, kind.command) : FilmPulldownFixture());
  ASSERT_FALSE(video.empty());
  TMuxAudioInput audio;
  if (c.audio >= 0) {
    const TAudioKind& ak = AudioKinds()[size_t(c.audio)];
    ASSERT_TRUE(PrepareAudioInput(ak.streamId, AudioFixtureBytes(ak.fixture), 0.0, audio));
  }
  const Bytes ps = MuxAv(c.preset, video, kind.frameMs, c.audio >= 0 ? &audio : nullptr);
  ASSERT_FALSE(ps.empty());
  const TPstdReport r = CheckPstd(ps);
  EXPECT_TRUE(r.Clean()) << r.Summary();
  ASSERT_EQ(r.streams.count(0xE000), 1u) << r.Summary();
  EXPECT_GT(r.streams.at(0xE000).units, 40);
  if (c.audio >= 0) {
    ASSERT_EQ(r.streams.count(audio.streamId), 1u) << r.Summary();
    EXPECT_GT(r.streams.at(audio.streamId).units, 50);
  }
}

INSTANTIATE_TEST_SUITE_P(AllPresets, PstdConformance, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace qelps::test

namespace qelps::test {
namespace {

// A peer's DVD VOB with video, LPCM, AC-3 and MPEG audio, demultiplexed and multiplexed
// again by the tool with each program stream preset, replays cleanly.
TEST(PstdConformanceRemux, PeerVobWithLpcm) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string vob = MakeFixture(
      "pstd_peer_dvd_lpcm_ac3_mp2.vob",
      "ffmpeg -nostdin -v quiet -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-f lavfi -i sine=frequency=660:sample_rate=48000 -f lavfi -i sine=frequency=880:sample_rate=48000 -t 2 "
      "-map 0 -map 1 -map 2 -map 3 -c:v mpeg2video -b:v 5M -g 12 -c:a:0 pcm_s16be -ac:a:0 2 -c:a:1 ac3 -b:a:1 192k "
      "-c:a:2 mp2 -b:a:2 192k -f dvd {out}");
  ASSERT_FALSE(vob.empty());
  const std::string dir = MakeTempDir("pstd_remux");
  for (const char* preset : {"mpeg1", "mpeg2", "svcd", "dvd-nonav"}) {
    SCOPED_TRACE(preset);
    const std::string out = dir + "/" + preset + ".mpg";
    const CommandResult r = RunCommand(std::string(QELPS_TOOL_PATH) + " -q remux '" + vob + "' -o '" + out + "' -p " + preset);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TPstdReport report = CheckPstd(ReadFileBytes(out));
    EXPECT_TRUE(report.Clean()) << report.Summary();
    EXPECT_EQ(report.streams.size(), 4u) << report.Summary();
  }
}

}  // namespace
}  // namespace qelps::test
