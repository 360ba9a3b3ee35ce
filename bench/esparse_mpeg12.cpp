// Throughput of the multiplexer's MPEG-1/2 video parser: feeds synthetic one-picture samples
// (sequence and GOP headers every 15 pictures, slice data without start codes) and cuts them
// into units, printing MB/s and samples/s.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "esparse/CMPEG12Parser.h"
#include "esparse/IParserHost.h"

namespace {

using namespace qelps;

// Answers the parser's calls with fixed settings. The time base is returned by reference, so the
// host has to outlive the parser; main declares it first for that reason.
class BenchHost : public IParserHost {
 public:
  TParserSettings ParserSettings() const override {
    TParserSettings s;
    s.videoDelay = 360;
    return s;
  }
  TTimeBase& SharedTimeBase() override { return base; }
  void ApplyDefaultPstd(EPstdDefault) override {}
  TTimeBase base;
};

void Put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes);
}

std::vector<uint8_t> MakeSample(int index, size_t sliceBytes, std::mt19937& rng) {
  std::vector<uint8_t> s;
  const int inGroup = index % 15;
  if (inGroup == 0) {
    // 720x576, 4:3, 25 fps, 6 Mbit/s; sequence extension; GOP.
    Put(s, {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0x0E, 0xA6, 0x38, 0x00});
    Put(s, {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    Put(s, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00});
  }
  // Picture coding type: 1 is I, 2 is P, 3 is B. Within a group, index 0 gives I, 3, 6, 9 and 12
  // give P, the rest B.
  const int type = inGroup == 0 ? 1 : (inGroup % 3 == 0 ? 2 : 3);
  const int tr = inGroup;
  // The 10-bit temporal reference straddles two bytes: for index 6 (a P picture) they are 0x01 and
  // 0x80 | 0x10 = 0x90.
  Put(s, {0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(tr >> 2),
          static_cast<uint8_t>(((tr & 3) << 6) | (type << 3)), 0xFF, 0xF8});
  Put(s, {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80});
  Put(s, {0x00, 0x00, 0x01, 0x01});
  // Values run from 2 to 255, so the filler can never form the 00 00 01 prefix and split a
  // picture.
  for (size_t i = 0; i < sliceBytes; ++i) s.push_back(static_cast<uint8_t>(2 + rng() % 254));
  return s;
}

}  // namespace

int main() {
  // A fixed seed makes the input identical from run to run.
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> samples;
  size_t total = 0;
  for (int i = 0; i < 150; ++i) {
    samples.push_back(MakeSample(i, i % 15 == 0 ? 60000 : 20000, rng));
    total += samples.back().size();
  }
  const int rounds = 40;
  BenchHost host;
  CMPEG12Parser parser(host);
  size_t units = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& s : samples) {
      // Units are pulled until none is left before the next sample goes in.
      parser.Feed(s.data(), static_cast<int32_t>(s.size()), -1, -1);
      while (auto unit = parser.NextFrame()) ++units;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double bytes = static_cast<double>(total) * rounds;
  std::printf("mpeg12 parser: %zu units, %.1f MB in %.3f s: %.0f MB/s, %.0f samples/s\n", units,
              bytes / 1e6, seconds, bytes / 1e6 / seconds, units / seconds);
  // Exactly one unit per sample is expected, 150 * 40 = 6000; any other count fails the run.
  return units == samples.size() * rounds ? 0 : 1;
}
