// `qelps mux` and `qelps demo`: elementary streams made by ffmpeg become program streams that
// ffprobe accepts, for every preset the tool offers, with the user's settings in the output.

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

// ffprobe's view of a file: "format=...;codec,codec" or "" when it rejects the file.
std::string Probe(const std::string& file) {
  CommandResult r = RunCommand("ffprobe -v error -show_entries format=format_name:stream=codec_name -of "
                               "default=noprint_wrappers=1:nokey=1 " + Quote(file));
  if (r.exitCode != 0 || !r.err.empty()) return "";
  return r.out;
}

struct PresetCase {
  const char* preset;
  int sectorSize;
};

TEST(Mux, EveryPresetGivesAStreamFfprobeAccepts) {
  QELPS_REQUIRE_PEER("ffprobe");
  std::string video = VideoM2v(), audio = AudioMp2();
  ASSERT_FALSE(video.empty() || audio.empty());
  std::string dir = MakeTempDir("tool_mux_presets");
  const PresetCase cases[] = {{"mpeg1", 2324}, {"vcd", 2324}, {"mpeg2", 2048}, {"2", 2048}, {"svcd", 2324}, {"dvd-nonav", 2048}};
  for (const auto& c : cases) {
    std::string out = dir + "/" + c.preset + ".mpg";
    CommandResult r = RunTool("mux -q --preset " + std::string(c.preset) + " -o " + Quote(out) + " " + Quote(video) + " " +
                              Quote(audio));
    ASSERT_EQ(r.exitCode, 0) << c.preset << "\n" << r.err;
    EXPECT_NE(r.out.find("every stream arrived whole"), std::string::npos) << r.out;
    std::string probe = Probe(out);
    EXPECT_NE(probe.find("mpeg2video"), std::string::npos) << c.preset << ": " << probe;
    EXPECT_NE(probe.find("mp2"), std::string::npos) << c.preset << ": " << probe;
    EXPECT_NE(probe.find("mpeg"), std::string::npos) << c.preset << ": " << probe;
    // Every pack is one sector; an end code may follow the last one.
    auto size = std::filesystem::file_size(out);
    EXPECT_TRUE(size % c.sectorSize == 0 || size % c.sectorSize == 4) << c.preset << " " << size;
  }
}

TEST(Mux, SettingsReachTheOutput) {
  std::string video = VideoM2v(), audio = AudioMp2();
  ASSERT_FALSE(video.empty() || audio.empty());
  std::string dir = MakeTempDir("tool_mux_settings");
  std::string plain = dir + "/plain.mpg", tuned = dir + "/tuned.mpg";
  ASSERT_EQ(RunTool("mux -q -o " + Quote(plain) + " " + Quote(video) + " " + Quote(audio)).exitCode, 0);
  CommandResult r = RunTool("mux -q --preset mpeg2 --sector-size 2324 --mux-rate 30000 --no-end-code -o " + Quote(tuned) +
                            " " + Quote("m2v:" + video) + " " + Quote("mpa:" + audio));
  ASSERT_EQ(r.exitCode, 0) << r.err;

  auto tail = [](const std::string& f) {
    std::vector<uint8_t> b = ReadFileBytes(f);
    return b.size() >= 4 ? std::vector<uint8_t>(b.end() - 4, b.end()) : std::vector<uint8_t>();
  };
  EXPECT_EQ(tail(plain), (std::vector<uint8_t>{0, 0, 1, 0xB9}));
  EXPECT_NE(tail(tuned), (std::vector<uint8_t>{0, 0, 1, 0xB9}));
  EXPECT_EQ(std::filesystem::file_size(tuned) % 2324, 0u);

  CommandResult info = RunTool("info --json " + Quote(tuned));
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["muxRate"], 30000);
  EXPECT_EQ(j["mpegVersion"], 2);
  EXPECT_EQ(j["packs"].get<uint64_t>() * 2324, std::filesystem::file_size(tuned));
}

