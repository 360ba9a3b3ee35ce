// qelps on DVD-Video folders and VOB sets: a title split over several VOB files reads like the
// concatenated file, info lists the sets, and wrong DVD inputs are refused clearly.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ToolRunner.h"
#include "support/DiscFolder.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a DVD folder and, beside it, the bytes of title set 1 joined into one VOB file.
// That file is the reference: whatever the tool reports for the split title must match what it
// reports for the joined one.
class ToolDvdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = AuthoredDvd("tool_dvd", &title_);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on these
    // paths.
    ASSERT_FALSE(root_.empty());
    dvd_ = root_ + "/VIDEO_TS";
    whole_ = root_ + "/whole_title.vob";
    ASSERT_TRUE(WriteFileBytes(whole_, title_));
  }
  // Runs the tool with its logs kept in the test's folder.
  CommandResult Tool(const std::string& args) { return RunTool("-q " + args); }
  // A shell assignment in front of a command sets the variable for that command alone. The
  // trailing space separates the two.
  std::string Env() const { return "QELPS_LOG_DIR=" + Quote(root_) + " "; }
  // This goes through RunCommand rather than RunTool because the assignment has to precede the
  // tool's path on the command line.
  CommandResult ToolEnv(const std::string& args) {
    return RunCommand(Env() + Quote(ToolPath()) + " -q " + args);
  }

  std::string root_, dvd_, whole_;
  std::vector<uint8_t> title_;
};

TEST_F(ToolDvdFolder, FramesOfASplitTitleEqualThoseOfTheConcatenatedFile) {
  const CommandResult whole = Tool("frames " + Quote(whole_));
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // More than 50 lines are demanded so that the comparisons below can't pass on an empty or cut
  // listing.
  ASSERT_GT(LineCount(whole.out), 50);
  // The same title is reached in three ways: by the disc's root, by its VIDEO_TS folder and by the
  // set's first VOB. The last is spelled in lower case although the log and headings name it in
  // upper case.
  for (const std::string& input : {"frames " + Quote(root_) + " --title 1", "frames " + Quote(dvd_) + " --title 1",
                                   "frames --vob-set " + Quote(dvd_ + "/vts_01_1.vob") + " --read-preset 2"}) {
    const CommandResult set = ToolEnv(input);
    ASSERT_EQ(set.exitCode, 0) << input << "\n" << set.err;
    // Output must match to the byte, so frame numbers and times have to run on across the borders
    // between the VOB files.
    EXPECT_EQ(set.out, whole.out) << input;
  }
  EXPECT_TRUE(fs::exists(root_ + "/VTS_01_1.VOB.log"));
  // Every title in turn, each under a line naming it.
  const CommandResult all = ToolEnv("frames " + Quote(dvd_));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // A find result of 0 means that the output begins with this text: the heading of title set 1,
  // directly followed by the same listing as for the joined file.
  EXPECT_EQ(all.out.find("title set 1: " + dvd_ + "/VTS_01_1.VOB\n" + whole.out), 0u);
  EXPECT_NE(all.out.find("title set 2: " + dvd_ + "/VTS_02_1.VOB\n"), std::string::npos);
}

TEST_F(ToolDvdFolder, DemuxOfAFolderWritesEachTitleLikeItsFile) {
  const std::string out = root_ + "/out";
  const CommandResult one = ToolEnv("demux " + Quote(whole_) + " -o " + Quote(out + "/whole"));
  ASSERT_EQ(one.exitCode, 0) << one.err;
  const CommandResult all = ToolEnv("demux " + Quote(dvd_) + " -o " + Quote(out + "/dvd"));
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // Demuxing a folder gives each title set its own subfolder, so equal stream names don't collide.
  // Set 1 is compared with the joined file; set 2 has no such reference and only has to be
  // non-empty.
  for (const char* name : {"e000.m2v", "bd80.ac3"}) {
    const std::vector<uint8_t> expected = ReadFileBytes(out + "/whole/" + name);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_TRUE(ReadFileBytes(out + "/dvd/VTS_01/" + name) == expected) << name;
    EXPECT_FALSE(ReadFileBytes(out + "/dvd/VTS_02/" + name).empty()) << name;
  }
}

