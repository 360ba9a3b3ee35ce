// Every frame of every stream is the same whatever the host's sample size: peer-made program
// streams fed in pieces of 1, 7, 2048 and 1 000 000 bytes against the same file fed whole
// (the oracle), comparing each frame's bytes, time, duration and flags.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"
#include "support/DemuxInPieces.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// A parameterized test makes a file with the peer tools, DemuxInPieces feeds it to a fresh
// demultiplexer and drains the streams known so far, and Describe turns each object handed out
// into a TFrame. A TFrame owns a copy of its data, so the frames of one run outlive their
// demultiplexer and can be held against those of another run. The defaulted equality takes in each
// field, so a field added here joins the comparison, but it tells runs apart only once Describe
// fills it in.
struct TFrame {
  uint16_t stream = 0;
  bool isSample = false;  // navigation packets come as data objects
  std::vector<uint8_t> bytes;
  bool hasTime = false;
  int64_t timeUs = 0;
  int64_t durationUs = 0;
  bool discontinuity = false;
  bool syncPoint = false;
  int32_t pictureType = -1;
  bool operator==(const TFrame&) const = default;
};

// GoogleTest prints a mismatch through this operator. It shows the byte count in place of the
// bytes, and std::dec undoes the hex set for the stream id.
std::ostream& operator<<(std::ostream& os, const TFrame& f) {
  return os << "stream " << std::hex << f.stream << std::dec << " sample " << f.isSample << " bytes " << f.bytes.size()
            << " time " << f.hasTime << "/" << f.timeUs << " duration " << f.durationUs << " disc " << f.discontinuity
            << " sync " << f.syncPoint << " type " << f.pictureType;
}

TFrame Describe(uint16_t stream, const ComPtr<IUnknown>& out) {
  TFrame f;
  f.stream = stream;
  ComPtr<ISampleData> s = QueryAs<ISampleData>(out);
  // An object without ISampleData leaves here with only its stream id set, so such frames compare
  // by their number and place in the stream.
  if (!s) return f;
  f.isSample = true;
  uint8_t* data = nullptr;
  int32_t size = 0;
  s->get_Buffer(&data);
  s->get_DataSize(&size);
  if (data && size > 0) f.bytes.assign(data, data + size);
  VARIANT_BOOL flag = 0;
  s->get_TimePresent(&flag);
  f.hasTime = flag != 0;
  double ms = 0;
  s->get_Time(&ms);
  // Whole microseconds give integers to compare: 3003 ticks of a 90 kHz clock are 33.3667 ms and
  // become 33367.
  f.timeUs = std::llround(ms * 1000.0);
  s->get_Duration(&ms);
  f.durationUs = std::llround(ms * 1000.0);
  s->get_Discontinuity(&flag);
  f.discontinuity = flag != 0;
  s->get_SyncPoint(&flag);
  f.syncPoint = flag != 0;
  if (ComPtr<ICompressedVideoSample> v = QueryAs<ICompressedVideoSample>(out)) v->get_PictureType(&f.pictureType);
  return f;
}

// Every stream's frames, pulled after each piece; frames of one stream keep their order.
std::map<uint16_t, std::vector<TFrame>> DemuxInPieces(const std::vector<uint8_t>& input, size_t piece) {
  std::map<uint16_t, std::vector<TFrame>> frames;
  ComPtr<IQELPSDemuxer> d;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid()), S_OK);
  if (!d) return frames;
  const auto drain = [&] {
    // The stream count is read anew at each drain, since a piece may bring the first data of
    // another stream.
    int32_t count = 0;
    d->get_StreamsCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      uint16_t id = 0;
      d->StreamIDGetAt(i, &id);
      for (;;) {
        ComPtr<IUnknown> out;
        EXPECT_EQ(d->ReceiveData(id, out.Out()), S_OK);
        if (!out) break;
        // The map entry is created with the first frame, so a stream that gave none has no key
        // here.
        frames[id].push_back(Describe(id, out));
      }
    }
  };
  FeedInPieces(d.Get(), input, piece, drain);
  return frames;
}

