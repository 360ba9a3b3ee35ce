// The program stream demultiplexer alone on a given file: the first MIB mebibytes (default 100)
// are read into 1 MiB host samples, then DemuxAll feeds them to CQELPSDemuxer and pulls every
// stream's frames after each sample. Meant to run under `valgrind --tool=callgrind
// '--toggle-collect=(anonymous namespace)::DemuxAll(*'` so that only the demultiplexer's work is
// counted (reading the file and making the samples are not); bench/demux_vs_ffmpeg.sh does that.
// The pattern must match DemuxAll alone: a second matching function (the lambdas inside it)
// would toggle the count off while it runs.
//
//   bench_demux_file FILE [MIB=100]

#include <algorithm>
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

struct Totals {
  size_t frames = 0;
  size_t frameBytes = 0;
};

// Kept out of line so a profiler can count this function and its callees alone.
[[gnu::noinline]] bool DemuxAll(const std::vector<ComPtr<ISampleData>>& samples, Totals& totals) {
  ComPtr<IQELPSDemuxer> d;
  if (Failed(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid()))) return false;
  DemuxSamples(d.Get(), samples, [&](uint16_t, const ComPtr<IUnknown>& frame) {
    CountFrameBytes(frame, totals.frameBytes);
    ++totals.frames;
  });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_demux_file FILE [MIB=100]\n");
    return 2;
  }
  const long mib = argc > 2 ? std::atol(argv[2]) : 100;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> data(static_cast<size_t>(std::max(0L, mib)) << 20);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  if (data.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }

  const size_t piece = 1 << 20;
  std::vector<ComPtr<ISampleData>> samples;
  for (size_t at = 0; at < data.size(); at += piece) {
    ComPtr<ISampleData> s;
    const size_t n = std::min(piece, data.size() - at);
    if (Failed(CreateSampleWithBuffer(CLSID_SampleData, static_cast<int32_t>(n), data.data() + at, s))) return 1;
    samples.push_back(std::move(s));
  }

  Totals totals;
  const auto t0 = Clock::now();
  if (!DemuxAll(samples, totals)) return 1;
  const double s = Seconds(t0, Clock::now());
  std::printf("input bytes: %zu\nframes: %zu\nframe bytes: %zu\nseconds: %.3f\n", data.size(), totals.frames,
              totals.frameBytes, s);
  return 0;
}
