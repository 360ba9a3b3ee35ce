// Program streams made by the multiplexer from ffmpeg-made MPEG-4 video, checked by ffmpeg and
// ffprobe: decodability, stream facts and frame count, the elementary stream ffmpeg extracts,
// the program stream map ahead of every packet and the time stamps against ffmpeg's own VOB
// of the same stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "support/M4vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

struct TSource {
  const char* name;
  const char* fixture;
  const char* command;
  int width;
  int height;
  bool peerDecodesQuietly;  // ffmpeg decodes its own VOB of this stream without a message
};

const TSource kSources[] = {
    {"Asp", "m4v_asp_352x288_bf2.m4v",
     "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg4 -bf 2 -g 12 -b:v 800k -f m4v {out}",
     352, 288, true},
    {"Xvid", "m4v_xvid_320x240_bf1.m4v",
     "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg4 -vtag xvid -bf 1 -g 25 -b:v 600k "
     "-f m4v {out}",
     320, 240, true},
    {"QpelInterlaced", "m4v_qpel_ildct_352x288.m4v",
     "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg4 -flags +qpel+ildct+ilme -bf 2 -g 15 "
     "-b:v 800k -f m4v {out}",
     352, 288, true},
    // ffmpeg warns about its own VOB of NTSC MPEG-4 too (decoding times equal after rounding
    // to its frame clock, at places that depend on which packets carry stamps): no other
    // message may appear.
    {"QpelInterlacedNtsc", "m4v_qpel_ildct_320x240_ntsc.m4v",
     "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30000/1001 -t 2 -c:v mpeg4 -flags +qpel+ildct+ilme "
     "-bf 2 -g 15 -b:v 600k -f m4v {out}",
     320, 240, false},
};

constexpr int kPresets[] = {2, 5};
constexpr uint16_t kVideo = 0xE000;

const std::vector<uint8_t> kMapE0 = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x0E, 0xE0, 0xFF, 0x00, 0x00,
                                     0x00, 0x04, 0x10, 0xE0, 0x00, 0x00, 0x6D, 0x41, 0x97, 0x21};

struct TInput {
  std::vector<uint8_t> es;
  std::vector<TM4vSample> split;
};

TInput LoadSource(const TSource& src) {
  TInput in;
  const std::string path = MakeFixture(src.fixture, src.command);
  if (path.empty()) return in;
  in.es = ReadFileBytes(path);
  in.split = SplitM4v(in.es);
  return in;
}

// Multiplexes the VOPs as MPEG-4 video stream 0xE000 (ExtType 1), asking for output after
// every sample.
TMuxRun MuxMpeg4(const TInput& in, int32_t preset) {
  TMuxRun run;
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  if (!m) {
    run.firstError = E_FAIL;
    return run;
  }
  auto note = [&](HRESULT hr) {
    if (Failed(hr) && Succeeded(run.firstError)) run.firstError = hr;
  };
  note(m->Reset(preset));
  m->get_SectorSize(&run.sectorSize);
  m->get_PaddingSize(&run.paddingSize);
  note(m->AddStream(kVideo, 1));
  for (const TM4vSample& s : in.split) {
    ComPtr<ISampleData> sample = MakeSample(SampleBytes(in.es, s));
    note(m->SendData(kVideo, sample.Get()));
    note(Receive(m.Get(), 0, run.output));
  }
  note(Receive(m.Get(), kMuxModeEndOfInput, run.output));
  return run;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

struct TStamps {
  int64_t pts = -1, dts = -1;
};

std::vector<TStamps> ProbeStamps(const std::string& path) {
  std::vector<TStamps> out;
  const CommandResult r =
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 " + Quoted(path));
  std::istringstream lines(r.out);
  std::string line;
  auto num = [](const std::string& v) -> int64_t { return v.empty() || v == "N/A" ? -1 : std::stoll(v); };
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == ',' || line.back() == '\r')) line.pop_back();
    const size_t comma = line.find(',');
    out.push_back({num(line.substr(0, comma)), comma == std::string::npos ? -1 : num(line.substr(comma + 1))});
  }
  return out;
}

std::string ProbeField(const std::string& path, const std::string& entries) {
  const CommandResult r = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=" +
                                     entries + " -of default=nw=1:nk=1 " + Quoted(path));
  return r.out;
}

