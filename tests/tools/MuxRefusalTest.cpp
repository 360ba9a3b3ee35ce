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
  // ffmpeg inputs: a 440 Hz tone at the rate named, or a test picture.
#define TONE(rate, seconds) "-f lavfi -i sine=frequency=440:sample_rate=" #rate ":duration=" #seconds " "
  const RefusalCase cases[] = {
      {"refuse_mpeg2_audio.mp2", TONE(24000, 1) "-c:a mp2 -b:a 64k -f mp2 {out}", "",
       "MPEG-2 audio at 24000 Hz: only MPEG-1 audio (32, 44.1 or 48 kHz) can be multiplexed"},
      {"refuse_ac3_44k.ac3", TONE(44100, 1) "-ac 2 -c:a ac3 -f ac3 {out}", "",
       "AC-3 at 44100 Hz: only 48 kHz AC-3 can be multiplexed"},
      {"refuse_vbr.mp3", TONE(44100, 2) "-c:a libmp3lame -q:a 2 -f mp3 {out}", "", "MPEG-1 Layer III with a variable bit rate"},
      {"refuse_eac3.eac3", TONE(48000, 1) "-ac 2 -c:a eac3 -f eac3 {out}", "", "E-AC-3 (bsid 16): only AC-3 can be multiplexed"},
      {"refuse_adts.aac", TONE(48000, 1) "-c:a aac -f adts {out}", "", "AAC (ADTS) audio"},
      {"refuse_44k.wav", TONE(44100, 1) "-ac 2 -c:a pcm_s16le -f wav {out}", "",
       "LPCM at 44100 Hz: only 48000 or 96000 Hz can be multiplexed"},
      {"refuse_8bit.wav", TONE(48000, 1) "-ac 2 -c:a pcm_u8 -f wav {out}", "",
       "LPCM with 8 bits per sample: 16 or 24 can be multiplexed"},
      {"refuse_ac3_as_mpa.ac3", TONE(48000, 1) "-ac 2 -c:a ac3 -f ac3 {out}", "mpa:", "no MPEG audio frame header found"},
      // MPEG-4 video whose first VOP comes before any visual object sequence start (its first
      // four bytes cut off): the parser would drop the pictures up to the next one. (Without a
      // fixed VOP rate, as ffmpeg writes it, MPEG-4 video is taken: its VOPs' times give the rate.)
      {"refuse_no_vos.m4v", "-f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 -f m4v - | tail -c +5 > {out}",
       "m4v:", "MPEG-4 video without a visual object sequence start code (00 00 01 B0) before its first picture"},
  };
#undef TONE
  std::string dir = MakeTempDir("tool_refusal");
  std::string out = dir + "/out.mpg";
  for (const auto& c : cases) {
    std::string input = MakeFixture(c.fixture, std::string("ffmpeg -v error -y ") + c.command);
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
  // A folder is refused before any work, not at the rename after it.
  r = RunTool("mux -o " + Quote(dir) + " " + Quote(video));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qelps: " + dir + ": cannot create: is a directory\n");
}

// MPEG-4 video with a derivable frame rate reaches the multiplexer, which takes it only when the
// library has an MPEG-4 video parser; otherwise the refusal names the stream.
TEST(MuxRefusal, Mpeg4VideoNeedsTheLibrarysMpeg4Parser) {
  QELPS_REQUIRE_PEER("ffmpeg");
  std::string m4v = MakeFixture("tool_video_tb.m4v",
                                "ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 -bf 0 "
                                "-enc_time_base 1:25000 -f m4v {out}");
  ASSERT_FALSE(m4v.empty());
  std::string out = MakeTempDir("tool_mux_m4v") + "/out.mpg";
  CommandResult r = RunTool("mux -q -o " + Quote(out) + " " + Quote(m4v));
  IQELPSMuxer* muxer = nullptr;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSMuxer, &muxer), S_OK);
  bool supported = muxer->AddStream(0xE000, 1) == S_OK;
  muxer->Release();
  if (supported) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The VOPs step by 1 of the 25000 ticks per second (ffmpeg repeats the pictures to fill its
    // time base; ffprobe reads 25000/1 as well): the rate is that of the VOPs' own times.
    EXPECT_NE(r.out.find("MPEG-4 video, 176x144, 25000 fps"), std::string::npos) << r.out;
    return;
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qelps: " + m4v + ": the multiplexer refuses stream e000 (MPEG-4 video, 176x144, 25 fps): 0x80070057, "
                   "a kind of stream this library does not multiplex\n");
  EXPECT_FALSE(std::filesystem::exists(out));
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
