// The command line itself: help, version and exit codes for wrong arguments and unreadable inputs.

#include <filesystem>

#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

// The empty entry runs the tool with --help alone, so the top level is held to the same rule as
// each subcommand: exit code 0 and a usage line on standard output, not on standard error.
TEST(CommandLine, EverySubcommandHasHelp) {
  for (const char* cmd : {"", "info", "demux", "frames", "mux", "remux", "demo"}) {
    CommandResult r = RunTool(std::string(cmd) + " --help");
    EXPECT_EQ(r.exitCode, 0) << cmd;
    EXPECT_NE(r.out.find("Usage: qelps"), std::string::npos) << cmd << "\n" << r.out;
  }
  // The last item looked for is not an option but the form of a raw LPCM input, which the mux help
  // has to spell out as well.
  CommandResult mux = RunTool("mux --help");
  for (const char* option : {"--preset", "--mux-rate", "--sector-size", "--video-delay", "--audio-delay", "--no-end-code",
                             "--align", "lpcm:RATE:CHANNELS:BITS:"})
    EXPECT_NE(mux.out.find(option), std::string::npos) << option;
}

TEST(CommandLine, VersionNamesTheTool) {
  CommandResult r = RunTool("--version");
  EXPECT_EQ(r.exitCode, 0);
  // rfind with position 0 can match only at the very start, so the output must begin with this
  // text while more may follow it.
  EXPECT_EQ(r.out.rfind("qelps 1.0.0", 0), 0u) << r.out;
}

struct UsageCase {
  const char* args;
  // Searching for an empty string succeeds at position 0, so such a case checks the exit code
  // alone.
  const char* message;  // expected in stderr; "" = any
};

