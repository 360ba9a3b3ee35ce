// `qelps demux`, `info` and `frames` on program streams made by ffmpeg.

#include <filesystem>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

// ffmpeg's own extraction of one stream of `input`.
std::vector<uint8_t> FfmpegExtract(const std::string& input, const std::string& map, const std::string& format,
                                   const std::string& out) {
  // With -c copy ffmpeg passes the packets through without re-encoding, which is what makes a byte
  // for byte comparison with the tool's own output meaningful.
  CommandResult r = RunCommand("ffmpeg -v error -y -i " + Quote(input) + " -map " + map + " -c copy -f " + format + " " +
                               Quote(out));
  // ASSERT_EQ can't be used here because it returns without a value. After a failure the function
  // therefore goes on and returns whatever was read, so the caller has to check for an empty
  // result itself.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadFileBytes(out);
}

TEST(Demux, FilesMatchFfmpegExtraction) {
  QELPS_REQUIRE_PEER("ffmpeg");
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string dir = MakeTempDir("tool_demux_vob");
  CommandResult r = RunTool("demux -q " + Quote(vob) + " -o " + Quote(dir + "/out"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct Extract {
    const char* file;
    const char* map;
    const char* format;
  };
  // The output names carry the stream's id: e0 is the video stream, and bd with 80 is private
  // stream 1 with the AC-3 sub-stream 0x80.
  for (const Extract& p : {Extract{"e000.m2v", "0:v", "mpeg2video"}, Extract{"bd80.ac3", "0:a", "ac3"}}) {
    std::vector<uint8_t> ours = ReadFileBytes(dir + "/out/" + p.file);
    std::vector<uint8_t> theirs = FfmpegExtract(vob, p.map, p.format, dir + "/ref_" + p.file);
    // Two empty vectors would compare equal, so an empty reference must stop the test before the
    // comparison.
    ASSERT_FALSE(theirs.empty()) << p.file;
    EXPECT_EQ(ours.size(), theirs.size()) << p.file;
    // The vectors are compared inside EXPECT_TRUE so that a mismatch doesn't print their contents;
    // the size check above gives the useful numbers.
    EXPECT_TRUE(ours == theirs) << p.file;
  }
}

TEST(Demux, StreamSelectionWritesOnlyThatStream) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string out = MakeTempDir("tool_demux_select") + "/out";
  // The id is given here as e0 while the file is named e000; the Frames test passes the long form
  // e000 to the same option.
  CommandResult r = RunTool("demux -q --stream e0 " + Quote(vob) + " -o " + Quote(out));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(out)) names.push_back(e.path().filename().string());
  // The order of a directory_iterator is unspecified, which doesn't matter while a single name is
  // expected. A second name added here would need sorting first.
  EXPECT_EQ(names, std::vector<std::string>{"e000.m2v"});
}

TEST(Demux, UncreatableFolderFailsNamingIt) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  std::string dir = MakeTempDir("tool_demux_nodir");
  std::string blocker = dir + "/plainfile";
  // A plain file stands where a folder is needed, so creating the folder must fail: first for a
  // path below the file, then for the file's own path. Each has its own reason in the message.
  ASSERT_TRUE(WriteFileBytes(blocker, {0}));
  CommandResult r = RunTool("demux " + Quote(vob) + " -o " + Quote(blocker + "/out"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qelps: " + blocker + "/out: cannot create directory: not a directory\n");
  r = RunTool("demux " + Quote(vob) + " -o " + Quote(blocker));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "qelps: " + blocker + ": cannot create directory: a file of that name exists\n");
}

TEST(Demux, InputWithoutStreamsFails) {
  std::string dir = MakeTempDir("tool_nostreams");
  std::string empty = dir + "/zeros.mpg";
  // An MPEG start code needs the bytes 00 00 01, so a file of zeros can't contain one and no
  // stream can be found in it.
  ASSERT_TRUE(WriteFileBytes(empty, std::vector<uint8_t>(20000, 0)));
  // The output option of demux comes before the input, so that the path can be appended to all
  // three commands alike. The first two entries are wrapped in std::string because the list needs
  // a single element type.
  for (std::string cmd : {std::string("info "), std::string("frames "), "demux -o " + Quote(dir + "/out") + " "}) {
    CommandResult r = RunTool(cmd + Quote(empty));
    EXPECT_EQ(r.exitCode, 1) << cmd;
    EXPECT_EQ(r.err, "qelps: " + empty + ": no streams found (not an MPEG program stream?)\n") << cmd;
  }
}

