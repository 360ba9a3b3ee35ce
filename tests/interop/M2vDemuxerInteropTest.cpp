// The raw video demultiplexer against ffprobe: the same frames, cut at the same places, with
// the same picture types.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// One picture as the raw demultiplexer hands it out, reduced to the two facts ffprobe can confirm:
// its length in bytes and its coding type, where 1 is I, 2 is P and 3 is B.
struct TM2vFrame {
  std::size_t size = 0;
  int32_t pictureType = 0;
};

// Feeds the whole stream through one demultiplexer and gathers the pictures in the order they come
// out, which the test relies on when it pairs them with ffprobe's packets by index.
std::vector<TM2vFrame> DemuxWithQelps(const std::vector<uint8_t>& input) {
  std::vector<TM2vFrame> frames;
  ComPtr<IQELm2vDemuxer> demuxer;
  EXPECT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, demuxer.Out()), S_OK);
  if (!demuxer) return frames;
  // S_OK with a null pointer means nothing is ready yet, so that is what ends the loop. The ASSERT
  // inside leaves only this lambda, and the feeding loop goes on after it.
  auto drain = [&] {
    for (;;) {
      IUnknown* out = nullptr;
      EXPECT_EQ(demuxer->ReceiveData(0, &out), S_OK);
      if (!out) return;
      ComPtr<ICompressedVideoSample> sample = QueryAs<ICompressedVideoSample>(out);
      // The sample pointer holds its own reference by now, so the one ReceiveData gave out is
      // returned here; without this every picture would leak.
      out->Release();
      ASSERT_TRUE(sample);
      TM2vFrame f;
      int32_t size = 0;
      sample->get_DataSize(&size);
      f.size = static_cast<std::size_t>(size);
      sample->get_PictureType(&f.pictureType);
      frames.push_back(f);
    }
  };
  // Pieces of 64 KiB ignore picture boundaries, so a picture may begin in one call and end in a
  // later one. The last piece is whatever remains.
  constexpr std::size_t kPiece = 65536;
  for (std::size_t at = 0; at < input.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, input.size() - at);
    ComPtr<ISampleData> sample;
    EXPECT_EQ(QelCreateInstance(CLSID_SampleData, sample.Out()), S_OK);
    sample->Allocate(static_cast<int32_t>(n));
    uint8_t* buffer = nullptr;
    sample->get_Buffer(&buffer);
    std::memcpy(buffer, input.data() + at, n);
    EXPECT_EQ(demuxer->SendData(sample.Get(), nullptr), S_OK);
    drain();
  }
  // A null sample marks the end of the input. The drain after it collects what was still held
  // back, without which the last picture could be missing from the count.
  EXPECT_EQ(demuxer->SendData(nullptr, nullptr), S_OK);
  drain();
  return frames;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct TPeerFixture {
  const char* name;
  const char* command;
};

class M2vAgainstFfprobe : public ::testing::TestWithParam<TPeerFixture> {};

TEST_P(M2vAgainstFfprobe, SameFramesSizesAndPictureTypes) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const std::string path = MakeFixture(GetParam().name, GetParam().command);
  ASSERT_FALSE(path.empty());
  const std::vector<TM2vFrame> frames = DemuxWithQelps(ReadFileBytes(path));

  // ffprobe's packets are the frames in decoding order: size and key flag of each.
  const CommandResult packets =
      RunCommand("ffprobe -v error -show_packets -show_entries packet=size,flags -of csv=p=0 '" + path + "'");
  ASSERT_EQ(packets.exitCode, 0) << packets.err;
  const std::vector<std::string> rows = Lines(packets.out);
  // Fatal, because the loop below indexes both lists with the same i.
  ASSERT_EQ(frames.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::size_t comma = rows[i].find(',');
    ASSERT_NE(comma, std::string::npos) << rows[i];
    EXPECT_EQ(frames[i].size, std::stoul(rows[i].substr(0, comma))) << "frame " << i;
    EXPECT_EQ(frames[i].pictureType == 1, rows[i].substr(comma + 1).starts_with("K")) << "frame " << i;
  }

  // Decoded frame count and the number of pictures of each type.
  const CommandResult decoded =
      RunCommand("ffprobe -v error -show_frames -show_entries frame=pict_type -of default=nw=1 '" + path + "'");
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  // Decoded frames arrive in display order, not coding order, so only the totals per type are
  // compared.
  std::map<std::string, int> theirs, ours;
  for (const std::string& line : Lines(decoded.out))
    if (line.starts_with("pict_type=")) ++theirs[line.substr(10)];
  // A type outside 1 to 3 is counted under "?" instead of being dropped, so it shows up in the
  // comparison.
  for (const TM2vFrame& f : frames) ++ours[f.pictureType == 1 ? "I" : f.pictureType == 2 ? "P" : f.pictureType == 3 ? "B" : "?"];
  EXPECT_EQ(ours, theirs);
  // Guards the fixture: without B pictures the case would not cover reordered streams.
  EXPECT_GT(ours["B"], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, M2vAgainstFfprobe,
    ::testing::Values(
        TPeerFixture{"m2v_interop_pal_b2.m2v",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -g 15 -bf 2 "
                     "-f mpeg2video {out}"},
        TPeerFixture{"m2v_interop_mpeg1.m1v",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg1video -g 12 -bf 2 "
                     "-f mpeg1video {out}"},
        TPeerFixture{"m2v_interop_ntsc_interlaced.m2v",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 -c:v mpeg2video -g 18 "
                     "-bf 3 -flags +ilme+ildct -top 1 -f mpeg2video {out}"}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace qelps::test
