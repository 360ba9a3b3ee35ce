// Subpicture units multiplexed again: a spumux-made stream, taken out with ffmpeg, goes back
// through the multiplexer beside its video; ffprobe, an independent pack walker and our
// demultiplexer must find every unit with its bytes and its time.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "interop/RoundTripHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVideo = 0xE000;
constexpr uint16_t kSubpicture = 0xBD20;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Three subpictures over three seconds of PAL DVD video, muxed by spumux.
std::string SpumuxFixture() {
  const std::string xml =
      "<subpictures><stream>"
      "<spu start=\\\"00:00:00.40\\\" end=\\\"00:00:00.90\\\" image=\\\"{out}.d/a.png\\\" xoffset=\\\"100\\\" "
      "yoffset=\\\"400\\\"/>"
      "<spu start=\\\"00:00:01.20\\\" end=\\\"00:00:01.60\\\" image=\\\"{out}.d/a.png\\\" xoffset=\\\"200\\\" "
      "yoffset=\\\"420\\\"/>"
      "<spu start=\\\"00:00:02.00\\\" end=\\\"00:00:02.50\\\" image=\\\"{out}.d/a.png\\\" xoffset=\\\"300\\\" "
      "yoffset=\\\"440\\\"/>"
      "</stream></subpictures>";
  return MakeFixture(
      "spu_pal_3units.vob",
      "mkdir -p {out}.d && "
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 3 -target pal-dvd -an {out}.d/v.mpg && "
      "ffmpeg -v error -f lavfi -i color=c=red:s=120x40 -vf "
      "format=rgba,drawbox=x=10:y=10:w=50:h=20:color=white@1:t=fill -frames:v 1 -pix_fmt pal8 {out}.d/a.png && "
      "printf '%s' \"" + xml + "\" > {out}.d/s.xml && "
      "spumux -s 0 {out}.d/s.xml < {out}.d/v.mpg > {out} 2>{out}.d/log; rc=$?; rm -rf {out}.d; exit $rc");
}

std::vector<int64_t> ProbePts(const std::string& path, const std::string& stream) {
  std::vector<int64_t> out;
  const CommandResult r = RunCommand("ffprobe -v error -select_streams " + stream +
                                     " -show_entries packet=pts -of csv=p=0 " + Quoted(path));
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    while (!line.empty() && line.back() == ',') line.pop_back();
    out.push_back(line.empty() || line == "N/A" ? -1 : std::stoll(line));
  }
  return out;
}

Bytes Extract(const std::string& path, const std::string& map, const std::string& format) {
  const CommandResult r =
      RunCommand("ffmpeg -v error -i " + Quoted(path) + " -map " + map + " -c copy -f " + format + " -");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return Bytes(r.out.begin(), r.out.end());
}

