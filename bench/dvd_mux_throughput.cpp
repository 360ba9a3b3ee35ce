// DVD multiplexer throughput: DVD-rate MPEG-2 video (8 Mbit/s, made with ffmpeg) cut into
// one sample per picture, multiplexed with AC-3 audio by the DVD multiplexer (preset 4, NAV packs
// complete) and by the program stream multiplexer with the DVD figures but no NAV packs
// (preset 5), beside `ffmpeg -c copy -f dvd` on the same files. The host is the same for both
// presets: the samples are made once before timing, every output byte is read (as a host
// that writes or checks the output does), and each preset runs once untimed first. The runs
// take turns; the medians are printed in MB/s of output, with the cost of the NAV packs as the
// ratio of the two presets, for two input sizes. The DVD multiplexer holds the packs of up to
// 120 s of VOBUs (their forward search offsets): what that costs per title (filling the window,
// handing it out at the end) drops out of the difference between the sizes (of their fastest
// runs), which is printed as the cost per byte; the time of the last call (end of input) too.
//
//   bench_dvd_mux_throughput [megabytes=420] [runs=7] [workdir=/tmp] [only=4|5] [second size=1000, 0: none]

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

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

struct TRun {
  double seconds = 0;     // 0 on failure
  double lastCall = 0;    // the end-of-input call
  uint64_t bytes = 0;
  double pageFaults = 0;  // taken during the run (first touches of fresh memory)
};

double PageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_minflt);
}

// What a host does with the bytes at least once: reads them all (a checksum of 64-bit words).
uint64_t Touch(const uint8_t* p, size_t n) {
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    sum += w;
  }
  for (; i < n; ++i) sum += p[i];
  return sum;
}

