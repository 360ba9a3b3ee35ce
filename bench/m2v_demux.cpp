// Throughput of the raw video demultiplexer: an MPEG-2 video elementary stream (synthetic
// headers, slice bytes without start codes) pushed in 64 KiB samples and pulled frame by
// frame through the component interface. Prints MB/s of input and frames/s; with ffmpeg on
// PATH also ffmpeg's stream copy of the same bytes and the ratio.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

namespace {

using namespace qelps;

void Put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) { out.insert(out.end(), bytes); }

// 720x576 25 fps MPEG-2, GOP of 15 (I B B P ...), about 8 Mbit/s.
std::vector<uint8_t> MakeStream(std::size_t targetBytes) {
  std::mt19937 rng(7);
  std::vector<uint8_t> s;
  // The loop stops only after the picture that crosses the target. The largest one is about 120
  // kB, so the slack avoids a reallocation at the end.
  s.reserve(targetBytes + 200000);
  for (int index = 0; s.size() < targetBytes; ++index) {
    const int inGroup = index % 15;
    if (inGroup == 0) {
      Put(s, {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x0E, 0xA6, 0x38, 0x00});
      Put(s, {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
      Put(s, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00});
    }
    const int type = inGroup == 0 ? 1 : (inGroup % 3 == 0 ? 2 : 3);
    const int tr = inGroup;
    // For index 7 (a B picture) the temporal reference gives 0x01 and 0xC0, and type 3 adds 0x18,
    // making the second byte 0xD8.
    Put(s, {0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(tr >> 2), static_cast<uint8_t>(((tr & 3) << 6) | (type << 3)),
            0xFF, 0xF8});
    Put(s, {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80});
    // One group is about 120000 + 14 * 35000 = 610000 bytes for 0.6 s of video, which is the 8
    // Mbit/s named above.
    const std::size_t pictureBytes = inGroup == 0 ? 120000 : 35000;
    // The slice start code carries the macroblock row, counted from 1: 36 rows of 16 lines make
    // 576.
    for (int slice = 1; slice <= 36; ++slice) {
      Put(s, {0x00, 0x00, 0x01, static_cast<uint8_t>(slice)});
      // Leaving out 0 and 1 keeps start codes from appearing inside a slice.
      for (std::size_t i = 0; i < pictureBytes / 36; ++i) s.push_back(static_cast<uint8_t>(2 + rng() % 254));
    }
  }
  return s;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // The argument counts units of 2^20 bytes while the report divides by 1e6, so 400 prints as
  // about 419 MB.
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400;
  const std::vector<uint8_t> stream = MakeStream(megabytes << 20);
  constexpr std::size_t kPiece = 64 * 1024;

  ComPtr<IQELm2vDemuxer> demuxer;
  if (QelCreateInstance(CLSID_QELm2vDemuxer, demuxer.Out()) != S_OK) return 1;
  std::size_t frames = 0, frameBytes = 0;
  // Takes frames until the demuxer hands back a null pointer, which means it needs more input.
  auto drain = [&] {
    for (;;) {
      IUnknown* out = nullptr;
      demuxer->ReceiveData(0, &out);
      if (!out) return;
      ComPtr<ISampleData> sample = QueryAs<ISampleData>(out);
      // ReceiveData's raw pointer carries a reference that must be given back here, or each frame
      // would leak. The query comes first so that sample already holds its own.
      out->Release();
      int32_t size = 0;
      sample->get_DataSize(&size);
      frameBytes += static_cast<std::size_t>(size);
      ++frames;
    }
  };
  // Allocating and filling the input samples happens inside the timed loop, so the copy counts
  // towards our time.
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < stream.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, stream.size() - at);
    ComPtr<ISampleData> sample;
    QelCreateInstance(CLSID_SampleData, sample.Out());
    sample->Allocate(static_cast<int32_t>(n));
    uint8_t* buffer = nullptr;
    sample->get_Buffer(&buffer);
    std::memcpy(buffer, stream.data() + at, n);
    demuxer->SendData(sample.Get(), nullptr);
    drain();
  }
  // A null sample marks the end of input. The drain after it collects what was still held back,
  // without which the byte check below could not add up.
  demuxer->SendData(nullptr, nullptr);
  drain();
  const double ours = Seconds(t0);
  const double mb = static_cast<double>(stream.size()) / 1e6;
  std::printf("m2v demux: %zu frames, %.1f MB in %.3f s: %.0f MB/s, %.0f frames/s\n", frames, mb, ours, mb / ours,
              frames / ours);
  // Compares totals only: bytes lost or delivered twice show up here, changed contents would not.
  if (frameBytes != stream.size()) {
    std::printf("frame bytes %zu differ from input %zu\n", frameBytes, stream.size());
    return 1;
  }

  if (std::system("command -v ffmpeg >/dev/null 2>&1") == 0) {
    // The process id keeps simultaneous runs from sharing a file.
    const std::string path = "/tmp/bench_m2v_demux_" + std::to_string(::getpid()) + ".m2v";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(stream.data(), 1, stream.size(), f);
      std::fclose(f);
      // The clock starts after the file is written, so this time covers ffmpeg's start-up, reading
      // and copying.
      const auto t1 = std::chrono::steady_clock::now();
      const std::string command = "ffmpeg -v error -f mpegvideo -i " + path + " -map 0 -c copy -f null - 2>/dev/null";
      const int rc = std::system(command.c_str());
      const double theirs = Seconds(t1);
      std::remove(path.c_str());
      // Both sides handled the same bytes, so the ratio of times is the ratio of speeds. If ffmpeg
      // fails, the line is left out and the exit code stays 0.
      if (rc == 0)
        std::printf("ffmpeg -c copy -f null: %.3f s: %.0f MB/s; ratio %.1fx\n", theirs, mb / theirs, theirs / ours);
    }
  }
  return 0;
}