// A WAV input is carried as DVD LPCM: ffmpeg decodes the program stream back to the same
// samples, for the 16-bit layout and the grouped 24-bit one (mono, stereo, 5.1).
TEST(Mux, WavBecomesLpcmThatDecodesToTheSameSamples) {
  QELPS_REQUIRE_PEER("ffmpeg");
  struct WavCase {
    const char* name;
    const char* audio;  // ffmpeg options after the tone source
    const char* description;
  };
  const WavCase cases[] = {
      {"tool_tone_s16.wav", "-ac 2 -c:a pcm_s16le", "LPCM, 48000 Hz, 2 ch, 16 bit (from WAV)"},
      {"tool_tone_s24_mono.wav", "-ac 1 -c:a pcm_s24le", "LPCM, 48000 Hz, 1 ch, 24 bit (from WAV)"},
      {"tool_tone_s24.wav", "-ac 2 -c:a pcm_s24le", "LPCM, 48000 Hz, 2 ch, 24 bit (from WAV)"},
      {"tool_tone_s24_51.wav",
       "-af 'pan=5.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0' -c:a pcm_s24le",
       "LPCM, 48000 Hz, 6 ch, 24 bit (from WAV)"},
  };
  std::string video = VideoM2v();
  ASSERT_FALSE(video.empty());
  std::string dir = MakeTempDir("tool_mux_wav");
  for (const auto& c : cases) {
    std::string wav = MakeFixture(c.name, std::string("ffmpeg -v error -y -f lavfi -i "
                                                      "sine=frequency=1000:sample_rate=48000:duration=1 ") +
                                              c.audio + " -f wav {out}");
    ASSERT_FALSE(wav.empty()) << c.name;
    std::string out = dir + "/" + c.name + ".mpg";
    CommandResult r = RunTool("mux -q --preset dvd-nonav -o " + Quote(out) + " " + Quote(video) + " " + Quote(wav));
    ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(std::string("bda0  ") + c.description), std::string::npos) << r.out;
    auto decode = [&](const std::string& in, const std::string& pcm) {
      CommandResult d = RunCommand("ffmpeg -v error -y -i " + Quote(in) + " -map 0:a -f s32le " + Quote(pcm));
      EXPECT_EQ(d.exitCode, 0) << d.err;
      return ReadFileBytes(pcm);
    };
    std::vector<uint8_t> original = decode(wav, dir + "/a.pcm"), carried = decode(out, dir + "/b.pcm");
    ASSERT_GT(original.size(), 0u);
    // 48000 samples are 600 units of 80; all of them arrive.
    EXPECT_TRUE(carried == original) << c.name << ": " << carried.size() << " vs " << original.size();
  }
}

