// The qelps tool with the DVD preset: `mux --preset dvd --cell-every` makes VOBs whose NAV
// packs libdvdread reads as the rules say, with cells every few seconds; `remux --preset dvd`
// of a VOB ffmpeg made (NAV packs with empty fields) gives complete NAV packs.
#include <gtest/gtest.h>

#include <string>

#include "DvdNavReport.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

std::string Tool() { return QELPS_TOOL_PATH; }
std::string Q(const std::string& s) { return "'" + s + "'"; }

std::string Video() {
  return MakeFixture("dvd_tool_pal_5s.m2v",
                     "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 5 -c:v mpeg2video -g 12 "
                     "-bf 2 -aspect 4:3 -b:v 4M -f mpeg2video {out}");
}

std::string Audio() {
  return MakeFixture("dvd_tool_4s8.ac3",
                     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 4.8 "
                     "-c:a ac3 -b:a 192k -f ac3 {out}");
}

TEST(DvdTool, MuxWithCellsEveryTwoSeconds) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string out = MakeTempDir("dvd_tool_mux") + "/cells.vob";
  const CommandResult r = RunCommand(Tool() + " mux -q --preset dvd --cell-every 2 -o " + Q(out) + " " + Q(Video()) +
                                     " " + Q(Audio()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("every stream arrived whole"), std::string::npos) << r.out;
  const std::vector<uint8_t> vob = ReadFileBytes(out);
  const std::vector<TNavRecord> navs = ReadNavPacks(out);
  CheckNavPacks(vob, navs, 3600, {0xBD80});
  // Cells 1 to 3, each starting at the first group after 2 s more video (0.48 s groups).
  std::vector<uint64_t> cells;
  for (const TNavRecord& n : navs) {
    if (cells.empty() || cells.back() != n.U("c_idn")) cells.push_back(n.U("c_idn"));
  }
  EXPECT_EQ(cells, (std::vector<uint64_t>{1, 2, 3}));
  const CommandResult info = RunCommand(Tool() + " info " + Q(out));
  EXPECT_NE(info.out.find("cells: 3"), std::string::npos) << info.out;
}

TEST(DvdTool, RemuxOfAPeerVobFillsTheNavPacks) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string dir = MakeTempDir("dvd_tool_remux");
  const std::string peer = dir + "/peer.vob", out = dir + "/ours.vob";
  // The audio starts after the first picture: the multiplexer drops audio timed before it.
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + Q(Video()) + " -itsoffset 0.2 -i " + Q(Audio()) +
                       " -map 0:v -map 1:a -c copy -f dvd " + Q(peer))
                .exitCode,
            0);
  // ffmpeg leaves the search offsets of its NAV packs empty.
  const std::vector<TNavRecord> theirs = ReadNavPacks(peer);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(theirs[0].U("fwd0"), 0u);
  const CommandResult r = RunCommand(Tool() + " remux -q --preset dvd -o " + Q(out) + " " + Q(peer));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("every stream arrived whole"), std::string::npos) << r.out;
  const std::vector<TNavRecord> ours = ReadNavPacks(out);
  CheckNavPacks(ReadFileBytes(out), ours, 3600, {0xBD80});
  const CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i " + Q(out) + " -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "");
}

}  // namespace
}  // namespace qelps::test