TEST_F(ToolDvdFolder, InfoListsTheSetsTheirFilesAndSectors) {
  const CommandResult text = ToolEnv("info " + Quote(root_));
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("2 title set(s)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("VTS_01_1.VOB  title"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("in 3 file(s)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("VTS_01_3.VOB"), std::string::npos) << text.out;
  // Then the streams of every title, the first one read across its three files.
  EXPECT_NE(text.out.find("\n" + dvd_ + "/VTS_01_1.VOB: " + std::to_string(title_.size()) + " bytes, MPEG-2 program stream"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n" + dvd_ + "/VTS_02_1.VOB: "), std::string::npos) << text.out;

  const CommandResult json = ToolEnv("info --json " + Quote(dvd_) + " --title 1");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  std::vector<std::string> names;
  for (const auto& s : j["sets"]) names.push_back(s["name"]);
  // All four sets are listed although --title 1 was given; the option narrows only the titles
  // array, checked further down. The title VOBs of set 1 come third, hence index 2 below.
  EXPECT_EQ(names, (std::vector<std::string>{"VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_02_1.VOB"}));
  const auto& title = j["sets"][2];
  uint64_t fileSectors = 0;
  for (const auto& f : title["files"]) {
    fileSectors += f["sectors"].get<uint64_t>();
    EXPECT_EQ(f["sectors"].get<uint64_t>() * 2048, fs::file_size(f["path"].get<std::string>()));
  }
  EXPECT_EQ(title["files"].size(), 3u);
  EXPECT_EQ(title["sectors"].get<uint64_t>(), fileSectors);
  EXPECT_EQ(fileSectors * 2048, title_.size());
  // With no file missing, the sectors that the cells address equal those found in the files. The
  // last part of this test removes a file to break that equality.
  EXPECT_EQ(title["addressedSectors"].get<uint64_t>(), fileSectors);
  ASSERT_EQ(j["titles"].size(), 1u);
  EXPECT_EQ(j["titles"][0]["size"].get<uint64_t>(), title_.size());

  // A missing part shows as a set shorter than its cells.
  fs::remove(dvd_ + "/VTS_01_2.VOB");
  const CommandResult gap = Tool("info " + Quote(dvd_));
  // For info a gap is only a warning, so the exit code stays 0.
  ASSERT_EQ(gap.exitCode, 0) << gap.err;
  EXPECT_NE(gap.out.find("warning: the cells address"), std::string::npos) << gap.out;
}

TEST_F(ToolDvdFolder, WrongDvdInputsAreRefusedClearly) {
  const std::string empty = MakeTempDir("tool_dvd_empty");
  fs::create_directories(empty + "/VIDEO_TS");
  // The file has the right name but no valid content, so the folder is recognised as DVD-Video and
  // then refused for its structure.
  WriteFileBytes(empty + "/VIDEO_TS/VIDEO_TS.IFO", std::vector<uint8_t>(100, 'x'));
  struct Case {
    std::string args;
    int exitCode;
    std::string message;
  };
  // The expected codes follow one pattern: 1 when the disc doesn't hold what was asked for, 2 when
  // the options themselves don't fit the input or each other.
  const std::vector<Case> cases = {
      {"frames " + Quote(dvd_) + " --title 7", 1, "has no title set 7 (it holds 1, 2)"},
      {"frames " + Quote(empty), 1, "holds no readable DVD-Video structure"},
      {"frames --vob-set " + Quote(dvd_ + "/VTS_01_2.VOB"), 1, "is not the first VOB of a set"},
      {"frames --vob-set " + Quote(dvd_), 2, "--vob-set wants the set's first VOB file"},
      {"frames " + Quote(whole_) + " --title 1", 2, "--title needs a VIDEO_TS folder"},
      {"frames " + Quote(whole_) + " --read-preset 1", 2, "--read-preset applies to DVD input"},
      {"frames " + Quote(dvd_) + " --read-preset 9", 2, ""},
      {"frames --json " + Quote(dvd_), 2, "--json lists one title"},
  };
  for (const Case& c : cases) {
    const CommandResult r = ToolEnv(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // No case here expects exit code 0, so standard output must stay empty: a refusal may not come
    // after part of a listing.
    EXPECT_TRUE(r.out.empty() || c.exitCode == 0) << c.args;
  }
}

}  // namespace
}  // namespace qelps::test