class Mpeg4Mux : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Mpeg4Mux, PeersReadTheStreamAsMpeg4AndRecoverIt) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const TSource& src = kSources[std::get<0>(GetParam())];
  const int preset = kPresets[std::get<1>(GetParam())];
  const TInput in = LoadSource(src);
  ASSERT_GT(in.split.size(), 40u);

  const TMuxRun run = MuxMpeg4(in, preset);
  ASSERT_EQ(run.firstError, S_OK);
  const TPsWalk walk = WalkMuxOutput(run.output, static_cast<size_t>(run.sectorSize),
                                         static_cast<size_t>(run.paddingSize));
  ASSERT_EQ(walk.error, "");
  const std::vector<uint8_t> expectedEs(in.es.begin() + static_cast<std::ptrdiff_t>(in.split.front().offset),
                                        in.es.end());
  ASSERT_EQ(walk.es.count(0xE0), 1u);
  EXPECT_TRUE(walk.es.at(0xE0) == expectedEs);

  // Every video PES packet directly follows its own program stream map.
  size_t videoPackets = 0;
  for (size_t p = 0; p + 4 <= run.output.size(); ++p) {
    if (run.output[p] != 0 || run.output[p + 1] != 0 || run.output[p + 2] != 1 || run.output[p + 3] != 0xE0) continue;
    ++videoPackets;
    ASSERT_GE(p, kMapE0.size());
    EXPECT_TRUE(std::equal(kMapE0.begin(), kMapE0.end(), run.output.begin() + static_cast<std::ptrdiff_t>(p - kMapE0.size())))
        << "no map before the packet at " << p;
  }
  size_t videoRecords = 0;
  for (const TPesRecord& r : walk.pes) videoRecords += r.streamId == 0xE0;
  EXPECT_EQ(videoPackets, videoRecords);

  const std::string dir = MakeTempDir(std::string("m4v_mux_") + src.name + "_" + std::to_string(preset));
  const std::string out = dir + "/out.mpg";
  ASSERT_TRUE(WriteFileBytes(out, run.output));
  // Time stamps are compared with ffmpeg's own VOB of the same stream.
  const std::string vob = dir + "/ffmpeg.vob";
  ASSERT_EQ(RunCommand("ffmpeg -v error -i " + Quoted(MakeFixture(src.fixture, src.command)) + " -c copy -f vob " +
                       Quoted(vob))
                .exitCode,
            0);

  const CommandResult decode = RunCommand("ffmpeg -v error -i " + Quoted(out) + " -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.out, "");
  if (src.peerDecodesQuietly) {
    EXPECT_EQ(decode.err, "");
  } else {
    const CommandResult own = RunCommand("ffmpeg -v error -i " + Quoted(vob) + " -f null -");
    EXPECT_NE(own.err, "") << "the peer now decodes its own file quietly: expect the same of ours";
    std::istringstream lines(decode.err);
    std::string line;
    while (std::getline(lines, line)) {
      EXPECT_TRUE(line.find("non monotonically increasing dts") != std::string::npos ||
                  line.find("Last message repeated") != std::string::npos)
          << line;
    }
  }

  EXPECT_EQ(ProbeField(out, "codec_name,width,height,nb_read_frames"),
            "mpeg4\n" + std::to_string(src.width) + "\n" + std::to_string(src.height) + "\n" +
                std::to_string(in.split.size()) + "\n");

  const CommandResult copy = RunCommand("ffmpeg -v error -i " + Quoted(out) + " -map 0:v -c copy -f m4v -");
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_TRUE(std::vector<uint8_t>(copy.out.begin(), copy.out.end()) == expectedEs) << "ffmpeg's extract differs";

  // Packet by packet, the stamps both files carry are one shift apart, decoding times as well.
  const std::vector<TStamps> ours = ProbeStamps(out);
  const std::vector<TStamps> theirs = ProbeStamps(vob);
  ASSERT_EQ(ours.size(), in.split.size());
  ASSERT_EQ(theirs.size(), in.split.size());
  bool haveShift = false;
  int64_t shift = 0;
  int compared = 0;
  for (size_t k = 0; k < ours.size(); ++k) {
    if (ours[k].pts == -1 || theirs[k].pts == -1) continue;
    if (!haveShift) {
      shift = ours[k].pts - theirs[k].pts;
      haveShift = true;
    }
    EXPECT_EQ(ours[k].pts - theirs[k].pts, shift) << "VOP " << k;
    // ffmpeg's NTSC MPEG-4 VOB carries decoding times one tick off (its first one after its
    // PTS): decoding times are compared where the peer's own are exact.
    if (src.peerDecodesQuietly && ours[k].dts != -1 && theirs[k].dts != -1) {
      EXPECT_EQ(ours[k].dts - theirs[k].dts, shift) << "VOP " << k;
    }
    ++compared;
  }
  EXPECT_GT(compared, static_cast<int>(in.split.size() / 6));
}

INSTANTIATE_TEST_SUITE_P(SourcesAndPresets, Mpeg4Mux,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(0, 2)),
                         [](const auto& info) {
                           return std::string(kSources[std::get<0>(info.param)].name) + "_Preset" +
                                  std::to_string(kPresets[std::get<1>(info.param)]);
                         });

}  // namespace
}  // namespace qelps::test