TEST(Demo, RoundTripsTheBuiltInSample) {
  CommandResult r = RunTool("demo -q");
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("every stream arrived whole"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("e000    video       MPEG-2 video"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.find("preset dvd-nonav (5)") != std::string::npos || r.out.find("preset dvd (4)") != std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace qelps::test

namespace qelps::test {
namespace {

// Raw big-endian samples (lpcm:RATE:CHANNELS:BITS:) are carried in the DVD layout, where 20- and
// 24-bit samples come in groups: ffmpeg decodes the program stream to the samples given, and
// demux gives them back as raw samples (.lpcm) and as a WAV. A 20-bit sample is the upper 20
// bits of its 3 bytes.
TEST(Mux, RawLpcmComesBackAsTheSameSamples) {
  QELPS_REQUIRE_PEER("ffmpeg");
  struct RawCase {
    int bits;
    int channels;
    const char* format;  // ffmpeg's raw format of the samples
  };
  const RawCase cases[] = {{16, 2, "s16be"}, {24, 2, "s24be"}, {24, 6, "s24be"}, {20, 2, "s24be"}, {20, 1, "s24be"}};
  std::string video = VideoM2v();
  ASSERT_FALSE(video.empty());
  std::string dir = MakeTempDir("tool_mux_raw");
  for (const auto& c : cases) {
    std::string tag = std::to_string(c.bits) + "_" + std::to_string(c.channels);
    // A tone with a different level per channel, so that swapped or shifted samples show.
    std::string raw = MakeFixture("tool_tone_" + tag + ".raw",
                                  "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 "
                                  "-af 'volume=0.9,pan=" + std::to_string(c.channels) + "c|c0=c0" +
                                      (c.channels > 1 ? "|c1=0.6*c0" : "") + (c.channels > 2 ? "|c2=0.5*c0|c3=0.4*c0|c4=0.3*c0|c5=0.2*c0" : "") +
                                      "' -f " + c.format + " {out}");
    ASSERT_FALSE(raw.empty()) << tag;
    std::vector<uint8_t> expected = ReadFileBytes(raw);
    if (c.bits == 20)
      for (size_t i = 2; i < expected.size(); i += 3) expected[i] &= 0xF0;
    std::string out = dir + "/" + tag + ".mpg";
    std::string arg = "lpcm:48000:" + std::to_string(c.channels) + ":" + std::to_string(c.bits) + ":" + raw;
    CommandResult r = RunTool("mux -q --preset dvd-nonav -o " + Quote(out) + " " + Quote(video) + " " + Quote(arg));
    ASSERT_EQ(r.exitCode, 0) << tag << "\n" << r.err;
    EXPECT_NE(r.out.find(", identical  (" + raw), std::string::npos) << r.out;

    // ffmpeg decodes 20-bit samples into 32 bits; their upper 24 are what was given.
    std::string decoded = dir + "/" + tag + ".dec";
    CommandResult d = RunCommand("ffmpeg -v error -y -i " + Quote(out) + " -map 0:a -f " + c.format + " " + Quote(decoded));
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_TRUE(ReadFileBytes(decoded) == expected) << tag << ": " << ReadFileBytes(decoded).size() << " vs " << expected.size();

    std::string parts = dir + "/" + tag;
    ASSERT_EQ(RunTool("demux -q " + Quote(out) + " -o " + Quote(parts)).exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(parts + "/bda0.lpcm") == expected) << tag;
    CommandResult w = RunCommand("ffmpeg -v error -y -i " + Quote(parts + "/bda0.wav") + " -f " + c.format + " " +
                                 Quote(decoded + ".wav"));
    ASSERT_EQ(w.exitCode, 0) << w.err;
    EXPECT_TRUE(ReadFileBytes(decoded + ".wav") == expected) << tag;
  }
}

// DVD players tell audio streams apart by number, whatever their format.
TEST(Mux, DvdPresetsNumberAudioStreamsAcrossFormats) {
  std::string video = VideoM2v(), mp2 = AudioMp2(), ac3 = AudioAc3();
  ASSERT_FALSE(video.empty() || mp2.empty() || ac3.empty());
  struct NumberCase {
    const char* preset;
    std::vector<std::string> ids;
  };
  const NumberCase cases[] = {
      {"dvd-nonav", {"e000", "bd80", "c100", "c200", "bd83"}},
      {"mpeg2", {"e000", "bd80", "c000", "c100", "bd81"}},
  };
  std::string dir = MakeTempDir("tool_mux_numbers");
  for (const auto& c : cases) {
    std::string out = dir + "/" + c.preset + ".mpg";
    CommandResult r = RunTool("mux -q --preset " + std::string(c.preset) + " -o " + Quote(out) + " " + Quote(video) + " " +
                              Quote(ac3) + " " + Quote(mp2) + " " + Quote(mp2) + " " + Quote(ac3));
    ASSERT_EQ(r.exitCode, 0) << c.preset << "\n" << r.err;
    CommandResult info = RunTool("info --json " + Quote(out));
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::vector<std::string> ids;
    nlohmann::json j = nlohmann::json::parse(info.out);
    for (const auto& s : j["streams"]) ids.push_back(s["id"].get<std::string>());
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> want = c.ids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want) << c.preset;
  }
}

}  // namespace
}  // namespace qelps::test
