// Film with 3:2 pulldown flags is timed by the fields each picture displays: every picture's
// PTS steps as the peer's do, and audio of the same length ends with the video.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "interop/AvMuxHost.h"
#include "support/AudioFixtures.h"
#include "support/Peers.h"
#include "support/PstdModel.h"

namespace qelps::test {
namespace {

// Video packet PTS in stream order as ffprobe reads them from the file, -1 = none. The peer
// makes up the last packet's PTS (no later packet follows), so that one is taken as the
// previous packet's PTS plus the duration the peer gives that packet.
std::vector<int64_t> PeerVideoPts(const std::string& path) {
  const CommandResult r = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,duration "
                                     "-of csv=p=0 '" + path + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<int64_t> pts, duration;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string p = line.substr(0, comma), d = line.substr(comma + 1);
    pts.push_back(p == "N/A" ? -1 : std::strtoll(p.c_str(), nullptr, 10));
    duration.push_back(d == "N/A" ? -1 : std::strtoll(d.c_str(), nullptr, 10));
  }
  const size_t n = pts.size();
  if (n >= 2 && pts[n - 2] != -1 && duration[n - 2] != -1) pts[n - 1] = pts[n - 2] + duration[n - 2];
  return pts;
}

TEST(PulldownTiming, PicturePtsMatchThePeer) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  QELPS_REQUIRE_PEER("mpeg2enc");
  const std::string film = FilmPulldownFixture();
  ASSERT_FALSE(film.empty());
  const std::string peerPath = MakeFixture(
      "pstd_ntsc_film_pulldown_peer.vob", "ffmpeg -nostdin -v error -y -fflags +genpts -i '" + film + "' -c copy -f vob {out}");
  const std::vector<int64_t> peer = PeerVideoPts(peerPath);
  ASSERT_GT(peer.size(), 40u);

  for (int preset : {0, 2, 5}) {
    SCOPED_TRACE("preset " + std::to_string(preset));
    const std::vector<uint8_t> ps = MuxAv(preset, ReadFileBytes(film), kFilmFrameMs, nullptr);
    const TPstdReport r = CheckPstd(ps);
    ASSERT_EQ(r.streams.count(0xE000), 1u) << r.Summary();
    const std::vector<int64_t>& ours = r.streams.at(0xE000).pts;
    ASSERT_EQ(ours.size(), peer.size());
    ASSERT_NE(ours[0], -1);
    ASSERT_NE(peer[0], -1);
    size_t compared = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if (ours[i] == -1 || peer[i] == -1) continue;
      EXPECT_NEAR(double(ours[i] - ours[0]), double(peer[i] - peer[0]), 2.0) << "picture " << i;
      ++compared;
    }
    EXPECT_GT(compared, 20u);
  }
}

TEST(PulldownTiming, AudioOfTheSameLengthEndsWithTheVideo) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("mpeg2enc");
  const std::vector<uint8_t> film = ReadFileBytes(FilmPulldownFixture());
  ASSERT_FALSE(film.empty());
  TMuxAudioInput audio;  // 2 s, as long as the film's 48 pictures
  ASSERT_TRUE(PrepareAudioInput(0xBD80, AudioFixtureBytes(AudioFixture::kAc3_48k_448k), 0.0, audio));
  const std::vector<uint8_t> ps = MuxAv(5, film, kFilmFrameMs, &audio);
  const TPstdReport r = CheckPstd(ps);
  ASSERT_EQ(r.streams.count(0xE000), 1u) << r.Summary();
  ASSERT_EQ(r.streams.count(0xBD80), 1u) << r.Summary();
  int64_t videoEnd = 0, audioEnd = 0;
  for (int64_t t : r.streams.at(0xE000).pts) videoEnd = std::max(videoEnd, t);  // -1 counts nothing
  for (int64_t t : r.streams.at(0xBD80).pts) audioEnd = std::max(audioEnd, t);
  const double filmFrame = 90000.0 * 1001 / 24000;
  EXPECT_NEAR(double(videoEnd + int64_t(filmFrame)), double(audioEnd + 2880), filmFrame);
  EXPECT_TRUE(r.Clean()) << r.Summary();
}

}  // namespace
}  // namespace qelps::test
