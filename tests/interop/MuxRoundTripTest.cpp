// Program streams made by the multiplexer from ffmpeg-made video, checked by ffmpeg and
// ffprobe: sector layout, clock, end code, decodability, stream facts, the elementary stream
// bytes and the time stamps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// Takes ffmpeg-made video through the multiplexer and proves that the result can be taken apart
// again. LoadSource cuts each source into one sample per picture, MuxVideo turns the samples into
// sectors, and a walker returns clocks, packets and elementary stream bytes. ExpectedTimes
// predicts the stamps from the pictures alone, and FirstPictureIn ties a stamped packet to its
// picture. The same output then goes to a file for ffmpeg and ffprobe, so a mistake shared by the
// multiplexer and the walker can still show up. Indexes in all of these vectors are decode order.
struct TSource {
  const char* name;
  const char* fixture;
  const char* command;
  int width;
  int height;
  const char* rate;  // as ffprobe prints r_frame_rate
  // Ticks per picture: 90000 / 25 = 3600, and 90000 * 1001 / 30000 = 3003, so no source needs
  // rounding.
  double framePeriod;  // 90 kHz
};

// The test parameters index this table, so a new row is run only once the first Range below is
// widened. The -bf 2 in each command makes decode order differ from display order, which is what
// gives PTS and DTS separate values to check.
const TSource kSources[] = {
    {"Pal", "mux_pal_720x576_gop15.m2v",
     "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 2.4 -c:v mpeg2video -g 15 -bf 2 -b:v 5M "
     "-f mpeg2video {out}",
     720, 576, "25/1", 3600},
    {"Ntsc", "mux_ntsc_720x480.m2v",
     "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2.2 -c:v mpeg2video -g 18 -bf 2 "
     "-b:v 5M -f mpeg2video {out}",
     720, 480, "30000/1001", 3003},
    {"Mpeg1Cif", "mux_mpeg1_352x288.m2v",
     "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2.4 -c:v mpeg1video -g 12 -bf 2 -b:v 1.5M "
     "-f mpeg1video {out}",
     352, 288, "25/1", 3600},
};

struct TPreset {
  int preset;
  int sectorSize;
  // Start delay in milliseconds; the test multiplies it by 90 to get the PTS of the first picture.
  int delayMs;
  bool endCode;
  bool mpeg2;
};

// A row's position is not its preset number: there is no row for preset 4, so index 4 is preset 5.
const TPreset kPresets[] = {
    {0, 2324, 364, true, false}, {1, 2324, 364, false, false}, {2, 2048, 360, true, true},
    {3, 2324, 180, false, true}, {5, 2048, 180, false, true},
};

// samples[k] holds the bytes of split[k]. es keeps the whole file, and what precedes
// split.front().offset is in no sample, so offsets must be rebased before they are compared with
// multiplexed data.
struct TInput {
  std::vector<uint8_t> es;
  std::vector<TM2vSample> split;
  std::vector<std::vector<uint8_t>> samples;
};

// Without a fixture the result is empty, so callers check the number of samples before they touch
// split.front().
TInput LoadSource(const TSource& src) {
  TInput in;
  const std::string path = MakeFixture(src.fixture, src.command);
  if (path.empty()) return in;
  in.es = ReadFileBytes(path);
  in.split = SplitM2v(in.es);
  for (const TM2vSample& s : in.split) in.samples.push_back(SampleBytes(in.es, s));
  return in;
}

// The time stamps the multiplexer must give picture k (decode order): the first picture
// presents at the start delay, display order follows the temporal references, decoding runs
// one frame period per picture.
struct TExpectedTimes {
  std::vector<int64_t> pts, dts;
};

// Needs at least one picture. With a period of 3600, a delay of 32400 and temporal references 0,
// 3, 1, the PTS are 32400, 43200, 36000 and the DTS 28800, 32400, 36000.
TExpectedTimes ExpectedTimes(const TInput& in, double period, int64_t startDelay) {
  TExpectedTimes t;
  int64_t gopStart = 0;
  // Cancels the first picture's own temporal reference, so that it lands exactly on startDelay
  // even when it is not the first in display order: a reference of 2 gives -7200 at 25 pictures a
  // second.
  const int64_t shift = -static_cast<int64_t>(in.split.front().temporalReference * period);
  for (size_t k = 0; k < in.split.size(); ++k) {
    // Temporal references restart in each group, so the number of pictures before the group is
    // added to them.
    if (in.split[k].gop) gopStart = static_cast<int64_t>(k);
    t.pts.push_back(startDelay + static_cast<int64_t>((gopStart + in.split[k].temporalReference) * period) + shift);
    // Decoding starts one period ahead of the first presentation, which leaves room for reordering
    // B pictures.
    t.dts.push_back(startDelay + static_cast<int64_t>((static_cast<double>(k) - 1) * period) + shift);
  }
  return t;
}

