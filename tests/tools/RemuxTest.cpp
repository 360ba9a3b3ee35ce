// `qelps remux`: demultiplex and multiplex again, nothing lost; and the README's library example.

#include <filesystem>

#include <gtest/gtest.h>

#include "ReadmeExample.h"
#include "ToolRunner.h"

namespace qelps::test {
namespace {

TEST(Remux, PeerVobKeepsItsVideoBytes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string dir = MakeTempDir("tool_remux");
  std::string out = dir + "/remuxed.mpg";
  CommandResult r = RunTool("remux -q " + Quote(vob) + " -o " + Quote(out) + " --preset dvd-nonav");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("every stream arrived whole"), std::string::npos) << r.out;
  // The same ffmpeg stream copy is applied to both files. It takes the video out without
  // re-encoding, so packs and timestamps, which remuxing may change, drop away and only the video
  // bytes are compared.
  CommandResult ours = RunCommand("ffmpeg -v error -y -i " + Quote(out) + " -map 0:v -c copy -f mpeg2video " + Quote(dir + "/a.m2v"));
  CommandResult theirs = RunCommand("ffmpeg -v error -y -i " + Quote(vob) + " -map 0:v -c copy -f mpeg2video " + Quote(dir + "/b.m2v"));
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
  // Compared inside EXPECT_TRUE, so a mismatch does not print both byte vectors.
  EXPECT_TRUE(ReadFileBytes(dir + "/a.m2v") == ReadFileBytes(dir + "/b.m2v"));
}

TEST(ReadmeExample, ListsTheFramesTheToolLists) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  CommandResult tool = RunTool("frames " + Quote(vob));
  ASSERT_EQ(tool.exitCode, 0);
  // The tool's listing opens with a heading line, hence the minus one: 51 lines of output would
  // stand for 50 frames counted by ListFrames.
  EXPECT_EQ(ListFrames(vob.c_str()), LineCount(tool.out) - 1);
}

}  // namespace
}  // namespace qelps::test
