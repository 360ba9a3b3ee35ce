// qelps demux, frames and info on dvdauthor VOBs: nav.jsonl against the NAV packs' own bytes,
// the subpicture units and their times against ffmpeg and ffprobe, and the cells info reports
// against the packs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

std::string DvdVob(const char* standard, const char* which) {
  return MakeFixture(std::string("nav_") + standard + "_" + which + ".vob",
                     std::string("sh '") + QELPS_SOURCE_DIR + "/tests/interop/MakeDvdVob.sh' " + standard + " " + which +
                         " {out}");
}

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Sector numbers of the NAV packs (pack header, system header, PCI, DSI).
std::vector<size_t> NavSectors(const std::vector<uint8_t>& b) {
  std::vector<size_t> sectors;
  for (size_t s = 0; (s + 1) * 2048 <= b.size(); ++s) {
    const size_t at = s * 2048;
    if (Be32(b, at) == 0x1BA && Be32(b, at + 38) == 0x1BF && b[at + 44] == 0 && Be32(b, at + 1024) == 0x1BF &&
        b[at + 1030] == 1)
      sectors.push_back(s);
  }
  return sectors;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(NavOutput, NavJsonlHoldsEveryPacketWithTheValuesOfItsBytes) {
  QELPS_REQUIRE_PEER("dvdauthor");
  for (const char* which : {"menu", "title"}) {
    SCOPED_TRACE(which);
    const std::string vob = DvdVob("pal", which);
    ASSERT_FALSE(vob.empty());
    const std::string dir = MakeTempDir("nav_jsonl");
    const CommandResult r = RunTool("demux " + Quote(vob) + " -o " + Quote(dir));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> b = ReadFileBytes(vob);
    const std::vector<size_t> navs = NavSectors(b);
    const std::vector<std::string> lines = Lines(ReadText(dir + "/nav.jsonl"));
    ASSERT_EQ(lines.size(), 2 * navs.size());
    for (size_t k = 0; k < navs.size(); ++k) {
      const size_t pci = navs[k] * 2048 + 38, dsi = navs[k] * 2048 + 1024;
      const auto p = nlohmann::json::parse(lines[2 * k]);
      const auto d = nlohmann::json::parse(lines[2 * k + 1]);
      EXPECT_EQ(p["type"], "PCI");
      EXPECT_EQ(p["index"], k);
      EXPECT_EQ(p["LBA"], Be32(b, pci + 7));
      EXPECT_EQ(p["VOBUStartPTS"], Be32(b, pci + 19));
      EXPECT_EQ(p["NonSeamlessAngleRelativeOffset"].size(), 9u);
      const auto& h = p["Highlight"];
      EXPECT_EQ(h["ButtonsCount"], b[pci + 120]);
      ASSERT_EQ(h["Buttons"].size(), 36u);
      // Button 1: start x in the 10 bits after the color table number, its command bytes.
      const size_t button = pci + 149 + 18;
      EXPECT_EQ(h["Buttons"][1]["StartX"], ((b[button] & 0x3F) << 4) | (b[button + 1] >> 4));
      char hex[17];
      for (int c = 0; c < 8; ++c) std::snprintf(hex + 2 * c, 3, "%02x", b[button + 10 + c]);
      EXPECT_EQ(h["Buttons"][1]["VMCommand"], std::string(hex));
      EXPECT_EQ(h["SelectionColor"].size(), 3u);
      EXPECT_EQ(d["type"], "DSI");
      EXPECT_EQ(d["SCR"], Be32(b, dsi + 7));
      EXPECT_EQ(d["CELLNumber"], b[dsi + 34]);
      EXPECT_EQ(d["NextVOBUOffset"][18], Be32(b, dsi + 245));  // stored farthest first
      EXPECT_EQ(d["NextVOBUOffset"][0], Be32(b, dsi + 317));
      EXPECT_EQ(d["PrevVOBUOffset"][0], Be32(b, dsi + 329));
      EXPECT_EQ(d["VOBUSPOffset"].size(), 32u);
    }
    if (std::string(which) == "menu") {
      EXPECT_EQ(nlohmann::json::parse(lines[0])["Highlight"]["ButtonsCount"], 2);
    }
  }
}

TEST(NavOutput, SubpictureUnitsAndTheirTimesAreWhatTheFfmpegToolsSee) {
  QELPS_REQUIRE_PEER("dvdauthor");
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const std::string vob = DvdVob("ntsc", "title");
  ASSERT_FALSE(vob.empty());
  const std::string dir = MakeTempDir("nav_sub");
  const CommandResult r = RunTool("demux " + Quote(vob) + " -o " + Quote(dir));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string copy = dir + "/peer.sub";
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(vob) + " -map 0:s:0 -c copy -f data " + Quote(copy)).exitCode, 0);
  const std::vector<uint8_t> ours = ReadFileBytes(dir + "/bd20.sub");
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(ours, ReadFileBytes(copy));
  // One line per unit with its PTS in milliseconds; the frames listing shows the same.
  const CommandResult probe =
      RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts -of csv=p=0 " + Quote(vob));
  // Milliseconds to the microsecond, rounded up: trunc(ms * 90) gives the PTS back.
  std::vector<std::string> expected;
  std::vector<double> times;
  std::vector<int64_t> ticks;
  for (const std::string& pts : Lines(probe.out)) {
    ticks.push_back(std::stoll(pts));
    times.push_back(double(ticks.back()) / 90.0);
    const int64_t us = (ticks.back() * 100 + 8) / 9;
    char ms[40];
    std::snprintf(ms, sizeof ms, "%lld.%03lld", static_cast<long long>(us / 1000), static_cast<long long>(us % 1000));
    expected.push_back(ms);
  }
  const std::vector<std::string> written = Lines(ReadText(dir + "/bd20.times"));
  EXPECT_EQ(written, expected);
  for (size_t k = 0; k < written.size() && k < ticks.size(); ++k)
    EXPECT_EQ(static_cast<int64_t>(std::stod(written[k]) * 90.0), ticks[k]) << written[k];
  const CommandResult frames = RunTool("frames --json --stream bd20 " + Quote(vob));
  ASSERT_EQ(frames.exitCode, 0) << frames.err;
  const auto list = nlohmann::json::parse(frames.out);
  ASSERT_EQ(list.size(), expected.size());
  for (size_t k = 0; k < list.size(); ++k) EXPECT_DOUBLE_EQ(list[k]["timeMs"].get<double>(), times[k]);
}

