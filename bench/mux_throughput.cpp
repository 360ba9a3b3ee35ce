// Multiplexer throughput: a large MPEG-2 video elementary stream (made with ffmpeg) is cut
// into one sample per picture and multiplexed into a program stream (preset 2); the same file
// goes through `ffmpeg -c copy -f vob` in the same run. Prints MB/s of output for both and
// their ratio.
//
//   bench_mux_throughput [megabytes=300] [workdir=/tmp]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"

#include "BenchSupport.h"

namespace {

using namespace qelps;
using namespace qelps::bench;


// Sample boundaries: each picture with the sequence and GOP headers in front of it.
std::vector<size_t> SplitPictures(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts;
  size_t pending = SIZE_MAX;  // start of headers seen since the last picture
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if ((code == 0xB3 || code == 0xB8) && pending == SIZE_MAX) pending = i;
    if (code == 0x00) {
      starts.push_back(pending != SIZE_MAX ? pending : i);
      pending = SIZE_MAX;
    }
    i += 3;
  }
  return starts;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 300;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string unit = dir + "/bench_mux_unit.m2v";
  const std::string big = dir + "/bench_mux_big.m2v";

  // About 100 MB of high-rate video, repeated to the requested size.
  if (!std::ifstream(unit).good() &&
      !Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 20 -c:v mpeg2video -g 15 -bf 2 "
           "-b:v 40M -minrate 40M -maxrate 40M -bufsize 1835k -f mpeg2video '" + unit + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the input\n");
    return 1;
  }
  const std::vector<uint8_t> once = ReadFile(unit);
  if (once.empty()) return 1;
  const std::vector<uint8_t> es = RepeatToSize(once, megabytes, big);
  const std::vector<size_t> starts = SplitPictures(es);
  std::printf("input: %.1f MB, %zu pictures\n", es.size() / 1e6, starts.size());

  // The host's samples are made before the clock starts.
  std::vector<ComPtr<ISampleData>> samples;
  samples.reserve(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : es.size();
    ComPtr<ISampleData> s;
    QelCreateInstance(CLSID_SampleData, s.Out());
    s->Allocate(static_cast<int32_t>(end - starts[i]));
    uint8_t* p = nullptr;
    s->get_Buffer(&p);
    std::memcpy(p, es.data() + starts[i], end - starts[i]);
    samples.push_back(std::move(s));
  }

  ComPtr<IQELPSMuxer> mux;
  if (Failed(QelCreateInstance(CLSID_QELPSMuxer, mux.Out()))) return 1;
  mux->Reset(kMuxPresetMpeg2);
  mux->AddStream(0xE000, 0);
  uint64_t outBytes = 0;
  auto collect = [&](int32_t mode) {
    ComPtr<IUnknown> out;
    mux->ReceiveData(mode, out.Out());
    if (ComPtr<ISampleData> d = QueryAs<ISampleData>(out)) {
      int32_t n = 0;
      d->get_DataSize(&n);
      outBytes += static_cast<uint64_t>(n);
    }
  };
  const auto t0 = Clock::now();
  for (ComPtr<ISampleData>& s : samples) {
    mux->SendData(0xE000, s.Get());
    s.Reset();
    collect(0);
  }
  collect(kMuxModeEndOfInput);
  const double ours = Seconds(t0, Clock::now());
  const double oursRate = outBytes / 1e6 / ours;
  std::printf("qelps  : %.1f MB out in %.3f s = %.0f MB/s\n", outBytes / 1e6, ours, oursRate);

  // ffmpeg on the same file (read from the page cache), output counted through a pipe.
  Run("cat '" + big + "' > /dev/null");
  const std::string sizeFile = dir + "/bench_mux_ffmpeg_size";
  const auto t1 = Clock::now();
  const bool ok = Run("ffmpeg -v error -i '" + big + "' -map 0:v -c copy -f vob - | wc -c > '" + sizeFile + "'");
  const double theirs = Seconds(t1, Clock::now());
  double ffBytes = 0;
  std::ifstream(sizeFile) >> ffBytes;
  if (!ok || ffBytes <= 0) {
    std::fprintf(stderr, "ffmpeg run failed\n");
    return 1;
  }
  const double theirRate = ffBytes / 1e6 / theirs;
  std::printf("ffmpeg : %.1f MB out in %.3f s = %.0f MB/s\n", ffBytes / 1e6, theirs, theirRate);
  std::printf("ratio  : %.2fx\n", oursRate / theirRate);
  std::remove(big.c_str());
  std::remove(sizeFile.c_str());
  return 0;
}
