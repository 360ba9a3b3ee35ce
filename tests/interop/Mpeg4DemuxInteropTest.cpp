// MPEG-4 video out of program streams: ffmpeg-made VOBs and MPEG-1 system streams and our own
// multiplexer's output, against ffmpeg's extraction and ffprobe's count, with the PES time
// stamps read by an independent walker.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "interop/RoundTripHost.h"
#include "support/M4vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// The multiplexer and demultiplexer interfaces take this 16-bit number, while the walker knows the
// same stream by its PES stream_id, 0xE0.
constexpr uint16_t kVideo = 0xE000;

// One peer-made program stream and the facts expected of it. Size and rate must agree with the
// command, since they are compared with what the demultiplexer reads from the stream.
struct TSource {
  const char* name;
  const char* fixture;
  const char* command;
  int width, height;
  double frameRate;
  size_t sector;  // pack size for the walker, 0: not cut into equal packs
};

// The tests pick rows by index, so a new row also needs a wider Range in the instantiation below.
// The row with sector 0 skips the check of PES stamps against frames.
const TSource kSources[] = {
    {"VobWithAudio", "m4v_demux_bf2_audio.vob",
     "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
     "-t 2 -c:v mpeg4 -bf 2 -g 12 -b:v 800k -c:a mp2 -b:a 128k -f vob {out}",
     352, 288, 25.0, 2048},
    {"MpegSystem", "m4v_demux_bf1.mpg",
     "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v mpeg4 -bf 1 -g 15 -b:v 600k -f mpeg {out}",
     320, 240, 25.0, 0},
    {"VobNtscQpel", "m4v_demux_ntsc_qpel.vob",
     "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=30000/1001 -t 2 -c:v mpeg4 -flags +qpel -bf 2 -g 15 "
     "-b:v 600k -f vob {out}",
     320, 240, 30000.0 / 1001.0, 2048},
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Has ffprobe decode the stream to count its frames. No output gives -1, which can't equal a frame
// count, so a failed probe fails the comparison.
int ProbeFrameCount(const std::string& path) {
  const CommandResult r = RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=nb_read_frames -of default=nw=1:nk=1 " + Quoted(path));
  return r.out.empty() ? -1 : std::stoi(r.out);
}

// Each PES packet of the video stream that carries a PTS: the first frame beginning in its
// payload must carry exactly that time.
void ExpectStampsOnTheirFrames(const TPsWalk& walk, const std::vector<TOutFrame>& frames, size_t leading) {
  // Offset of each frame in the elementary stream as the walker counts it. With leading 10 and
  // frames of 100 and 50 bytes the starts are 10 and 110.
  std::vector<size_t> starts;
  size_t at = leading;
  for (const TOutFrame& f : frames) {
    starts.push_back(at);
    at += f.bytes.size();
  }
  int checked = 0;
  for (const TPesRecord& r : walk.pes) {
    if (r.streamId != 0xE0 || r.pts == -1) continue;
    // Finds the first frame starting at or after the payload's first byte. With starts 10 and 110,
    // a payload of 80 bytes at offset 50 gives frame 1; one of 60 bytes ends just before 110, so
    // no frame begins in it and it is skipped.
    const auto it = std::lower_bound(starts.begin(), starts.end(), r.esOffset);
    if (it == starts.end() || *it >= r.esOffset + r.payload) continue;
    const size_t k = static_cast<size_t>(it - starts.begin());
    EXPECT_EQ(frames[k].ticks, r.pts) << "frame " << k;
    ++checked;
  }
  // Without this the check would pass when no stamped packet met the start of a frame.
  EXPECT_GT(checked, 0);
}

// In decoding order the frames' times, sorted, must step by one frame period: unstamped VOPs
// are timed by their own display times.
void ExpectDisplayTimesStepByOnePeriod(const std::vector<TOutFrame>& frames, double rate) {
  std::vector<int64_t> times;
  for (const TOutFrame& f : frames) {
    EXPECT_TRUE(f.hasTime);
    if (f.hasTime) times.push_back(f.ticks);
  }
  // B-VOPs are decoded after a reference that is shown later, so times in decoding order go back
  // and forth; only the sorted list can step evenly.
  std::sort(times.begin(), times.end());
  for (size_t i = 1; i < times.size(); ++i) {
    // 3600 ticks at 25 fps and 3003 at 30000/1001. The tolerance of one tick leaves room for
    // rounding to whole ticks.
    const double expected = 90000.0 / rate;
    EXPECT_NEAR(static_cast<double>(times[i] - times[i - 1]), expected, 1.0) << "step " << i;
  }
}

class Mpeg4Demux : public ::testing::TestWithParam<int> {};

// Demultiplexes a peer-made file in pieces, then checks bytes, count and types against ffmpeg,
// ffprobe and the splitter, and times against the walker. A second pass checks the stream's
// description.
TEST_P(Mpeg4Demux, HandsOutTheVopsFfmpegExtracts) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const TSource& src = kSources[GetParam()];
  const std::string path = MakeFixture(src.fixture, src.command);
  ASSERT_FALSE(path.empty());
  const Bytes input = ReadFileBytes(path);

  TDemuxOptions options;
  options.piece = RandomPieces(7, 5000);
  // The first frame's sample is queried for its FourCC and at the end of the test, so it has to
  // outlive the run.
  options.keepSamples = true;
  const TDemuxRun run = Demux(input, options);
  ASSERT_FALSE(run.stuck);
  ASSERT_TRUE(run.frames.count(kVideo));
  const std::vector<TOutFrame>& frames = run.frames.at(kVideo);

  const CommandResult copy = RunCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:v -c copy -f m4v -");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const Bytes extracted(copy.out.begin(), copy.out.end());
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not the whole stream.
  EXPECT_TRUE(run.Joined(kVideo) == extracted) << "joined " << run.Joined(kVideo).size() << " bytes, ffmpeg "
                                              << extracted.size();
  EXPECT_EQ(static_cast<int>(frames.size()), ProbeFrameCount(path));
  // The VOP types are those of the stream.
  const std::vector<TM4vSample> split = SplitM4v(extracted);
  ASSERT_EQ(split.size(), frames.size());
  // The VOP header counts coding types from 0 (I 0, P 1, B 2), the demultiplexer from 1, so an
  // I-VOP is 0 in the split and 1 in the frame.
  for (size_t k = 0; k < split.size(); ++k) EXPECT_EQ(frames[k].type, split[k].codingType + 1) << k;

  if (src.sector > 0) {
    const TPsWalk walk = WalkMuxOutput(input, src.sector);
    ASSERT_EQ(walk.error, "");
    ASSERT_TRUE(walk.es.count(0xE0));
    // Whatever the walker collected beyond the joined frames is taken to lie before the first
    // frame, and shifts every frame start by that much.
    ExpectStampsOnTheirFrames(walk, frames, walk.es.at(0xE0).size() - run.Joined(kVideo).size());
  }
  ExpectDisplayTimesStepByOnePeriod(frames, src.frameRate);

  // The stream is MPEG-4 video, described from its VOL.
  ComPtr<IQELPSDemuxer> d = MakeDemuxer();
  // The first run returned only its results, so the input goes through a demultiplexer the test
  // holds itself and can ask about the stream afterwards.
  TDemuxOptions once;
  DemuxWith(d.Get(), input, once);
  int32_t type = 0;
  EXPECT_EQ(d->StreamMediaTypeByID(kVideo, &type), S_OK);
  EXPECT_EQ(type, 200);
  ComPtr<IUnknown> setting;
  EXPECT_EQ(d->StreamSettingByID(kVideo, setting.Out()), S_OK);
  ComPtr<IVideoFormatInfo> info = QueryAs<IVideoFormatInfo>(setting);
  ASSERT_TRUE(info);
  int32_t fourcc = 0, width = 0, height = 0;
  double rate = 0;
  info->get_FourCC(&fourcc);
  info->get_Width(&width);
  info->get_Height(&height);
  info->get_FrameRate(&rate);
  EXPECT_EQ(fourcc, kFourCC_MP4V);
  EXPECT_EQ(width, src.width);
  EXPECT_EQ(height, src.height);
  // The NTSC source must report the ratio 30000/1001 itself; a rounded 29.97 would fail here.
  EXPECT_DOUBLE_EQ(rate, src.frameRate);
  ComPtr<ICompressedVideoSample> first = QueryAs<ICompressedVideoSample>(frames.front().sample);
  ASSERT_TRUE(first);
  int32_t sampleFourcc = 0;
  first->get_FourCC(&sampleFourcc);
  EXPECT_EQ(sampleFourcc, kFourCC_MP4V);
  // One frame period in milliseconds, 40 at 25 fps.
  EXPECT_NEAR(frames.front().durationMs, 1000.0 / src.frameRate, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Sources, Mpeg4Demux, ::testing::Range(0, 3),
                         [](const auto& info) { return std::string(kSources[info.param].name); });

// Our own multiplexer's MPEG-4 output (a map before every packet) comes back VOP for VOP with
// the times the multiplexer wrote.
TEST(Mpeg4Demux, OurMultiplexedStreamComesBackWhole) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string es = MakeFixture("m4v_asp_352x288_bf2.m4v",
                                     "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg4 -bf 2 "
                                     "-g 12 -b:v 800k -f m4v {out}");
  ASSERT_FALSE(es.empty());
  const Bytes stream = ReadFileBytes(es);
  const std::vector<TM4vSample> split = SplitM4v(stream);
  // Each preset gets a fresh multiplexer and output buffer, and the trace names the preset in any
  // failure.
  for (int preset : {2, 5}) {
    SCOPED_TRACE(preset);
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->Reset(preset), S_OK);
    // The 1 declares the stream as MPEG-4 video.
    ASSERT_EQ(m->AddStream(kVideo, 1), S_OK);
    Bytes output;
    for (const TM4vSample& s : split) {
      ComPtr<ISampleData> sample = MakeSample(SampleBytes(stream, s));
      ASSERT_EQ(m->SendData(kVideo, sample.Get()), S_OK);
      ASSERT_EQ(Receive(m.Get(), 0, output), S_OK);
    }
    // Flushes what the multiplexer still holds after the last VOP; without it the tail of the
    // stream would not reach the output.
    ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, output), S_OK);
    int32_t sector = 0;
    m->get_SectorSize(&sector);

    const TDemuxRun run = Demux(output, TDemuxOptions{FixedPieces(3000)});
    // Fatal, since the loops below index frames by the split's positions.
    ASSERT_EQ(run.Count(kVideo), split.size());
    const std::vector<TOutFrame>& frames = run.frames.at(kVideo);
    for (size_t k = 0; k < split.size(); ++k) {
      ASSERT_TRUE(frames[k].bytes == SampleBytes(stream, split[k])) << "VOP " << k;
    }
    const TPsWalk walk = WalkMuxOutput(output, static_cast<size_t>(sector));
    ASSERT_EQ(walk.error, "");
    // Nothing precedes the first VOP in what was sent, so frame offsets and the walker's offsets
    // start at the same byte and leading is 0.
    ExpectStampsOnTheirFrames(walk, frames, 0);
    ExpectDisplayTimesStepByOnePeriod(frames, 25.0);
  }
}

}  // namespace
}  // namespace qelps::test