// Picture index (decode order) of the first picture that starts inside the ES byte range
// [off, off + size): the one a PES header's stamps refer to; -1 if none.
int FirstPictureIn(const TInput& in, size_t off, size_t size) {
  for (size_t k = 0; k < in.split.size(); ++k) {
    // The walker's offsets count from the first multiplexed byte, which is the start of the first
    // sample and not of the file.
    const size_t start = in.split[k].offset - in.split.front().offset;
    // The range is half open: for off 2000 and size 2000, a picture starting at 4000 belongs to
    // the next packet.
    if (start >= off && start < off + size) return static_cast<int>(k);
  }
  return -1;
}

std::string WriteOutput(const std::string& tag, const std::vector<uint8_t>& bytes) {
  const std::string path = MakeTempDir(tag) + "/out.mpg";
  WriteFileBytes(path, bytes);
  return path;
}

std::map<std::string, std::string> ProbeStream(const std::string& path) {
  std::map<std::string, std::string> kv;
  CommandResult r = RunCommand("ffprobe -v error -count_frames -show_entries "
                               "stream=codec_type,width,height,r_frame_rate,nb_read_frames -of default=nw=1 '" +
                               path + "'");
  std::istringstream lines(r.out);
  std::string line;
  int streams = 0;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // codec_type appears once per stream and so serves as the stream counter. The map keeps just
    // the last value of a repeated key, so the other entries describe the video only if this count
    // is 1.
    if (key == "codec_type") ++streams;
    kv[key] = line.substr(eq + 1);
  }
  kv["streams"] = std::to_string(streams);
  return kv;
}

struct TProbePacket {
  int64_t pts = -1, dts = -1;
};

std::vector<TProbePacket> ProbePackets(const std::string& path) {
  std::vector<TProbePacket> out;
  CommandResult r = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 '" +
                               path + "'");
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    TProbePacket p;
    const size_t comma = line.find(',');
    // Missing stamps become -1, the same mark that TProbePacket starts with.
    auto num = [](const std::string& s) -> int64_t { return s.empty() || s == "N/A" ? -1 : std::stoll(s); };
    p.pts = num(line.substr(0, comma));
    p.dts = comma == std::string::npos ? -1 : num(line.substr(comma + 1));
    out.push_back(p);
  }
  return out;
}

