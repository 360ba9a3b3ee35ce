// Inputs the library's parsers would drop are refused before multiplexing, naming the file and
// the reason, and leave no output behind.

#include <filesystem>

#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"

namespace qelps::test {
namespace {

struct RefusalCase {
  const char* fixture;
  const char* command;  // ffmpeg command line making {out}
  const char* argPrefix;
  const char* reason;
};

TEST(MuxRefusal, InputsTheParsersWouldDropAreRefused) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const char* sine = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=";
  const RefusalCase cases[] = {
      {"refuse_mpeg2_audio.mp2", "24000:duration=1 -c:a mp2 -b:a 64k -f mp2 {out}", "",
       "MPEG-2 audio at 24000 Hz: only MPEG-1 audio (32, 44.1 or 48 kHz) can be multiplexed"},
      {"refuse_ac3_44k.ac3", "44100:duration=1 -ac 2 -c:a ac3 -f ac3 {out}", "",
       "AC-3 at 44100 Hz: only 48 kHz AC-3 can be multiplexed"},
      {"refuse_vbr.mp3", "44100:duration=2 -c:a libmp3lame -q:a 2 -f mp3 {out}", "",
       "MPEG-1 Layer III with a variable bit rate"},
      {"refuse_adts.aac", "48000:duration=1 -c:a aac -f adts {out}", "", "AAC (ADTS) audio"},
      {"refuse_44k.wav", "44100:duration=1 -ac 2 -c:a pcm_s16le -f wav {out}", "",
       "LPCM at 44100 Hz: only 48000 or 96000 Hz can be multiplexed"},
      {"refuse_8bit.wav", "48000:duration=1 -ac 2 -c:a pcm_u8 -f wav {out}", "",
       "LPCM with 8 bits per sample: 16 or 24 can be multiplexed"},
      {"refuse_ac3_as_mpa.ac3", "48000:duration=1 -ac 2 -c:a ac3 -f ac3 {out}", "mpa:", "no MPEG audio frame header found"},
  };
  std::string dir = MakeTempDir("tool_refusal");
  std::string out = dir + "/out.mpg";
  for (const auto& c : cases) {
    std::string input = MakeFixture(c.fixture, std::string(sine) + c.command);
    ASSERT_FALSE(input.empty()) << c.fixture;
    CommandResult r = RunTool("mux -q -o " + Quote(out) + " " + Quote(std::string(c.argPrefix) + input));
    EXPECT_EQ(r.exitCode, 1) << c.fixture << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("qelps: " + input + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.fixture << "\n" << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.fixture;
  }
}

TEST(MuxRefusal, ContentOfNoKnownTypeIsNamed) {
  std::string dir = MakeTempDir("tool_unknown");
  std::string junk = dir + "/junk.bin";
  std::vector<uint8_t> bytes(5000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
  ASSERT_TRUE(WriteFileBytes(junk, bytes));
  CommandResult r = RunTool("mux -o " + Quote(dir + "/o.mpg") + " " + Quote(junk));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("qelps: " + junk + ": unknown stream type", 0), 0u) << r.err;
  // The same bytes named as subpictures are refused for what they are not.
  r = RunTool("mux -o " + Quote(dir + "/o.mpg") + " " + Quote("sub:" + junk));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("not a subpicture unit at byte 0"), std::string::npos) << r.err;
}

TEST(MuxRefusal, UnwritableOutputFailsNamingIt) {
  std::string video = VideoM2v();
  ASSERT_FALSE(video.empty());
  std::string dir = MakeTempDir("tool_mux_unwritable");
  std::string blocker = dir + "/plainfile";
  ASSERT_TRUE(WriteFileBytes(blocker, {1, 2, 3}));
  std::string out = blocker + "/sub/out.mpg";  // a folder below a regular file cannot exist
  CommandResult r = RunTool("mux -o " + Quote(out) + " " + Quote(video));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("qelps: " + out + ": cannot create", 0), 0u) << r.err;
  EXPECT_EQ(LineCount(r.err), 1);
}

// Preset dvd goes through the DVD multiplexer; a library without one is named as the cause.
TEST(MuxRefusal, DvdPresetNeedsTheDvdMultiplexer) {
  std::string video = VideoM2v(), audio = AudioMp2();
  ASSERT_FALSE(video.empty() || audio.empty());
  std::string out = MakeTempDir("tool_mux_dvd") + "/out.vob";
  CommandResult r = RunTool("mux -q --preset dvd -o " + Quote(out) + " " + Quote(video) + " " + Quote(audio));
  IUnknown* dvd = nullptr;
  if (QelCreateInstance(CLSID_QELDVDMuxer, nullptr, IID_IUnknown, reinterpret_cast<void**>(&dvd)) == S_OK) {
    dvd->Release();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("every stream arrived whole"), std::string::npos) << r.out;
    CommandResult info = RunTool("info " + Quote(out));
    EXPECT_NE(info.out.find("VOBUs: "), std::string::npos) << info.out;
    return;
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("preset dvd: needs the DVD multiplexer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dvd-nonav"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}


}  // namespace
}  // namespace qelps::test
