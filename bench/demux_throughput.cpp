// Program stream demultiplexer throughput: a large DVD-style VOB (made with ffmpeg: MPEG-2
// video, AC-3 audio, navigation packs) is fed in 1 MB samples to CQELPSDemuxer and every
// stream is drained after each sample; the same file goes through
// `ffmpeg -i IN -map 0 -c copy -f null -` in the same run. Prints MB/s of input for both and
// their ratio.
//
//   bench_demux_throughput [megabytes=300] [workdir=/tmp]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"

#include "DemuxFeed.h"
#include "BenchSupport.h"

namespace {

using namespace qelps;
using namespace qelps::bench;



}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 300;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string unit = dir + "/bench_demux_unit.vob";
  const std::string big = dir + "/bench_demux_big.vob";

  // About 25 MB of DVD-rate video with sound, repeated to the requested size (packs are
  // self-contained, so the copies simply follow each other).
  if (!std::ifstream(unit).good() &&
      !Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
           "-t 25 -c:v mpeg2video -g 15 -bf 2 -b:v 8M -maxrate 9M -bufsize 1835k -c:a ac3 -b:a 192k -f dvd '" + unit + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the input\n");
    return 1;
  }
  const std::vector<uint8_t> once = ReadFile(unit);
  if (once.empty()) return 1;
  const std::vector<uint8_t> ps = RepeatToSize(once, megabytes, big);
  std::printf("input: %.1f MB\n", ps.size() / 1e6);

  // The host's samples are made before the clock starts.
  const size_t piece = 1 << 20;
  std::vector<ComPtr<ISampleData>> samples;
  for (size_t at = 0; at < ps.size(); at += piece) {
    ComPtr<ISampleData> s;
    const size_t n = std::min(piece, ps.size() - at);
    if (Failed(CreateSampleWithBuffer(CLSID_SampleData, static_cast<int32_t>(n), ps.data() + at, s))) return 1;
    samples.push_back(std::move(s));
  }

  // One pass with every stream's frames pulled, and one with the streams switched off, which
  // measures pack parsing and packet cutting alone.
  size_t frames = 0, frameBytes = 0;
  const auto pass = [&](bool framesOn) -> double {
    ComPtr<IQELPSDemuxer> d;
    if (Failed(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid()))) return 0;
    if (!framesOn)
      for (uint16_t id : {0xE000, 0xBD80, 0xBF00, 0xBF01}) d->put_StreamEnabled(id, 0);
    const auto t0 = Clock::now();
    DemuxSamples(d.Get(), samples, [&](uint16_t, const ComPtr<IUnknown>& frame) {
      CountFrameBytes(frame, frameBytes);
      ++frames;
    });
    return Seconds(t0, Clock::now());
  };
  // Best of two runs each: the first run also pays for the heap growing.
  const double parseOnly = std::min(pass(false), pass(false));
  const double withFrames = std::min(pass(true), pass(true));
  frames /= 2;
  frameBytes /= 2;
  const double ours = ps.size() / 1e6 / withFrames;
  std::printf("CQELPSDemuxer:  %8.1f MB/s  (%zu frames, %.1f MB of frames, %.3f s)\n", ours, frames, frameBytes / 1e6,
              withFrames);
  std::printf("  packs only:   %8.1f MB/s  (streams switched off, %.3f s)\n", ps.size() / 1e6 / parseOnly, parseOnly);

  const auto t2 = Clock::now();
  if (!Run("ffmpeg -v fatal -nostdin -i '" + big + "' -map 0 -c copy -f null - ")) {
    std::fprintf(stderr, "ffmpeg failed\n");
    return 1;
  }
  const auto t3 = Clock::now();
  const double peer = ps.size() / 1e6 / Seconds(t2, t3);
  std::printf("ffmpeg -c copy: %8.1f MB/s  (%.3f s)\n", peer, Seconds(t2, t3));
  std::printf("ratio:          %8.2f x  (packs only: %.2f x)\n", ours / peer, ps.size() / 1e6 / parseOnly / peer);
  std::remove(big.c_str());
  return 0;
}