// LPCM comes out as carried and as a WAV holding the samples ffmpeg decodes from the same
// stream: 16-bit (the carried bytes are the WAV's, big-endian) and 24-bit in groups (upper 16
// bits of four samples, then their low bytes).
TEST(Demux, LpcmStreamAlsoBecomesTheSameWavAsFfmpegDecodes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const struct {
    const char* name;
    // A function pointer delays making the fixture until its case runs; the lambda below converts
    // to it because it captures nothing.
    std::string (*fixture)();
    const char* map;        // ffmpeg's stream of the LPCM
    const char* refFormat;  // ffmpeg's raw format of the WAV's samples
    bool carriedIsSwappedWav;
  } cases[] = {
      {"16-bit stereo", &PeerLpcmPs, "0:a:1", "s16le", true},
      {"24-bit 5.1",
       [] {
         // Each of the six channels gets its own level, from 1.0 down to 0.5, so channels written
         // in the wrong order change the samples and fail the comparison.
         return MakeFixture("tool_peer_lpcm24_51.vob",
                            "ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 "
                            "-af 'pan=5.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0' "
                            "-c:a pcm_dvd -sample_fmt s32 -f dvd {out} 2>/dev/null");
       },
       "0:a", "s24le", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ps = c.fixture();
    ASSERT_FALSE(ps.empty());
    std::string dir = MakeTempDir("tool_demux_lpcm");
    CommandResult r = RunTool("demux -q " + Quote(ps) + " -o " + Quote(dir + "/out"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    CommandResult d = RunCommand("ffmpeg -v error -y -i " + Quote(ps) + " -map " + c.map + " -f " + c.refFormat + " " +
                                 Quote(dir + "/ref.pcm"));
    ASSERT_EQ(d.exitCode, 0) << d.err;
    std::vector<uint8_t> ref = ReadFileBytes(dir + "/ref.pcm");
    // The a0 in the name is the LPCM sub-stream of private stream 1 (bd).
    std::vector<uint8_t> wav = ReadFileBytes(dir + "/out/bda0.wav");
    ASSERT_GT(ref.size(), 0u);
    ASSERT_GT(wav.size(), 44u);
    // A plain PCM WAV header takes 44 bytes: 12 for RIFF/WAVE, 24 for the fmt chunk and 8 for the
    // data chunk's head. What follows is compared with ffmpeg's headerless samples.
    std::vector<uint8_t> samples(wav.begin() + 44, wav.end());
    EXPECT_TRUE(samples == ref) << samples.size() << " vs " << ref.size();
    // The 24-bit groups are no plain byte swap of the WAV, so the check below holds for the 16-bit
    // case only.
    if (!c.carriedIsSwappedWav) continue;
    std::vector<uint8_t> lpcm = ReadFileBytes(dir + "/out/bda0.lpcm");
    // Equal lengths also keep the indexes into samples in range in the loop below.
    ASSERT_EQ(wav.size(), lpcm.size() + 44);
    // Each 16-bit sample has its two bytes exchanged: a sample 0x1234 is carried as 12 34 and
    // stands in the WAV as 34 12, so lpcm[0] equals samples[1] and lpcm[1] equals samples[0].
    for (size_t i = 0; i + 1 < lpcm.size(); i += 2) {
      ASSERT_EQ(lpcm[i], samples[i + 1]) << i;
      ASSERT_EQ(lpcm[i + 1], samples[i]) << i;
    }
  }
}

TEST(Info, ReportsStreamsPacksAndTimes) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  CommandResult r = RunTool("info --json " + Quote(vob));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["mpegVersion"], 2);
  // The VOB is expected to consist of 2048-byte packs with nothing between or after them, so the
  // pack count alone gives the file size.
  EXPECT_EQ(j["packs"].get<uint64_t>() * 2048, std::filesystem::file_size(vob));
  ASSERT_GE(j["streams"].size(), 1u);
  const auto& v = j["streams"][0];
  EXPECT_EQ(v["id"], "e000");
  EXPECT_EQ(v["kind"], "video");
  EXPECT_EQ(v["codec"], "MPEG-2 video");
  EXPECT_EQ(v["width"], 720);
  EXPECT_EQ(v["height"], 576);
  EXPECT_EQ(v["frames"], 50);
  // 50 frames of 40 ms each, at 25 frames per second, make 2000 ms.
  EXPECT_NEAR(v["durationMs"].get<double>(), 2000.0, 0.5);
  // The text form carries the same table.
  CommandResult text = RunTool("info " + Quote(vob));
  ASSERT_EQ(text.exitCode, 0);
  EXPECT_NE(text.out.find("e000    video       MPEG-2 video"), std::string::npos) << text.out;
}

TEST(Info, CountsTheVobusOfTheNavigationPacks) {
  std::string ps = PeerLpcmPs();
  ASSERT_FALSE(ps.empty());
  std::vector<uint8_t> b = ReadFileBytes(ps);
  uint64_t dsi = 0;  // private stream 2 packets whose sub-stream byte is 1
  // The expected count is taken from the raw bytes, independently of the tool. The scan goes pack
  // by pack and looks for 00 00 01 BF, skips the two length bytes and tests the byte at offset 6.
  // The bound p + 7 keeps that read inside both the pack and the file.
  for (size_t i = 0; i + 7 <= b.size(); i += 2048)
    for (size_t p = i; p + 7 <= std::min(b.size(), i + 2048); ++p)
      if (b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 1 && b[p + 3] == 0xBF && b[p + 6] == 0x01) ++dsi;
  ASSERT_GT(dsi, 0u);
  CommandResult r = RunTool("info --json " + Quote(ps));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["vobus"], dsi);
  EXPECT_EQ(j["cells"], 1);
  CommandResult text = RunTool("info " + Quote(ps));
  EXPECT_NE(text.out.find("VOBUs: " + std::to_string(dsi) + ", cells: 1"), std::string::npos) << text.out;
}