TEST(CommandLine, WrongArgumentsExitWithTwo) {
  // Exit code 2 stands for a wrong command line, 1 for an input that fails. The test creates none
  // of the files named here, so the code 2 also shows that arguments are judged before inputs are
  // opened.
  const UsageCase cases[] = {
      {"", "subcommand"},
      {"transcode x", ""},
      {"info", "FILE"},
      {"mux -o out.mpg", "INPUT"},
      {"mux in.m2v", "--output"},
      {"mux -o out.mpg --preset bluray in.m2v", "unknown preset 'bluray'"},
      {"mux -o out.mpg --preset 6 in.m2v", "unknown preset '6'"},
      {"mux -o out.mpg --align 3 in.m2v", "--align"},
      {"mux -o out.mpg --sector-size 128 in.m2v", "--sector-size"},
      {"mux -o out.mpg --video-delay 20000 in.m2v", "--video-delay"},
      {"mux -o out.mpg xyz:in.m2v", "unknown stream type 'xyz'"},
      {"mux -o out.mpg lpcm:48000:2:in.wav", "lpcm:RATE:CHANNELS:BITS:FILE"},
      {"mux -o out.mpg lpcm:48k:2:16:in.wav", "whole numbers"},
      {"remux in.vob -o out.mpg", "--preset"},
      {"frames --stream zz in.vob", "bad stream id 'zz'"},
      {"demux in.vob", "--output"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

TEST(CommandLine, MissingInputFailsWithOneLineNamingTheFile) {
  std::string dir = MakeTempDir("tool_missing");
  std::string missing = dir + "/nothing.vob";
  for (std::string args : {"info " + Quote(missing), "frames " + Quote(missing), "demux " + Quote(missing) + " -o " + Quote(dir + "/out"),
                           "mux -o " + Quote(dir + "/o.mpg") + " " + Quote(missing),
                           "remux " + Quote(missing) + " -o " + Quote(dir + "/o.mpg") + " --preset mpeg2"}) {
    CommandResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 1) << args;
    // Comparing the whole of standard error, not a part, proves that there is one line only and
    // that nothing else, such as a progress bar, is written to a pipe.
    EXPECT_EQ(r.err, "qelps: " + missing + ": cannot open: no such file or directory\n") << args;
    EXPECT_TRUE(r.out.empty()) << args;
  }
  // Checked once after the loop, since mux and remux name the same output: a run that cannot open
  // its input must not leave an empty file or directory behind.
  EXPECT_FALSE(std::filesystem::exists(dir + "/o.mpg"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
}

TEST(CommandLine, ADirectoryIsNotAnInput) {
  // On Linux a directory can be opened for reading and fails only when read, so this case needs
  // its own message, apart from that of a missing file.
  std::string dir = MakeTempDir("tool_dir_input");
  CommandResult r = RunTool("info " + Quote(dir));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qelps: " + dir + ": cannot open: is a directory\n");
}


// The progress bar is drawn only on a terminal (here one made by `script`), and --quiet keeps
// it off; the error tests above show that a pipe gets no bar.
TEST(CommandLine, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
  QELPS_REQUIRE_PEER("script");
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  // The inner redirection drops the tool's standard output, so what script passes on is the
  // standard error written to its terminal, where the bar is drawn. The quotes keep that
  // redirection inside the command script runs; -e hands back the tool's exit code, and the last
  // /dev/null takes the typescript.
  CommandResult bar = RunCommand("script -qec " + Quote(ToolPath() + " info " + vob + " >/dev/null") + " /dev/null");
  EXPECT_EQ(bar.exitCode, 0) << bar.err;
  EXPECT_NE(bar.out.find("info ["), std::string::npos) << bar.out;
  EXPECT_NE(bar.out.find(" MB/s "), std::string::npos) << bar.out;
  CommandResult quiet = RunCommand("script -qec " + Quote(ToolPath() + " info -q " + vob + " >/dev/null") + " /dev/null");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out.find("info ["), std::string::npos) << quiet.out;
}

// Messages name the cause: a range in plain numbers, the missing stream and the damage that was
// skipped; a clip of one picture is kept.
TEST(CommandLine, MessagesNameTheCause) {
  QELPS_REQUIRE_PEER("ffmpeg");
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string clip = MakeFixture("tool_one_picture.m2v",
                                 "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 1 -c:v mpeg2video "
                                 "-f mpeg2video {out}");
  ASSERT_FALSE(clip.empty());
  std::string dir = MakeTempDir("tool_messages");
  std::vector<uint8_t> damaged = ReadFileBytes(vob);
  // The fill below needs 103000 bytes, and the expected note needs an intact pack at 104448, where
  // skipping ends.
  ASSERT_GT(damaged.size(), 110000u);
  // The note expected below follows from this range. 100352 is 49 * 2048, so the pack before it
  // starts at 98304 with its header intact and is still walked to its end. The starts at 100352
  // and 102400 are overwritten, and the next good one is at 104448: 104448 - 100352 = 4096 bytes
  // skipped.
  std::fill(damaged.begin() + 100000, damaged.begin() + 103000, 0xFF);
  ASSERT_TRUE(WriteFileBytes(dir + "/damaged.vob", damaged));
  struct MessageCase {
    std::string args;
    int exitCode;
    std::string message;  // the whole of standard error
  };
  // The cases cover the three exit codes: 2 for a value out of range, 1 for a stream the file
  // lacks, 0 for success, even with a note about damage. The upper limit 4194303 is 2^22 - 1, the
  // largest value the 22-bit mux rate field holds.
  const MessageCase cases[] = {
      {"mux -o " + Quote(dir + "/o.mpg") + " --mux-rate -5 " + Quote(clip), 2,
       "--mux-rate: Value -5 not in range 0 to 4194303\nRun with --help for more information.\n"},
      {"demux -q --stream c000 " + Quote(vob) + " -o " + Quote(dir + "/parts"), 1,
       "qelps: " + vob + ": stream c000 not found (the file holds e000, bd80)\n"},
      // A clip of one picture is short, but whole: it is multiplexed, not dropped.
      {"mux -q -o " + Quote(dir + "/clip.mpg") + " " + Quote(clip), 0, ""},
      {"info " + Quote(dir + "/damaged.vob"), 0,
       "qelps: note: " + dir + "/damaged.vob: damaged or foreign data: 4096 bytes outside packs were skipped, the first at "
       "byte 100352\n"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(r.err, c.message) << c.args;
  }
  // Only the run that succeeded may leave output: the refused rate creates no file, and the
  // missing stream no directory.
  EXPECT_FALSE(std::filesystem::exists(dir + "/o.mpg"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/clip.mpg"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/parts"));
  // Undamaged peer files give no note.
  EXPECT_EQ(RunTool("info " + Quote(vob)).err, "");
}

}  // namespace
}  // namespace qelps::test