// One multiplexing run.
TRun RunOurs(const CLSID& clsid, int32_t preset, const std::vector<TInput>& in, uint64_t& checksum) {
  TRun r;
  ComPtr<IQELPSMuxer> mux;
  if (Failed(QelCreateInstance(clsid, nullptr, IID_IQELPSMuxer, mux.OutVoid())) || !mux) return r;
  mux->Reset(preset);
  mux->AddStream(0xE000, 0);
  mux->AddStream(0xBD80, 0);
  if (ComPtr<IQELDVDMuxer> dvd = QueryAs<IQELDVDMuxer>(mux)) dvd->CellAdd(1, 1);
  auto collect = [&](int32_t mode) {
    ComPtr<IUnknown> out;
    mux->ReceiveData(mode, out.Out());
    if (ComPtr<ISampleData> d = QueryAs<ISampleData>(out)) {
      int32_t n = 0;
      uint8_t* b = nullptr;
      d->get_DataSize(&n);
      d->get_Buffer(&b);
      if (b && n > 0) checksum += Touch(b, static_cast<size_t>(n));
      r.bytes += static_cast<uint64_t>(n);
    }
  };
  const double faults = PageFaults();
  const auto t0 = Clock::now();
  for (const TInput& i : in) {
    mux->SendData(i.id, i.sample.Get());
    collect(0);
  }
  const auto t1 = Clock::now();
  collect(kMuxModeEndOfInput);
  const auto t2 = Clock::now();
  r.pageFaults = PageFaults() - faults;
  r.seconds = Seconds(t0, t2);
  r.lastCall = Seconds(t1, t2);
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string LoadAverage() {
  std::array<double, 3> l{};
  std::ifstream in("/proc/loadavg");
  in >> l[0] >> l[1] >> l[2];
  char b[64];
  std::snprintf(b, sizeof b, "%.2f %.2f %.2f", l[0], l[1], l[2]);
  return b;
}

struct TFigures {
  double megabytes4 = 0, megabytes5 = 0;  // output of one run
  double seconds4 = 0, seconds5 = 0;      // medians
  double fastest4 = 0, fastest5 = 0;      // the least disturbed runs
  double lastCall4 = 0;
  double faults4 = 0, faults5 = 0;        // medians
};

// Makes the input of about `megabytes` MB, runs every preset `runs` times in turn beside ffmpeg
// and prints the medians. Answers false when a peer step fails.
bool Measure(long megabytes, int runs, const std::string& dir, int only, TFigures& fig) {
  const std::string unit = dir + "/bench_dvd_unit.m2v";
  const std::string big = dir + "/bench_dvd_big.m2v";
  const std::string ac3Path = dir + "/bench_dvd.ac3";
  if (!std::ifstream(unit).good() &&
      !Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 60 -c:v mpeg2video -g 15 -bf 2 "
           "-b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -f mpeg2video '" + unit + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the video\n");
    return false;
  }
  const std::vector<uint8_t> video = RepeatToSize(ReadFile(unit), megabytes, big);
  const double seconds = double(SplitPictures(video).size()) * kFrameMs / 1000.0;
  if (!Run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " +
           std::to_string(int(seconds) + 1) + " -c:a ac3 -b:a 192k -f ac3 '" + ac3Path + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the audio\n");
    return false;
  }
  const std::vector<uint8_t> ac3 = ReadFile(ac3Path);
  // The same samples for every run of both presets (the multiplexers only read them).
  const std::vector<TInput> in = MakeInputs(video, ac3);
  std::printf("input: %.1f MB video (%.0f s), %.1f MB AC-3, %zu samples; %d timed runs each, load average %s\n",
              video.size() / 1e6, seconds, ac3.size() / 1e6, in.size(), runs, LoadAverage().c_str());

  uint64_t checksum = 0;
  // Warm-up: the first run of a process pays for the allocator's first growth.
  if (only != 5) RunOurs(CLSID_QELDVDMuxer, kMuxPresetDvd, in, checksum);
  if (only != 4) RunOurs(CLSID_QELPSMuxer, kMuxPresetDvdNoNav, in, checksum);
  std::vector<double> dvd, dvdLast, ps5, peer, faults4, faults5;
  const std::string sizeFile = dir + "/bench_dvd_ffmpeg_size";
  Run("cat '" + big + "' '" + ac3Path + "' > /dev/null");
  for (int r = 0; r < runs; ++r) {
    if (only != 5) {
      const TRun t = RunOurs(CLSID_QELDVDMuxer, kMuxPresetDvd, in, checksum);
      if (t.seconds > 0) {
        dvd.push_back(t.seconds);
        dvdLast.push_back(t.lastCall);
        faults4.push_back(t.pageFaults);
        fig.megabytes4 = t.bytes / 1e6;
      }
    }
    if (only != 4) {
      const TRun t = RunOurs(CLSID_QELPSMuxer, kMuxPresetDvdNoNav, in, checksum);
      if (t.seconds > 0) {
        ps5.push_back(t.seconds);
        faults5.push_back(t.pageFaults);
        fig.megabytes5 = t.bytes / 1e6;
      }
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
  fig.fastest4 = dvd.empty() ? 0 : *std::min_element(dvd.begin(), dvd.end());
  fig.fastest5 = ps5.empty() ? 0 : *std::min_element(ps5.begin(), ps5.end());
  fig.seconds4 = Median(dvd);
  fig.seconds5 = Median(ps5);
  fig.lastCall4 = Median(dvdLast);
  fig.faults4 = Median(faults4);
  fig.faults5 = Median(faults5);
  const double d = fig.seconds4 > 0 ? fig.megabytes4 / fig.seconds4 : 0;
  const double p = fig.seconds5 > 0 ? fig.megabytes5 / fig.seconds5 : 0;
  std::printf("  qelps DVD (preset 4, NAV packs)  : %6.0f MB/s  (%.1f MB in %.3f s, of which %.3f s the end of input)\n", d,
              fig.megabytes4, fig.seconds4, fig.lastCall4);
  std::printf("  qelps preset 5 (no NAV packs)    : %6.0f MB/s  (%.1f MB in %.3f s)\n", p, fig.megabytes5, fig.seconds5);
  std::printf("  ffmpeg -f dvd (NAV packs empty)  : %6.0f MB/s\n", Median(peer));
  std::printf("  page faults per run              : preset 4 %.0f, preset 5 %.0f\n", fig.faults4, fig.faults5);
  if (d > 0 && p > 0) std::printf("  NAV pack cost                    : %5.1f%% of preset 5\n", (1 - d / p) * 100);
  std::printf("  (checksum of all output read: %016llx)\n", static_cast<unsigned long long>(checksum));
  std::remove(big.c_str());
  std::remove(sizeFile.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 420;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const std::string dir = argc > 3 ? argv[3] : "/tmp";
  const int only = argc > 4 ? std::atoi(argv[4]) : 0;  // one preset alone, for profiling
  const long second = argc > 5 ? std::atol(argv[5]) : 1000;
  std::printf("cores: %d\n", static_cast<int>(std::thread::hardware_concurrency()));
  TFigures a, b;
  if (!Measure(megabytes, runs, dir, only, a)) return 1;
  if (second <= 0 || only) return 0;
  if (!Measure(second, runs, dir, only, b)) return 1;
  // Between the two sizes the costs per title drop out: what is left is the cost per byte. A
  // difference of two times suffers twice from a busy machine: the fastest runs are used.
  const double d = (b.megabytes4 - a.megabytes4) / (b.fastest4 - a.fastest4);
  const double p = (b.megabytes5 - a.megabytes5) / (b.fastest5 - a.fastest5);
  if (b.fastest4 > a.fastest4 && b.fastest5 > a.fastest5) {
    std::printf("fastest runs: %ld MB preset 4 %.3f s, preset 5 %.3f s; %ld MB preset 4 %.3f s, preset 5 %.3f s\n",
                megabytes, a.fastest4, a.fastest5, second, b.fastest4, b.fastest5);
    std::printf("per byte (%ld MB minus %ld MB): preset 4 %.0f MB/s, preset 5 %.0f MB/s, NAV pack cost %.1f%%\n", second,
                megabytes, d, p, (1 - d / p) * 100);
    std::printf("per title (the rest): preset 4 %.3f s, preset 5 %.3f s\n", a.fastest4 - a.megabytes4 / d,
                a.fastest5 - a.megabytes5 / p);
  }
  return 0;
}