// Units of a concatenated subpicture stream, cut by their 16-bit size fields.
std::vector<Bytes> CutUnits(const Bytes& all) {
  std::vector<Bytes> units;
  for (size_t at = 0; at + 2 <= all.size();) {
    const size_t size = size_t{all[at]} << 8 | all[at + 1];
    if (size < 4 || at + size > all.size()) break;
    units.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                       all.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return units;
}

struct TTimed {
  int64_t time;  // 90 kHz
  bool subpicture;
  size_t index;
};

TEST(SubpictureMux, SpumuxUnitsKeepTheirBytesAndTimes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  QELPS_REQUIRE_PEER("spumux");
  const std::string source = SpumuxFixture();
  ASSERT_FALSE(source.empty());

  const Bytes subs = Extract(source, "0:s:0", "data");
  const std::vector<Bytes> units = CutUnits(subs);
  ASSERT_EQ(units.size(), 3u);
  const std::vector<int64_t> unitPts = ProbePts(source, "s:0");
  ASSERT_EQ(unitPts.size(), units.size());
  const Bytes video = Extract(source, "0:v:0", "mpeg2video");
  const std::vector<TM2vSample> pictures = SplitM2v(video);
  const std::vector<int64_t> picturePts = ProbePts(source, "v:0");
  ASSERT_EQ(picturePts.size(), pictures.size());

  // The host sends both streams in time order, each sample with its time.
  std::vector<TTimed> order;
  for (size_t k = 0; k < pictures.size(); ++k) order.push_back({picturePts[k], false, k});
  for (size_t k = 0; k < units.size(); ++k) order.push_back({unitPts[k], true, k});
  std::stable_sort(order.begin(), order.end(), [](const TTimed& a, const TTimed& b) { return a.time < b.time; });

  for (int preset : {2, 5}) {
    SCOPED_TRACE(preset);
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Reset(preset), S_OK);
    ASSERT_EQ(m->AddStream(kVideo, 0), S_OK);
    ASSERT_EQ(m->AddStream(kSubpicture, 0), S_OK);
    Bytes output;
    for (const TTimed& t : order) {
      const double ms = t.time < 0 ? -1 : static_cast<double>(t.time) / 90.0;
      ComPtr<ISampleData> sample =
          t.subpicture ? MakeSample(units[t.index], ms)
                       : (t.time < 0 ? MakeSample(SampleBytes(video, pictures[t.index]))
                                     : MakeSample(SampleBytes(video, pictures[t.index]), ms));
      ASSERT_EQ(m->SendData(t.subpicture ? kSubpicture : kVideo, sample.Get()), S_OK);
      ASSERT_EQ(Receive(m.Get(), 0, output), S_OK);
    }
    ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, output), S_OK);
    int32_t sector = 0, padding = 0;
    m->get_SectorSize(&sector);
    m->get_PaddingSize(&padding);

    // Every subpicture packet opens with its sub-stream byte, and the units follow whole.
    const TPsWalk walk = WalkMuxOutput(output, static_cast<size_t>(sector), static_cast<size_t>(padding));
    ASSERT_EQ(walk.error, "");
    Bytes joined;
    std::vector<int64_t> walkedPts;
    size_t unitStart = 0;
    ASSERT_TRUE(walk.es.count(0xBD));
    const Bytes& es = walk.es.at(0xBD);
    for (const TPesRecord& r : walk.pes) {
      if (r.streamId != 0xBD) continue;
      ASSERT_GT(r.payload, 1u);
      EXPECT_EQ(es[r.esOffset], 0x20);
      // A unit begins in this packet when the joined bytes so far end on a unit boundary.
      if (joined.size() == unitStart && walkedPts.size() < units.size()) {
        walkedPts.push_back(r.pts);
        unitStart += units[walkedPts.size() - 1].size();
      }
      joined.insert(joined.end(), es.begin() + static_cast<std::ptrdiff_t>(r.esOffset + 1),
                    es.begin() + static_cast<std::ptrdiff_t>(r.esOffset + r.payload));
    }
    EXPECT_TRUE(joined == subs);

    // Times: every unit one shift away from its input time, the shift of the video.
    const std::string out = MakeTempDir("spu_mux_" + std::to_string(preset)) + "/out.mpg";
    ASSERT_TRUE(WriteFileBytes(out, output));
    const std::vector<int64_t> outVideoPts = ProbePts(out, "v:0");
    ASSERT_FALSE(outVideoPts.empty());
    ASSERT_NE(outVideoPts.front(), -1);
    const int64_t shift = outVideoPts.front() - picturePts.front();
    ASSERT_EQ(walkedPts.size(), units.size());
    for (size_t k = 0; k < units.size(); ++k) EXPECT_EQ(walkedPts[k], unitPts[k] + shift) << "unit " << k;

    // Our demultiplexer hands the units out as they went in, at the times the walker read.
    const TDemuxRun back = Demux(output, TDemuxOptions{FixedPieces(4096)});
    ASSERT_EQ(back.Count(kSubpicture), units.size());
    for (size_t k = 0; k < units.size(); ++k) {
      EXPECT_TRUE(back.frames.at(kSubpicture)[k].bytes == units[k]) << "unit " << k;
      EXPECT_EQ(back.frames.at(kSubpicture)[k].ticks, walkedPts[k]) << "unit " << k;
    }

    // ffprobe and ffmpeg read the same.
    EXPECT_EQ(ProbePts(out, "s:0"), walkedPts);
    EXPECT_TRUE(Extract(out, "0:s:0", "data") == subs);
    const CommandResult decode = RunCommand("ffmpeg -v error -i " + Quoted(out) + " -map 0:v -f null -");
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
  }
}

// A unit whose size field promises more bytes than its sample holds is multiplexed as it came,
// and the units after it keep theirs.
TEST(SubpictureMux, AUnitLongerThanItsSampleLosesNothingElse) {
  const Bytes picture = [] {
    // A minimal MPEG-2 frame: sequence header, GOP, I picture, one slice of filler.
    Bytes b = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81,
               0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40, 0x00, 0x00, 0x01, 0x00,
               0x00, 0x0F, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0x01};
    b.resize(b.size() + 3000, 0x55);
    return b;
  }();
  Bytes bad(100, 0x42);
  bad[0] = 0x10;  // says 4096 bytes
  bad[1] = 0x00;
  Bytes good(60, 0x43);
  good[0] = 0x00;
  good[1] = 60;
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Reset(2), S_OK);
  ASSERT_EQ(m->AddStream(kVideo, 0), S_OK);
  ASSERT_EQ(m->AddStream(kSubpicture | 1, 0), S_OK);
  Bytes output;
  for (int k = 0; k < 50; ++k) {
    Bytes p = picture;
    if (k % 12 != 0) p.erase(p.begin(), p.begin() + 22);  // a GOP every 12 pictures
    ComPtr<ISampleData> v = MakeSample(p, 1000.0 + k * 40.0);
    ASSERT_EQ(m->SendData(kVideo, v.Get()), S_OK);
    if (k == 5 || k == 10) {
      ComPtr<ISampleData> s = MakeSample(k == 5 ? bad : good, 1000.0 + k * 40.0);
      ASSERT_EQ(m->SendData(kSubpicture | 1, s.Get()), S_OK);
    }
    ASSERT_EQ(Receive(m.Get(), 0, output), S_OK);
  }
  ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, output), S_OK);
  const TPsWalk walk = WalkMuxOutput(output, 2048);
  ASSERT_EQ(walk.error, "");
  Bytes joined;
  for (const TPesRecord& r : walk.pes) {
    if (r.streamId != 0xBD) continue;
    EXPECT_EQ(walk.es.at(0xBD)[r.esOffset], 0x21);
    joined.insert(joined.end(), walk.es.at(0xBD).begin() + static_cast<std::ptrdiff_t>(r.esOffset + 1),
                  walk.es.at(0xBD).begin() + static_cast<std::ptrdiff_t>(r.esOffset + r.payload));
  }
  Bytes expected = bad;
  expected.insert(expected.end(), good.begin(), good.end());
  EXPECT_TRUE(joined == expected);
}

}  // namespace
}  // namespace qelps::test