struct TPeerFile {
  const char* name;
  std::string command;
  size_t minStreams;  // streams that must give frames
};

void PrintTo(const TPeerFile& p, std::ostream* os) { *os << p.name; }

class DemuxPiecesTest : public ::testing::TestWithParam<TPeerFile> {};

TEST_P(DemuxPiecesTest, EveryFrameMatchesTheWholeFileFedAtOnce) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("mplex");
  const TPeerFile& p = GetParam();
  const std::string file = MakeFixture(p.name, p.command);
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> input = ReadFileBytes(file);
  ASSERT_GT(input.size(), 50000u);
  const auto whole = DemuxInPieces(input, input.size());
  size_t withFrames = 0;
  for (const auto& [id, list] : whole) withFrames += list.empty() ? 0 : 1;
  ASSERT_GE(withFrames, p.minStreams);
  // Pieces of 1 byte split each start code between samples. Pieces of 7 cut a 2048-byte pack at
  // shifting places, as 2048 = 7 * 292 + 4. A file shorter than 1000000 bytes goes in as one piece
  // again.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{2048}, size_t{1000000}}) {
    SCOPED_TRACE(piece);
    const auto pieces = DemuxInPieces(input, piece);
    // Equal counts, together with finding each id of the whole run below, make the two sets of
    // streams identical.
    ASSERT_EQ(pieces.size(), whole.size());
    for (const auto& [id, list] : whole) {
      SCOPED_TRACE(id);
      const auto it = pieces.find(id);
      ASSERT_NE(it, pieces.end());
      ASSERT_EQ(it->second.size(), list.size());
      for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(it->second[i], list[i]) << "frame " << i;
    }
  }
}

const std::string kFf = "ffmpeg -hide_banner -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 "
                        "-f lavfi -i sine=frequency=1000:sample_rate=48000 -f lavfi -i sine=frequency=500:sample_rate=48000 -t 1 ";

// The last number is the least count of streams with frames: 6 for the DVD file is one video,
// three audio and two navigation streams, and 4 for the mplex file is one video, one audio and the
// same two.
INSTANTIATE_TEST_SUITE_P(
    Peers, DemuxPiecesTest,
    ::testing::Values(
        // DVD program stream with AC-3, MPEG audio, LPCM and navigation packs.
        TPeerFile{"pieces_dvd_three_audio.vob",
                  kFf + "-map 0 -map 1 -map 2 -map 1 -c:v mpeg2video -g 12 -bf 2 -b:v 2M -c:a:0 ac3 -b:a:0 128k "
                        "-c:a:1 mp2 -b:a:1 128k -c:a:2 pcm_dvd -f dvd {out}",
                  6},
        // MPEG-1 system stream.
        TPeerFile{"pieces_mpeg1.mpg",
                  kFf + "-map 0 -map 1 -c:v mpeg1video -g 12 -bf 2 -b:v 1150k -c:a mp2 -b:a 224k -f mpeg {out}", 2},
        // MPEG-4 visual in a program stream.
        TPeerFile{"pieces_mpeg4.mpg", kFf + "-map 0 -map 1 -c:v mpeg4 -g 12 -bf 2 -b:v 1M -c:a mp2 -f vob {out}", 2},
        // mplex's DVD form, with navigation packs.
        TPeerFile{"pieces_mplex_f8.vob",
                  kFf + "-map 0 -c:v mpeg2video -g 12 -bf 2 -b:v 3M -f mpeg2video {out}.m2v && " + kFf +
                      "-map 1 -c:a mp2 -b:a 192k -f mp2 {out}.mp2 && mplex -v 0 -f 8 -o {out} {out}.m2v {out}.mp2 && "
                      "rm -f {out}.m2v {out}.mp2",
                  4}),
    [](const ::testing::TestParamInfo<TPeerFile>& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so the extension
      // goes: pieces_mpeg1.mpg becomes pieces_mpeg1.
      std::string n = info.param.name;
      n = n.substr(0, n.find('.'));
      return n;
    });

}  // namespace
}  // namespace qelps::test