// The parameters are an index into kSources and an index into kPresets.
class MuxRoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(MuxRoundTrip, PeersAcceptStreamAndRecoverIt) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const TSource& src = kSources[std::get<0>(GetParam())];
  const TPreset& preset = kPresets[std::get<1>(GetParam())];
  const TInput in = LoadSource(src);
  // Protects the split.front() calls below. The longest group is 18 pictures, so more than 30
  // samples also means that at least two groups are tested.
  ASSERT_GT(in.samples.size(), 30u);

  const TMuxRun run = MuxVideo(in.samples, preset.preset, true);
  ASSERT_EQ(run.firstError, S_OK);
  ASSERT_EQ(run.sectorSize, preset.sectorSize);

  // Sectors: whole, each byte in the pack header or a packet, rising clock, end code per preset.
  const TPsWalk walk = WalkMuxOutput(run.output, static_cast<size_t>(preset.sectorSize),
                                         static_cast<size_t>(run.paddingSize));
  ASSERT_EQ(walk.error, "");
  EXPECT_EQ(walk.mpeg2, preset.mpeg2);
  // Strictly greater: two sectors with the same clock value fail as well.
  for (size_t i = 1; i < walk.scrs.size(); ++i) ASSERT_GT(walk.scrs[i], walk.scrs[i - 1]) << "sector " << i;
  EXPECT_EQ(walk.endsWithEndCode, preset.endCode);
  EXPECT_EQ(walk.endCodes, preset.endCode ? 1 : 0);
  EXPECT_EQ(walk.systemHeaders, 1);

  // The elementary stream comes back unchanged, and the time stamps are the parser's.
  const std::vector<uint8_t> expectedEs(in.es.begin() + static_cast<std::ptrdiff_t>(in.split.front().offset),
                                        in.es.end());
  ASSERT_EQ(walk.es.count(0xE0), 1u);
  EXPECT_TRUE(walk.es.at(0xE0) == expectedEs);
  const int64_t startDelay = preset.delayMs * 90;
  const TExpectedTimes times = ExpectedTimes(in, src.framePeriod, startDelay);
  int stamped = 0;
  std::vector<int> stampedPictures;
  for (const TPesRecord& r : walk.pes) {
    if (r.pts == -1) continue;
    const int k = FirstPictureIn(in, r.esOffset, r.payload);
    // Also keeps -1 from being cast to a huge index in the next lines.
    ASSERT_GE(k, 0) << "no picture starts in the stamped packet at ES offset " << r.esOffset;
    EXPECT_EQ(r.pts, times.pts[static_cast<size_t>(k)]) << "picture " << k;
    // A DTS equal to the PTS is left out of the header.
    const int64_t dts = times.dts[static_cast<size_t>(k)];
    // In the example at ExpectedTimes the third picture has 36000 for both, so its header holds a
    // PTS only and the walker leaves dts at -1.
    EXPECT_EQ(r.dts, dts == r.pts ? -1 : dts) << "picture " << k;
    stampedPictures.push_back(k);
    ++stamped;
  }
  // Checks the prediction itself, not the multiplexer.
  EXPECT_EQ(times.pts.front(), startDelay);
  // Every group start carries its stamps.
  for (size_t k = 0; k < in.split.size(); ++k) {
    if (!in.split[k].gop) continue;
    EXPECT_NE(std::find(stampedPictures.begin(), stampedPictures.end(), int(k)), stampedPictures.end()) << k;
  }
  EXPECT_GT(stamped, 0);

  const std::string out = WriteOutput(std::string("mux_") + src.name + "_" + std::to_string(preset.preset), run.output);
  const CommandResult decode = RunCommand("ffmpeg -v error -i '" + out + "' -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  // ffmpeg can exit with 0 after reporting damaged data, so its error output must be empty too.
  EXPECT_EQ(decode.err, "");
  EXPECT_EQ(decode.out, "");

  auto probe = ProbeStream(out);
  EXPECT_EQ(probe["streams"], "1");
  EXPECT_EQ(probe["codec_type"], "video");
  EXPECT_EQ(probe["width"], std::to_string(src.width));
  EXPECT_EQ(probe["height"], std::to_string(src.height));
  EXPECT_EQ(probe["r_frame_rate"], src.rate);
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(in.samples.size()));

  const CommandResult copy =
      RunCommand("ffmpeg -v error -i '" + out + "' -map 0:v -c copy -f mpeg2video -");
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_TRUE(std::vector<uint8_t>(copy.out.begin(), copy.out.end()) == expectedEs) << "ffmpeg's extract differs";

  // ffprobe reads the same time stamps for the stamped pictures.
  const std::vector<TProbePacket> packets = ProbePackets(out);
  ASSERT_EQ(packets.size(), in.samples.size());
  for (int k : stampedPictures) {
    EXPECT_EQ(packets[static_cast<size_t>(k)].pts, times.pts[static_cast<size_t>(k)]) << "picture " << k;
    // Unlike the header check above, this one expects the full DTS even where it equals the PTS
    // and was not written.
    EXPECT_EQ(packets[static_cast<size_t>(k)].dts, times.dts[static_cast<size_t>(k)])
        << "picture " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(SourcesAndPresets, MuxRoundTrip,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 5)),
                         [](const auto& info) {
                           // Source 0 with preset index 4 is named Pal_Preset5, after the preset
                           // number and not the index.
                           return std::string(kSources[std::get<0>(info.param)].name) + "_Preset" +
                                  std::to_string(kPresets[std::get<1>(info.param)].preset);
                         });

// Feeding everything before the first ReceiveData, or asking for output after every sample,
// gives the same elementary stream bytes and the same time stamps.
TEST(MuxFeeding, BurstAndInterleavedAgree) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const TInput in = LoadSource(kSources[0]);
  ASSERT_GT(in.samples.size(), 30u);
  // One MPEG-1 preset and one MPEG-2 preset.
  for (int preset : {0, 2}) {
    const TMuxRun burst = MuxVideo(in.samples, preset, false);
    const TMuxRun inter = MuxVideo(in.samples, preset, true);
    const TPsWalk a = WalkMuxOutput(burst.output, static_cast<size_t>(burst.sectorSize));
    const TPsWalk b = WalkMuxOutput(inter.output, static_cast<size_t>(inter.sectorSize));
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    EXPECT_TRUE(a.es == b.es);
    std::vector<std::pair<int64_t, int64_t>> sa, sb;
    for (const TPesRecord& r : a.pes) {
      // Only stamps are collected, so packet offsets and sector numbers may differ between the two
      // ways of feeding.
      if (r.pts != -1) sa.emplace_back(r.pts, r.dts);
    }
    for (const TPesRecord& r : b.pes) {
      if (r.pts != -1) sb.emplace_back(r.pts, r.dts);
    }
    EXPECT_EQ(sa, sb) << "preset " << preset;
  }
}

}  // namespace
}  // namespace qelps::test
