// Commands run in bounded memory on inputs of any length: a 1 GB stream, made on the fly and
// never stored, goes through mux, remux and info under a 256 MB address space limit.

#include <gtest/gtest.h>

#include "ToolRunner.h"

#if defined(__SANITIZE_ADDRESS__)
#define QELPS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QELPS_UNDER_ASAN 1
#endif
#endif

namespace qelps::test {
namespace {

TEST(Memory, AGigabyteGoesThroughMuxRemuxAndInfoWithin256MegabytesOfAddressSpace) {
  QELPS_REQUIRE_PEER("ffmpeg");
  // 4 s of hard-to-compress video at about 8 Mbit/s; 256 copies in a row are 1 GB.
  std::string piece = MakeFixture("tool_noise_4s.m2v",
                                  "ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 4 -vf noise=alls=20:allf=t "
                                  "-c:v mpeg2video -b:v 8M -maxrate 9M -bufsize 1835k -g 12 -bf 2 -f mpeg2video {out}");
  ASSERT_FALSE(piece.empty());
  std::string dir = MakeTempDir("tool_memory");
#ifdef QELPS_UNDER_ASAN
  // AddressSanitizer reserves terabytes of shadow address space, so no address space limit can
  // hold under it; there the same run goes without the limit, on an eighth of the length (the
  // length shows nothing without the limit, and the sanitizer makes every byte slow).
  constexpr int kCopies = 32;
  std::string limit = "";
#else
  constexpr int kCopies = 256;
  std::string limit = "ulimit -v 262144; ";
#endif
  std::string tool = "'" + ToolPath() + "' ";
  std::string script = "cd " + Quote(dir) + " || exit 9; " + limit + "i=0; while [ $i -lt " + std::to_string(kCopies) +
                       " ]; do cat " + Quote(piece) + "; i=$((i+1)); done | { " + tool +
                       "mux -q -o - m2v:- 2>mux.err; echo $? > mux.rc; } | { " + tool +
                       "remux -q - -o - --preset dvd-nonav 2>remux.err; echo $? > remux.rc; } | " + tool +
                       "info --json - > info.json 2>info.err; echo $? > info.rc";
  CommandResult r = RunCommand(script);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* step : {"mux", "remux", "info"}) {
    std::vector<uint8_t> rc = ReadFileBytes(dir + "/" + step + ".rc");
    std::vector<uint8_t> err = ReadFileBytes(dir + "/" + step + ".err");
    EXPECT_EQ(std::string(rc.begin(), rc.end()), "0\n") << step << ": " << std::string(err.begin(), err.end());
  }
  std::vector<uint8_t> info = ReadFileBytes(dir + "/info.json");
  std::string text(info.begin(), info.end());
  EXPECT_NE(text.find("\"frames\": " + std::to_string(kCopies * 100)), std::string::npos) << text;
  std::vector<uint8_t> mux = ReadFileBytes(dir + "/mux.err");
  std::string muxText(mux.begin(), mux.end());
  EXPECT_NE(muxText.find("e000  " + std::to_string(kCopies * 100) + " frames, "), std::string::npos) << muxText;
}

}  // namespace
}  // namespace qelps::test