TEST(NavOutput, InfoReportsTheCellsOfTheNavigationPacks) {
  QELPS_REQUIRE_PEER("dvdauthor");
  const std::string vob = DvdVob("pal", "title");
  ASSERT_FALSE(vob.empty());
  const CommandResult r = RunTool("info --json " + Quote(vob));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const std::vector<uint8_t> b = ReadFileBytes(vob);
  const std::vector<size_t> navs = NavSectors(b);
  ASSERT_FALSE(navs.empty());
  EXPECT_EQ(j["vobus"], navs.size());
  EXPECT_EQ(j["cells"], 3);
  const auto& cells = j["cellTable"];
  ASSERT_EQ(cells.size(), 3u);
  size_t vobus = 0, k = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(cells[c]["cell"], c + 1);
    // The cell starts at its first VOBU's start and ends at its last VOBU's end.
    const size_t first = navs[k] * 2048 + 38, last = navs[k + cells[c]["vobus"].get<size_t>() - 1] * 2048 + 38;
    EXPECT_DOUBLE_EQ(cells[c]["startMs"].get<double>(), Be32(b, first + 19) / 90.0);
    EXPECT_DOUBLE_EQ(cells[c]["endMs"].get<double>(), Be32(b, last + 23) / 90.0);
    for (size_t v = 0; v < cells[c]["vobus"].get<size_t>(); ++v) EXPECT_EQ(b[navs[k + v] * 2048 + 1024 + 34], c + 1);
    k += cells[c]["vobus"].get<size_t>();
    vobus += cells[c]["vobus"].get<size_t>();
  }
  EXPECT_EQ(vobus, navs.size());
  const CommandResult text = RunTool("info " + Quote(vob));
  EXPECT_NE(text.out.find("VOB 1 cell 2: "), std::string::npos) << text.out;
}

}  // namespace
}  // namespace qelps::test