// An MPEG video elementary stream is read through the raw video demultiplexer.
TEST(Info, ReadsAVideoElementaryStream) {
  std::string m2v = std::string(QELPS_SOURCE_DIR) + "/data/sample.m2v";
  CommandResult r = RunTool("info --json " + Quote(m2v));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["container"], "video elementary stream");
  ASSERT_EQ(j["streams"].size(), 1u);
  EXPECT_EQ(j["streams"][0]["codec"], "MPEG-2 video");
  EXPECT_EQ(j["streams"][0]["frames"], 50);
  // An elementary stream has no pack or packet headers, so the stream's bytes are the whole file.
  EXPECT_EQ(j["streams"][0]["bytes"], std::filesystem::file_size(m2v));
  EXPECT_DOUBLE_EQ(j["streams"][0]["durationMs"].get<double>(), 2000.0);
  // Other elementary streams are named as such, not misread as program streams.
  r = RunTool("info " + Quote(std::string(QELPS_SOURCE_DIR) + "/data/sample.mpa"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is an elementary stream (mpa), not a program stream"), std::string::npos) << r.err;
}

TEST(Frames, OneLinePerFrameTheLibraryHandsOut) {
  std::string vob = PeerVob();
  ASSERT_FALSE(vob.empty());
  CommandResult r = RunTool("frames --json --stream e000 " + Quote(vob));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto frames = nlohmann::json::parse(r.out);
  ASSERT_EQ(frames.size(), 50u);
  uint64_t bytes = 0;
  std::map<std::string, int> types;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]["stream"], "e000");
    EXPECT_EQ(frames[i]["index"], i);
    EXPECT_DOUBLE_EQ(frames[i]["durationMs"].get<double>(), 40.0);
    // The sizes are summed to be compared below with the whole stream as ffmpeg extracts it.
    bytes += frames[i]["size"].get<uint64_t>();
    ++types[frames[i]["pictureType"].get<std::string>()];
  }
  EXPECT_EQ(frames[0]["pictureType"], "I");
  // If no B picture was counted, operator[] inserts a zero and the check fails cleanly instead of
  // throwing.
  EXPECT_GT(types["B"], 0);
  std::string dir = MakeTempDir("tool_frames");
  CommandResult x = RunCommand("ffmpeg -v error -y -i " + Quote(vob) + " -map 0:v -c copy -f mpeg2video " + Quote(dir + "/v.m2v"));
  ASSERT_EQ(x.exitCode, 0);
  // Equal totals show that the frames together account for the stream's full length, sequence and
  // GOP headers included.
  EXPECT_EQ(bytes, std::filesystem::file_size(dir + "/v.m2v"));
  // Text form: a header line, then one line per frame.
  CommandResult text = RunTool("frames --stream e000 " + Quote(vob));
  EXPECT_EQ(LineCount(text.out), 51);
}

}  // namespace
}  // namespace qelps::test
