// qelps with MPEG-4 video and subpicture inputs: mux takes them (subpictures with their times),
// demux writes MPEG-4 video as .m4v, info names it.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

// ffmpeg's MPEG-4: no fixed VOP rate (time resolution 25), B-VOPs.
std::string Mpeg4Es() {
  // One second at 25 frames per second; -bf 2 makes the coding order differ from the display
  // order, so the VOP times don't simply rise through the file.
  return MakeFixture("tool_video_bf2.m4v",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 1 -c:v mpeg4 -bf 2 -g 12 "
                     "-b:v 600k -f m4v {out}");
}

// Three concatenated subpicture units as ffmpeg takes them out of a spumux-made stream.
std::string SubpictureUnits() {
  // The units are made in steps: a one-second PAL video as carrier, a small palette image, an XML
  // file that shows this image three times, spumux to multiplex both, and ffmpeg to copy the
  // subpicture stream out. Work files live in {out}.d. The last exit code is saved in rc before
  // that folder is deleted, since otherwise the status of rm would hide a failed extraction.
  return MakeFixture(
      "tool_units.sub",
      "mkdir -p {out}.d && "
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -target pal-dvd -an {out}.d/v.mpg && "
      "ffmpeg -v error -f lavfi -i color=c=red:s=120x40 -vf format=rgba,drawbox=x=5:y=5:w=40:h=20:color=white@1:t=fill "
      "-frames:v 1 -pix_fmt pal8 {out}.d/a.png && "
      "printf '<subpictures><stream><spu start=\"00:00:00.10\" end=\"00:00:00.30\" image=\"%s\"/>"
      "<spu start=\"00:00:00.40\" end=\"00:00:00.60\" image=\"%s\"/>"
      "<spu start=\"00:00:00.70\" end=\"00:00:00.90\" image=\"%s\"/></stream></subpictures>' "
      "{out}.d/a.png {out}.d/a.png {out}.d/a.png > {out}.d/s.xml && "
      "spumux -s 0 {out}.d/s.xml < {out}.d/v.mpg > {out}.d/vs.mpg 2>/dev/null && "
      "ffmpeg -v error -i {out}.d/vs.mpg -map 0:s:0 -c copy -f data {out}; rc=$?; rm -rf {out}.d; exit $rc");
}

// Gives one PTS per packet, in file order and in 90 kHz ticks. The exit code isn't checked: a
// failed probe shows as an empty or short list in the caller's comparison.
std::vector<long long> ProbePts(const std::string& path, const std::string& stream) {
  const CommandResult r = RunCommand("ffprobe -v error -select_streams " + stream +
                                     " -show_entries packet=pts -of csv=p=0 " + Quote(path));
  std::vector<long long> out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    // A packet without a PTS becomes -1 instead of being dropped, so the list keeps one entry for
    // each output line.
    out.push_back(line.empty() || line == "N/A" ? -1 : std::stoll(line));
  }
  return out;
}

