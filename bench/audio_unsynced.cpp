// Audio that loses sync for good: for each audio kind (MPEG audio, AC-3, DTS, LPCM) a program
// stream of 2048-byte packs carries half a second of real frames (made by ffmpeg) and then
// the requested number of MB of payload without a single sync word; a second file carries
// only such payload, so the format is never learnt. The demultiplexer is fed pieces of the
// file (64 KiB by default) and read after each; ffmpeg copies the same file's audio in the
// same run. Prints, per kind and file, the median time of the runs and the highest live heap
// of this program while demultiplexing (its own operator new, so that nothing outside the
// library counts).
//
//   bench_audio_unsynced [megabytes=300] [runs=3] [workdir=/tmp] [piece KiB=64]

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"

#include "BenchSupport.h"

// --- live heap of the program ---------------------------------------------------------------

namespace {

std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void* Take(std::size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) {
    const int64_t now = gLive.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                        int64_t(malloc_usable_size(p));
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void Give(void* p) noexcept {
  if (!p) return;
  gLive.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

void* TakeOrThrow(std::size_t size) {
  void* p = Take(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return TakeOrThrow(n); }
void* operator new[](std::size_t n) { return TakeOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }

namespace {

using namespace qelps;
using namespace qelps::bench;

constexpr size_t kSector = 2048;
constexpr size_t kPackHeader = 14;

struct TKind {
  const char* name;
  uint8_t streamId;
  int subStream;           // -1: none
  size_t subHeader;        // bytes of the private stream 1 sub-stream header
  const char* ffmpegArgs;  // makes the lead; empty: LPCM made here
  const char* extension;
};

const TKind kKinds[] = {
    {"MPEG audio", 0xC0, -1, 0, "-ac 2 -c:a mp2 -b:a 192k -f mp2", "mp2"},
    {"AC-3", 0xBD, 0x80, 4, "-ac 2 -c:a ac3 -b:a 192k -f ac3", "ac3"},
    {"DTS", 0xBD, 0x88, 4, "-ac 2 -c:a dca -strict -2 -b:a 768k -f dts", "dts"},
    {"LPCM", 0xBD, 0xA0, 7, "", "pcm"},
};

// A pack header with SCR 0 and a mux rate of 10.08 Mbit/s.
void PutPackHeader(std::vector<uint8_t>& b) {
  const uint8_t pack[kPackHeader] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  b.insert(b.end(), pack, pack + kPackHeader);
}

// PTS 90000 in the 5 bytes of a PES header ('0010', 3 + 15 + 15 bits with markers).
constexpr uint64_t kLeadPts = 90000;
constexpr uint8_t kPtsBytes[5] = {uint8_t(0x21 | ((kLeadPts >> 29) & 0x0E)), uint8_t(kLeadPts >> 22),
                                  uint8_t(((kLeadPts >> 14) & 0xFE) | 1), uint8_t(kLeadPts >> 7),
                                  uint8_t(((kLeadPts << 1) & 0xFE) | 1)};

// One 2048-byte pack holding as much of `payload` from `at` on as fits; the first one stamped.
size_t PutPack(std::vector<uint8_t>& b, const TKind& k, const std::vector<uint8_t>& payload, size_t at, bool stamp,
               bool unitStarts) {
  PutPackHeader(b);
  const size_t pesHeader = 3 + (stamp ? 5 : 0);
  const size_t room = kSector - kPackHeader - 6 - pesHeader - k.subHeader;
  const size_t n = std::min(room, payload.size() - at);
  const size_t length = pesHeader + k.subHeader + n;
  b.insert(b.end(), {0, 0, 1, k.streamId, uint8_t(length >> 8), uint8_t(length)});
  b.insert(b.end(), {0x81, uint8_t(stamp ? 0x80 : 0), uint8_t(stamp ? 5 : 0)});
  if (stamp) b.insert(b.end(), kPtsBytes, kPtsBytes + sizeof kPtsBytes);
  if (k.subStream >= 0) {
    b.push_back(uint8_t(k.subStream));
    b.push_back(unitStarts ? 1 : 0);        // frames beginning in the packet
    b.insert(b.end(), {0, uint8_t(unitStarts ? 1 : 0)});  // first access unit pointer
    if (k.subHeader == 7) b.insert(b.end(), {0x00, 0x01, 0x80});  // 16-bit, 48 kHz, stereo
  }
  b.insert(b.end(), payload.begin() + long(at), payload.begin() + long(at + n));
  // A short last packet of the lead is followed by padding to the sector.
  if (size_t used = kPackHeader + 6 + length; used < kSector) {
    const size_t pad = kSector - used - 6;
    b.insert(b.end(), {0, 0, 1, 0xBE, uint8_t(pad >> 8), uint8_t(pad)});
    b.insert(b.end(), pad, 0xFF);
  }
  return n;
}

// Payload without any byte that begins a sync word of these kinds (FF, 0B, 7F) or a start
// code (00).
std::vector<uint8_t> Unsynced(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (uint8_t& b : v) {
    do {
      x = x * 1103515245u + 12345u;
      b = uint8_t(x >> 23);
    } while (b == 0x00 || b == 0xFF || b == 0x0B || b == 0x7F);
  }
  return v;
}

bool WriteStream(const std::string& path, const TKind& k, const std::vector<uint8_t>& lead, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint8_t> b;
  for (size_t at = 0; at < lead.size();) at += PutPack(b, k, lead, at, at == 0, true);
  const std::vector<uint8_t> junk = Unsynced(1 << 20);
  const size_t total = size_t(megabytes) * 1000000;
  size_t written = 0;
  while (written < total) {
    for (size_t at = 0; at + kSector < junk.size() && written < total;) {
      const size_t n = PutPack(b, k, junk, at, false, false);
      at += n;
      written += n;
    }
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    b.clear();
  }
  b.insert(b.end(), {0, 0, 1, 0xB9});
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return bool(out);
}

struct TRun {
  double seconds = 0;
  int64_t peak = 0;  // bytes above the live heap before the demultiplexer was made
  long frames = 0;
};

TRun DemuxFile(const std::string& path, uint16_t id, size_t pieceBytes) {
  TRun run;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> piece(pieceBytes);
  const int64_t base = gLive.load();
  gPeak.store(base);
  const Clock::time_point t0 = Clock::now();
  {
    ComPtr<IQELPSDemuxer> d;
    if (Failed(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid())) || !d) return run;
    const auto drain = [&] {
      for (;;) {
        ComPtr<IUnknown> out;
        d->ReceiveData(id, out.Out());
        if (!out) return;
        ++run.frames;
      }
    };
    while (in) {
      in.read(reinterpret_cast<char*>(piece.data()), std::streamsize(piece.size()));
      const std::streamsize n = in.gcount();
      if (n <= 0) break;
      ComPtr<ISampleData> sample;
      if (Failed(CreateSampleWithBuffer(CLSID_SampleData, int32_t(n), piece.data(), sample))) return run;
      int32_t created = 0;
      d->SendData(sample.Get(), &created);
      sample = nullptr;
      drain();
    }
    int32_t created = 0;
    d->SendData(nullptr, &created);
    drain();
  }
  run.seconds = Seconds(t0, Clock::now());
  run.peak = gPeak.load() - base;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 300;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string dir = argc > 3 ? argv[3] : "/tmp";
  const size_t piece = size_t(argc > 4 ? std::max(1L, std::atol(argv[4])) : 64) * 1024;
  std::printf("%ld MB of payload without sync per kind, %d runs, %zu KiB pieces, read after each\n", megabytes, runs,
              piece / 1024);
  std::printf("%-11s %-16s %10s %12s %8s %12s\n", "kind", "file", "ours s", "peak heap MB", "frames", "ffmpeg s");
  for (const TKind& k : kKinds) {
    const std::string leadPath = dir + "/bench_unsynced_lead." + k.extension;
    std::vector<uint8_t> lead;
    if (*k.ffmpegArgs) {
      if (!std::ifstream(leadPath).good() &&
          !Run(std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.5 ") +
               k.ffmpegArgs + " '" + leadPath + "'")) {
        std::fprintf(stderr, "ffmpeg could not make the %s lead\n", k.name);
        return 1;
      }
      lead = ReadFile(leadPath);
    } else {
      lead.assign(96000, 0x12);  // half a second of 16-bit stereo at 48 kHz
    }
    if (lead.empty()) return 1;
    const uint16_t id = uint16_t(k.streamId << 8 | (k.subStream >= 0 ? k.subStream : 0));
    for (const bool withLead : {true, false}) {
      const std::string path = dir + "/bench_unsynced_" + k.extension + (withLead ? "_lead" : "_bare") + ".mpg";
      if (!WriteStream(path, k, withLead ? lead : std::vector<uint8_t>{}, megabytes)) return 1;
      std::vector<double> ours, peer, peaks;
      long frames = 0;
      for (int r = 0; r < runs; ++r) {
        const TRun run = DemuxFile(path, id, piece);
        ours.push_back(run.seconds);
        peaks.push_back(double(run.peak));
        frames = run.frames;
        const Clock::time_point t0 = Clock::now();
        Run("ffmpeg -v quiet -nostdin -i '" + path + "' -map 0:a -c copy -f null - > /dev/null 2>&1");
        peer.push_back(Seconds(t0, Clock::now()));
      }
      std::printf("%-11s %-16s %10.2f %12.1f %8ld %12.2f\n", k.name, withLead ? "lead, then none" : "none at all",
                  Median(ours), Median(peaks) / 1e6, frames, Median(peer));
      std::fflush(stdout);
      std::remove(path.c_str());
    }
  }
  return 0;
}
