// What `qelps mux` writes, read back by ffmpeg: the output goes out in pieces handed over by
// reference and gathered into vectored writes, to a file or to a pipe, so the bytes a peer
// reads from the written file are the test: every input comes back from it, and a file and a
// pipe receive the same bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

// `copies` times the file's bytes, as a new file in `dir` (repeated elementary streams are
// valid streams); long enough for many write batches.
std::string Repeated(const std::string& dir, const std::string& source, int copies) {
  const std::vector<uint8_t> once = ReadFileBytes(source);
  std::vector<uint8_t> all;
  for (int i = 0; i < copies; ++i) all.insert(all.end(), once.begin(), once.end());
  const std::string path = dir + "/" + std::to_string(copies) + "x_" + source.substr(source.rfind('/') + 1);
  EXPECT_TRUE(WriteFileBytes(path, all));
  return path;
}

bool EndsWith(const std::vector<uint8_t>& whole, const std::vector<uint8_t>& tail) {
  return tail.size() <= whole.size() && std::equal(tail.begin(), tail.end(), whole.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

TEST(MuxOutput, PeersReadEveryInputBackFromTheWrittenFileAndAPipeGetsTheSameBytes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string dir = MakeTempDir("mux_output_bytes");
  const std::string video = Repeated(dir, VideoM2v(), 30);
  const std::string ac3 = Repeated(dir, AudioAc3(), 30);
  const std::string mp2 = Repeated(dir, AudioMp2(), 30);
  const std::string inputs = Quote(video) + " " + Quote(ac3) + " " + Quote(mp2);

  for (const char* preset : {"dvd-nonav", "mpeg1"}) {
    SCOPED_TRACE(preset);
    const std::string file = dir + "/out_" + preset + ".mpg", piped = dir + "/piped_" + preset + ".mpg";
    CommandResult r = RunTool("mux -q --preset " + std::string(preset) + " -o " + Quote(file) + " " + inputs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCommand("'" + ToolPath() + "' mux -q --preset " + preset + " -o - " + inputs + " | cat > " + Quote(piped));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> written = ReadFileBytes(file);
    ASSERT_GT(written.size(), 3u << 20);
    EXPECT_TRUE(ReadFileBytes(piped) == written) << "the pipe got other bytes than the file";

    CommandResult v = RunCommand("ffmpeg -v error -i " + Quote(file) + " -map 0:v -c copy -f mpeg2video -");
    ASSERT_EQ(v.exitCode, 0) << v.err;
    EXPECT_TRUE(std::vector<uint8_t>(v.out.begin(), v.out.end()) == ReadFileBytes(video)) << "video differs";
    // Audio before the first picture is dropped by the multiplexer; the rest comes back.
    const struct {
      const char* map;
      const char* format;
      std::string input;
    } audio[] = {{"0:a:0", "ac3", ac3}, {"0:a:1", "mp2", mp2}};
    for (const auto& a : audio) {
      CommandResult got = RunCommand("ffmpeg -v error -i " + Quote(file) + " -map " + a.map + " -c copy -f " + a.format + " -");
      ASSERT_EQ(got.exitCode, 0) << got.err;
      const std::vector<uint8_t> bytes(got.out.begin(), got.out.end()), original = ReadFileBytes(a.input);
      EXPECT_TRUE(EndsWith(original, bytes)) << a.format << ": not the end of the input";
      EXPECT_GT(bytes.size(), original.size() * 9 / 10) << a.format;
    }
  }
}

}  // namespace
}  // namespace qelps::test