TEST(ToolMpeg4, MuxTakesItDemuxWritesItBackAsM4vAndInfoNamesIt) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string m4v = Mpeg4Es();
  ASSERT_FALSE(m4v.empty());
  const std::string dir = MakeTempDir("tool_m4v");
  const std::string out = dir + "/out.mpg";
  const CommandResult mux = RunTool("mux -q -o " + Quote(out) + " m4v:" + Quote(m4v));
  ASSERT_EQ(mux.exitCode, 0) << mux.err;
  EXPECT_EQ(mux.err, "");  // the frame rate comes from the VOPs' own times: no note
  EXPECT_NE(mux.out.find("e000  MPEG-4 video, 352x288, 25 fps"), std::string::npos) << mux.out;
  EXPECT_NE(mux.out.find("identical"), std::string::npos) << mux.out;

  const CommandResult info = RunTool("info " + Quote(out));
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("MPEG-4 video"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("352x288, 25 fps"), std::string::npos) << info.out;

  const CommandResult demux = RunTool("demux -q " + Quote(out) + " -o " + Quote(dir + "/es"));
  ASSERT_EQ(demux.exitCode, 0) << demux.err;
  // The extension depends on the codec found in the stream: the same id e000 gives .m2v for MPEG-2
  // video and .m4v here.
  EXPECT_TRUE(std::filesystem::exists(dir + "/es/e000.m4v"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/es/e000.m2v"));
  // The round trip through mux and demux must give back the input file byte for byte.
  EXPECT_TRUE(ReadFileBytes(dir + "/es/e000.m4v") == ReadFileBytes(m4v));
}

TEST(ToolSubpicture, UnitsGoInWithTheirTimesFromTheFileBesideThemOrFromSubTimes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  QELPS_REQUIRE_PEER("spumux");
  const std::string video = VideoM2v(), units = SubpictureUnits();
  ASSERT_FALSE(video.empty() || units.empty());
  const std::string dir = MakeTempDir("tool_sub");
  // The times file is found by its name: same folder and same stem as the .sub file, with the
  // extension .times.
  const std::string sub = dir + "/bd20.sub";
  std::filesystem::copy_file(units, sub);
  // One line per unit, in milliseconds. The half millisecond in the second line shows that
  // fractions are kept.
  const std::string times = "400\n700.5\n1000\n";
  ASSERT_TRUE(WriteFileBytes(dir + "/bd20.times", std::vector<uint8_t>(times.begin(), times.end())));

  const std::string out = dir + "/out.mpg";
  const CommandResult mux = RunTool("mux -q -o " + Quote(out) + " " + Quote(video) + " " + Quote(sub));
  ASSERT_EQ(mux.exitCode, 0) << mux.err;
  EXPECT_NE(mux.out.find("bd20  DVD subpicture, 3 units"), std::string::npos) << mux.out;
  // The units keep their bytes, and each is shown at its time, on the clock that shows the
  // first picture at the video start delay (360 ms in preset mpeg2).
  const CommandResult copy = RunCommand("ffmpeg -v error -i " + Quote(out) + " -map 0:s:0 -c copy -f data -");
  EXPECT_TRUE(std::vector<uint8_t>(copy.out.begin(), copy.out.end()) == ReadFileBytes(units));
  const std::vector<long long> videoPts = ProbePts(out, "v:0");
  ASSERT_FALSE(videoPts.empty());
  // Packets are stored in coding order, so the first one needn't be the earliest shown. The
  // comparison ranks -1 behind every real time; otherwise a packet without a PTS would win as the
  // smallest value.
  const long long first = *std::min_element(videoPts.begin(), videoPts.end(), [](long long a, long long b) {
    return a != -1 && (b == -1 || a < b);
  });
  // 360 ms at 90 ticks per millisecond are 32400.
  EXPECT_EQ(first, 32400);
  // 400 x 90 = 36000, 700.5 x 90 = 63045 and 1000 x 90 = 90000. The given times are used as they
  // stand: the start delay of 360 ms isn't added to them.
  EXPECT_EQ(ProbePts(out, "s:0"), (std::vector<long long>{36000, 63045, 90000}));

  // What demux writes goes back in unchanged: the same bytes and the same times.
  const CommandResult demux = RunTool("demux -q " + Quote(out) + " -o " + Quote(dir + "/again"));
  ASSERT_EQ(demux.exitCode, 0) << demux.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/again/bd20.sub") == ReadFileBytes(units));
  const std::string out3 = dir + "/out3.mpg";
  const CommandResult mux3 =
      RunTool("mux -q -o " + Quote(out3) + " " + Quote(dir + "/again/e000.m2v") + " " + Quote(dir + "/again/bd20.sub"));
  ASSERT_EQ(mux3.exitCode, 0) << mux3.err;
  EXPECT_EQ(ProbePts(out3, "s:0"), (std::vector<long long>{36000, 63045, 90000}));

  // --sub-times names another file; its times win.
  const std::string other = dir + "/other.txt";
  // Two units may share a time, since only going back is refused. 500 ms gives 45000 twice and
  // 600.5 ms gives 54045.
  ASSERT_TRUE(WriteFileBytes(other, {'5', '0', '0', '\n', '5', '0', '0', '\n', '6', '0', '0', '.', '5', '\n'}));
  const std::string out2 = dir + "/out2.mpg";
  const CommandResult mux2 =
      RunTool("mux -q --sub-times " + Quote(other) + " -o " + Quote(out2) + " " + Quote(video) + " sub:" + Quote(sub));
  // The bd20.times file still lies beside the input, so the values below prove that the option
  // takes precedence over it.
  ASSERT_EQ(mux2.exitCode, 0) << mux2.err;
  EXPECT_EQ(ProbePts(out2, "s:0"), (std::vector<long long>{45000, 45000, 54045}));
}

struct BadTimes {
  // Becomes part of the test's name through the generator at the end of the suite, so it may hold
  // only letters and digits and must be unique.
  const char* name;
  std::string times;  // empty: no times file at all
  int exitCode;
  // A part of the expected error line; the path in front of it changes with the temporary folder.
  std::string message;
};

class ToolSubpictureTimes : public ::testing::TestWithParam<BadTimes> {};

TEST_P(ToolSubpictureTimes, AreRefusedWithTheReason) {
  QELPS_REQUIRE_PEER("spumux");
  const std::string video = VideoM2v(), units = SubpictureUnits();
  ASSERT_FALSE(video.empty() || units.empty());
  const std::string dir = MakeTempDir("tool_sub_bad");
  const std::string sub = dir + "/s.sub";
  std::filesystem::copy_file(units, sub);
  // For the Missing case no file is written at all, which is a different fault from a file with
  // too few lines.
  if (!GetParam().times.empty()) {
    ASSERT_TRUE(WriteFileBytes(dir + "/s.times", std::vector<uint8_t>(GetParam().times.begin(), GetParam().times.end())));
  }
  const std::string out = dir + "/out.mpg";
  const CommandResult r = RunTool("mux -q -o " + Quote(out) + " " + Quote(video) + " " + Quote(sub));
  EXPECT_EQ(r.exitCode, GetParam().exitCode);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // The reason must be the only line, with no further messages following from the same fault.
  EXPECT_EQ(LineCount(r.err), 1) << r.err;
  // A refused mux must leave no output file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolSubpictureTimes,
    ::testing::Values(BadTimes{"Missing", "", 1, "3 subpicture units without times: give their times with --sub-times"},
                      BadTimes{"TooFew", "100\n200\n", 1, "holds 2 times for 3 subpicture units"},
                      BadTimes{"NotANumber", "100\nabc\n300\n", 1, "line 2 is not a time in milliseconds: 'abc'"},
                      BadTimes{"GoingBack", "100\n300\n200\n", 1, "line 3: the times must not go back"},
                      BadTimes{"None", "100\nnone\n300\n", 1, "line 2: a unit without a time"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolSubpicture, SubTimesServesOneSubpictureInputOnly) {
  QELPS_REQUIRE_PEER("spumux");
  const std::string video = VideoM2v(), units = SubpictureUnits();
  ASSERT_FALSE(video.empty() || units.empty());
  const std::string dir = MakeTempDir("tool_sub_two");
  const std::string times = dir + "/t.times";
  // Three valid times for three units, so the contents give no ground for refusal; only the second
  // subpicture input does.
  ASSERT_TRUE(WriteFileBytes(times, {'1', '\n', '2', '\n', '3', '\n'}));
  const CommandResult r = RunTool("mux -q --sub-times " + Quote(times) + " -o " + Quote(dir + "/o.mpg") + " " +
                                  Quote(video) + " sub:" + Quote(units) + " sub:" + Quote(units));
  // Using the option with two inputs is a fault of the command line and gives 2, whereas bad
  // contents of a times file give 1 in the cases above.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--sub-times names the times of one subpicture input"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qelps::test

namespace qelps::test {
namespace {

// An ffmpeg VOB with MPEG-4 video and MPEG audio goes through remux: the video is added as
// MPEG-4 video and comes back whole.
TEST(ToolMpeg4, RemuxKeepsMpeg4Video) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string vob = MakeFixture("tool_m4v_audio.vob",
                                      "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
                                      "-i sine=frequency=440:sample_rate=48000 -t 1 -c:v mpeg4 -bf 2 -b:v 500k "
                                      "-c:a mp2 -b:a 128k -f vob {out}");
  ASSERT_FALSE(vob.empty());
  const std::string out = MakeTempDir("tool_m4v_remux") + "/out.mpg";
  const CommandResult r = RunTool("remux -q " + Quote(vob) + " -o " + Quote(out) + " --preset dvd-nonav");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One second of video at 25 frames per second.
  EXPECT_NE(r.out.find("e000  25 frames"), std::string::npos) << r.out;
  // The two containers differ in their packing, so only the video streams are compared, each
  // copied out by ffmpeg to standard output.
  const CommandResult a = RunCommand("ffmpeg -v error -i " + Quote(vob) + " -map 0:v -c copy -f m4v -");
  const CommandResult b = RunCommand("ffmpeg -v error -i " + Quote(out) + " -map 0:v -c copy -f m4v -");
  // If both extractions failed, two empty strings would compare equal; this check rules that out.
  EXPECT_FALSE(a.out.empty());
  EXPECT_EQ(a.out, b.out);
}

}  // namespace
}  // namespace qelps::test
