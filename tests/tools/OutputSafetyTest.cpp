// Outputs never destroy an input, never leave a partial file under a final name, replace links
// instead of writing through them, and "-" stands for standard input and output.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace fs = std::filesystem;

namespace qelps::test {
namespace {

// Names in `dir` (hidden ones too), sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool HasTemporary(const std::string& dir) {
  for (const auto& n : Entries(dir))
    if (n.find(".qelps-") != std::string::npos) return true;
  return false;
}

// A program stream of ours, for the commands that read one.
std::string OurProgramStream() {
  return MakeFixture("tool_ours.mpg", "'" + ToolPath() + "' mux -q -o {out} '" + VideoM2v() + "' '" + AudioMp2() + "' >/dev/null");
}

struct SelfCase {
  const char* name;
  const char* command;  // {v} video, {a} audio, {r} program stream, {d} the folder; run in {d}
  const char* victim;   // the input that must survive, relative to {d}
};

TEST(Outputs, AnOutputThatIsAlsoAnInputIsRefusedBeforeAnythingIsWritten) {
  std::string ps = OurProgramStream();
  ASSERT_FALSE(ps.empty());
  const SelfCase cases[] = {
      {"mux over its audio", "mux -o a.mp2 v.m2v a.mp2", "a.mp2"},
      {"remux over its input", "remux r.mpg -o r.mpg --preset mpeg2", "r.mpg"},
      {"remux over a link to its input", "remux r.mpg -o link.mpg --preset mpeg2", "r.mpg"},
      {"remux over a hard link of its input", "remux r.mpg -o hard.mpg --preset mpeg2", "r.mpg"},
      {"remux from standard input over it", "remux - -o r.mpg --preset mpeg2 < r.mpg", "r.mpg"},
      {"mux to standard output appended to its input", "mux -o - v.m2v a.mp2 >> a.mp2", "a.mp2"},
      {"demux into the folder that holds it", "demux sub/e000.m2v -o sub", "sub/e000.m2v"},
  };
  for (const auto& c : cases) {
    std::string dir = MakeTempDir("tool_self");
    fs::copy_file(VideoM2v(), dir + "/v.m2v");
    fs::copy_file(AudioMp2(), dir + "/a.mp2");
    fs::copy_file(ps, dir + "/r.mpg");
    fs::create_directory(dir + "/sub");
    fs::copy_file(ps, dir + "/sub/e000.m2v");  // a program stream under a name demux writes
    fs::create_symlink("r.mpg", dir + "/link.mpg");
    fs::create_hard_link(dir + "/r.mpg", dir + "/hard.mpg");
    std::vector<uint8_t> before = ReadFileBytes(dir + "/" + c.victim);
    CommandResult r = RunCommand("cd " + Quote(dir) + " && '" + ToolPath() + "' " + c.command);
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("is also the input"), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_TRUE(ReadFileBytes(dir + "/" + c.victim) == before) << c.name;
    EXPECT_FALSE(HasTemporary(dir) || HasTemporary(dir + "/sub")) << c.name;
  }
}

// A full disk is met here as a file size limit: the write fails, the run fails naming the file,
// and what the folder held before is untouched.
TEST(Outputs, AFailedWriteLeavesEarlierFilesAndNoPartialOnes) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string dir = MakeTempDir("tool_full");
  std::string out = dir + "/out";
  fs::create_directory(out);
  ASSERT_TRUE(WriteFileBytes(out + "/e000.m2v", {'o', 'l', 'd'}));
  ASSERT_TRUE(WriteFileBytes(dir + "/x.mpg", {'o', 'l', 'd'}));
  struct Case {
    const char* command;
    const char* file;  // named in the message
  };
  const Case cases[] = {{"demux -q {vob} -o {out}", "/out/"}, {"remux -q {vob} -o {dir}/x.mpg --preset mpeg2", "/x.mpg"}};
  for (const auto& c : cases) {
    std::string cmd = c.command;
    auto put = [&](const std::string& key, const std::string& value) {
      for (size_t p; (p = cmd.find(key)) != std::string::npos;) cmd.replace(p, key.size(), Quote(value));
    };
    put("{vob}", vob);
    put("{out}", out);
    put("{dir}", dir);
    CommandResult r = RunCommand("ulimit -f 64; '" + ToolPath() + "' " + cmd);  // 32 KB
    EXPECT_EQ(r.exitCode, 1) << cmd << "\n" << r.err;
    EXPECT_NE(r.err.find(dir + c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("write error: file too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("qelps: " + dir), r.err.find("qelps: " + dir)) << r.err;  // one error (notes aside)
  }
  EXPECT_EQ(Entries(out), std::vector<std::string>{"e000.m2v"});
  EXPECT_EQ(ReadFileBytes(out + "/e000.m2v"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ReadFileBytes(dir + "/x.mpg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(HasTemporary(dir));
}

// The tool is stopped while it waits for more input, after it has begun its outputs.
TEST(Outputs, AnInterruptedRunRemovesItsTemporariesAndExitsWithTheSignal) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  struct Case {
    const char* signal;
    int exitCode;
    const char* command;  // reads standard input, writes into {out}
  };
  const Case cases[] = {
      {"TERM", 143, "demux -q - -o {out}"},
      {"INT", 130, "demux -q - -o {out}"},
      {"TERM", 143, "remux -q - -o {out}/e000.m2v --preset mpeg2"},
      {"INT", 130, "mux -q -o {out}/e000.m2v m2v:-"},
  };
  for (const auto& c : cases) {
    std::string dir = MakeTempDir("tool_signal");
    std::string out = dir + "/out";
    fs::create_directory(out);
    ASSERT_TRUE(WriteFileBytes(out + "/e000.m2v", {'o', 'l', 'd'}));
    std::string cmd = c.command;
    cmd.replace(cmd.find("{out}"), 5, Quote(out));
    std::string feed = std::string(c.command).find("m2v:") != std::string::npos ? VideoM2v() : vob;
    std::string script = "cd " + Quote(dir) + " || exit 9; mkfifo fifo || exit 9; ('" + ToolPath() + "' " + cmd +
                         " < fifo > /dev/null 2>err & echo $! > pid; wait $! ; echo $? > rc) & exec 3>fifo; "
                         "head -c 150000 " + Quote(feed) + " >&3; "
                         "i=0; while [ $i -lt 200 ] && ! ls -a out | grep -q qelps-; do sleep 0.05; i=$((i+1)); done; "
                         "ls -a out | grep -q qelps- && echo begun; kill -" + c.signal + " $(cat pid); wait; exec 3>&-; cat rc";
    CommandResult r = RunCommand(script);
    EXPECT_EQ(r.out, "begun\n" + std::to_string(c.exitCode) + "\n") << c.command << " " << c.signal << "\n" << r.err;
    EXPECT_EQ(Entries(out), std::vector<std::string>{"e000.m2v"}) << c.command;
    EXPECT_EQ(ReadFileBytes(out + "/e000.m2v"), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.command;
  }
}

TEST(Outputs, LinksAtOutputNamesAreReplacedNotWrittenThrough) {
  std::string vob = PeerVob(), video = VideoM2v();
  ASSERT_FALSE(vob.empty() || video.empty());
  std::string dir = MakeTempDir("tool_links");
  ASSERT_TRUE(WriteFileBytes(dir + "/precious", {'k', 'e', 'e', 'p'}));
  fs::create_directory(dir + "/out");
  fs::create_symlink("../precious", dir + "/out/e000.m2v");
  fs::create_symlink("precious", dir + "/movie.mpg");
  ASSERT_EQ(RunTool("demux -q " + Quote(vob) + " -o " + Quote(dir + "/out")).exitCode, 0);
  CommandResult r = RunTool("mux -q -o " + Quote(dir + "/movie.mpg") + " " + Quote(video));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dir + "/precious"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  for (const char* name : {"/out/e000.m2v", "/movie.mpg"}) {
    EXPECT_FALSE(fs::is_symlink(dir + name)) << name;
    EXPECT_GT(fs::file_size(dir + name), 10000u) << name;
  }
}

TEST(Outputs, DemuxSaysWhatTheFolderAlreadyHeld) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string out = MakeTempDir("tool_held") + "/out";
  fs::create_directory(out);
  ASSERT_TRUE(WriteFileBytes(out + "/e000.m2v", {1}));
  ASSERT_TRUE(WriteFileBytes(out + "/c000.mpa", {2}));
  CommandResult r = RunTool("demux -q " + Quote(vob) + " -o " + Quote(out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "qelps: note: " + out + ": the folder already held 2 file(s); replaced: e000.m2v; left as they were: c000.mpa\n");
  EXPECT_EQ(ReadFileBytes(out + "/c000.mpa"), std::vector<uint8_t>{2});
  EXPECT_GT(fs::file_size(out + "/e000.m2v"), 1u);
  EXPECT_EQ(Entries(out), (std::vector<std::string>{"bd80.ac3", "c000.mpa", "e000.m2v"}));
}

TEST(Outputs, DashIsStandardInputAndOutput) {
  std::string video = VideoM2v(), audio = AudioMp2(), vob = PeerVob();
  ASSERT_FALSE(video.empty() || audio.empty() || vob.empty());
  std::string dir = MakeTempDir("tool_dash");
  std::string tool = "'" + ToolPath() + "' ";
  ASSERT_EQ(RunTool("mux -q -o " + Quote(dir + "/file.mpg") + " " + Quote(video) + " " + Quote(audio)).exitCode, 0);
  CommandResult piped = RunCommand("cd " + Quote(dir) + " && " + tool + "mux -q -o - " + Quote(video) + " " + Quote(audio) +
                                   " > piped.mpg");
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  // With the stream on standard output, the report goes to standard error.
  EXPECT_NE(piped.err.find("wrote standard output: "), std::string::npos) << piped.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/piped.mpg") == ReadFileBytes(dir + "/file.mpg"));
  EXPECT_FALSE(fs::exists(dir + "/-"));

  // Pipes in and out: remux through pipes gives what remux of files gives.
  ASSERT_EQ(RunTool("remux -q " + Quote(vob) + " -o " + Quote(dir + "/re.mpg") + " --preset mpeg2").exitCode, 0);
  CommandResult re = RunCommand("cat " + Quote(vob) + " | " + tool + "remux -q - -o - --preset mpeg2 | cat > " + Quote(dir + "/re_piped.mpg"));
  ASSERT_EQ(re.exitCode, 0) << re.err;
  EXPECT_TRUE(ReadFileBytes(dir + "/re_piped.mpg") == ReadFileBytes(dir + "/re.mpg"));
  CommandResult info = RunCommand("cat " + Quote(vob) + " | " + tool + "info -");
  CommandResult infoFile = RunTool("info " + Quote(vob));
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out.substr(info.out.find(':')), infoFile.out.substr(infoFile.out.find(':')));
  EXPECT_EQ(info.out.rfind("standard input: ", 0), 0u) << info.out;
  // Streams interleave by the pieces read; each stream's frames are the same.
  CommandResult frames = RunCommand("cat " + Quote(vob) + " | " + tool + "frames - | sort");
  EXPECT_EQ(frames.out, RunCommand(tool + "frames " + Quote(vob) + " | sort").out);
  CommandResult demux = RunCommand("cat " + Quote(vob) + " | " + tool + "demux -q - -o " + Quote(dir + "/parts"));
  ASSERT_EQ(demux.exitCode, 0) << demux.err;
  EXPECT_EQ(Entries(dir + "/parts"), (std::vector<std::string>{"bd80.ac3", "e000.m2v"}));

  struct Bad {
    const char* command;
    const char* message;
  };
  ASSERT_TRUE(WriteFileBytes(dir + "/empty", {}));
  const Bad bad[] = {
      {"{q}mux -q -o - {v} > /dev/full", "qelps: standard output: write error: no space left on device\n"},
      {"{q}info {vob} > /dev/full", "qelps: standard output: write error: no space left on device\n"},
      {"{q}info /dev/zero", "qelps: /dev/zero: cannot read: is a character device, not a file or a pipe (it has no end)\n"},
      {"{q}info - < /dev/null", "qelps: standard input: cannot read: is a character device, not a file or a pipe (it has no end)\n"},
      {"{q}info - < {dir}/empty", "qelps: standard input: file is empty\n"},
      {"{q}mux -q -o {dir}/o.mpg - < {dir}/empty", "qelps: standard input: file is empty\n"},
      {"true | {q}info -", "qelps: standard input: the pipe gave no bytes\n"},
      {"cat {a} | {q}mux -q -o {dir}/o.mpg -",
       "qelps: standard input: is a pipe: mpa inputs are read twice (checked whole, then multiplexed); give it as a file\n"},
  };
  for (const auto& b : bad) {
    std::string cmd = b.command;
    auto put = [&](const std::string& key, const std::string& value) {
      for (size_t p; (p = cmd.find(key)) != std::string::npos;) cmd.replace(p, key.size(), value);
    };
    put("{q}", tool);
    put("{v}", Quote(video));
    put("{a}", Quote(audio));
    put("{vob}", Quote(vob));
    put("{dir}", dir);
    CommandResult r = RunCommand(cmd);
    EXPECT_EQ(r.exitCode, 1) << cmd;
    EXPECT_EQ(r.err, b.message) << cmd;
  }
  EXPECT_FALSE(fs::exists(dir + "/o.mpg"));
}

}  // namespace
}  // namespace qelps::test
