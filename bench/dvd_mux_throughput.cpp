// DVD multiplexer throughput: DVD-rate MPEG-2 video (8 Mbit/s, made with ffmpeg) cut into
// one sample per picture, multiplexed with AC-3 audio by the DVD multiplexer (preset 4, NAV packs
// complete) and by the program stream multiplexer with the DVD figures but no NAV packs
// (preset 5), beside `ffmpeg -c copy -f dvd` on the same files. Each is run several times in
// turn; the medians are printed in MB/s of output, and the cost of the NAV packs as the ratio
// of the two presets.
//
//   bench_dvd_mux_throughput [megabytes=200] [runs=5] [workdir=/tmp] [only=4|5]

#include <algorithm>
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

constexpr double kFrameMs = 40.0;
constexpr size_t kAc3FrameBytes = 768;  // 192 kbit/s at 48 kHz
constexpr double kAc3FrameMs = 32.0;
constexpr uint8_t kAc3Block[18] = {0x92, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0, 0x5D,
                                   0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};

std::vector<size_t> SplitPictures(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts;
  size_t pending = SIZE_MAX;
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

ComPtr<ISampleData> Sample(const uint8_t* head, size_t headBytes, const uint8_t* p, size_t n, double ms) {
  ComPtr<ISampleData> s;
  QelCreateInstance(CLSID_SampleData, s.Out());
  s->Allocate(static_cast<int32_t>(headBytes + n));
  uint8_t* b = nullptr;
  s->get_Buffer(&b);
  if (headBytes) std::memcpy(b, head, headBytes);
  std::memcpy(b + headBytes, p, n);
  s->put_Time(ms);
  return s;
}

struct TInput {
  uint16_t id;
  ComPtr<ISampleData> sample;
};

// Samples of both streams in the order a host sends them (by time), made before timing.
std::vector<TInput> MakeInputs(const std::vector<uint8_t>& video, const std::vector<uint8_t>& ac3) {
  const std::vector<size_t> starts = SplitPictures(video);
  std::vector<TInput> in;
  size_t a = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    const double t = double(i) * kFrameMs;
    while ((a + 1) * kAc3FrameBytes <= ac3.size() && double(a) * kAc3FrameMs <= t + 200) {
      in.push_back({0xBD80, Sample(kAc3Block, sizeof kAc3Block, &ac3[a * kAc3FrameBytes], kAc3FrameBytes,
                                   double(a) * kAc3FrameMs)});
      ++a;
    }
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : video.size();
    in.push_back({0xE000, Sample(nullptr, 0, &video[starts[i]], end - starts[i], t)});
  }
  return in;
}

// One multiplexing run; answers MB/s of output (0 on failure).
double RunOurs(const CLSID& clsid, int32_t preset, const std::vector<TInput>& in) {
  ComPtr<IQELPSMuxer> mux;
  if (Failed(QelCreateInstance(clsid, nullptr, IID_IQELPSMuxer, mux.OutVoid())) || !mux) return 0;
  mux->Reset(preset);
  mux->AddStream(0xE000, 0);
  mux->AddStream(0xBD80, 0);
  if (ComPtr<IQELDVDMuxer> dvd = QueryAs<IQELDVDMuxer>(mux)) dvd->CellAdd(1, 1);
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
  for (const TInput& i : in) {
    mux->SendData(i.id, i.sample.Get());
    collect(0);
  }
  collect(kMuxModeEndOfInput);
  const double s = Seconds(t0, Clock::now());
  std::printf("  %s: %.1f MB out in %.3f s\n", preset == kMuxPresetDvd ? "preset 4" : "preset 5", outBytes / 1e6, s);
  return outBytes / 1e6 / s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string dir = argc > 3 ? argv[3] : "/tmp";
  const int only = argc > 4 ? std::atoi(argv[4]) : 0;  // one preset alone, for profiling
  const std::string unit = dir + "/bench_dvd_unit.m2v";
  const std::string big = dir + "/bench_dvd_big.m2v";
  const std::string ac3Path = dir + "/bench_dvd.ac3";

  if (!std::ifstream(unit).good() &&
      !Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 60 -c:v mpeg2video -g 15 -bf 2 "
           "-b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -f mpeg2video '" + unit + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the video\n");
    return 1;
  }
  const std::vector<uint8_t> video = RepeatToSize(ReadFile(unit), megabytes, big);
  const double seconds = double(SplitPictures(video).size()) * kFrameMs / 1000.0;
  if (!Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " +
           std::to_string(int(seconds) + 1) + " -c:a ac3 -b:a 192k -f ac3 '" + ac3Path + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the audio\n");
    return 1;
  }
  const std::vector<uint8_t> ac3 = ReadFile(ac3Path);
  std::printf("input: %.1f MB video (%.0f s), %.1f MB AC-3, %d runs each\n", video.size() / 1e6, seconds,
              ac3.size() / 1e6, runs);

  std::vector<double> dvd, ps5, peer;
  const std::string sizeFile = dir + "/bench_dvd_ffmpeg_size";
  Run("cat '" + big + "' '" + ac3Path + "' > /dev/null");
  for (int r = 0; r < runs; ++r) {
    if (only != 5) {
      const std::vector<TInput> in = MakeInputs(video, ac3);
      dvd.push_back(RunOurs(CLSID_QELDVDMuxer, kMuxPresetDvd, in));
    }
    if (only != 4) {
      const std::vector<TInput> in = MakeInputs(video, ac3);
      ps5.push_back(RunOurs(CLSID_QELPSMuxer, kMuxPresetDvdNoNav, in));
    }
    if (only) continue;
    const auto t1 = Clock::now();
    const bool ok = Run("ffmpeg -v error -i '" + big + "' -i '" + ac3Path +
                        "' -map 0:v -map 1:a -c copy -f dvd - | wc -c > '" + sizeFile + "'");
    const double t = Seconds(t1, Clock::now());
    double bytes = 0;
    std::ifstream(sizeFile) >> bytes;
    if (ok && bytes > 0) peer.push_back(bytes / 1e6 / t);
  }
  const double d = Median(dvd), p = Median(ps5), f = Median(peer);
  std::printf("qelps DVD (preset 4, NAV packs)  : %.0f MB/s\n", d);
  std::printf("qelps preset 5 (no NAV packs)    : %.0f MB/s\n", p);
  std::printf("ffmpeg -f dvd (NAV packs empty)  : %.0f MB/s\n", f);
  std::printf("NAV pack cost                    : %.1f%% of preset 5\n", p > 0 ? (1 - d / p) * 100 : 0);
  std::remove(big.c_str());
  std::remove(sizeFile.c_str());
  return 0;
}
