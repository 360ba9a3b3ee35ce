// Reader throughput over a large storage held in 4 KiB blocks: bit fields, 32-bit integers,
// and the start-code scan over data without start codes, over pack-like data and over
// picture-like data (a slice start code every kilobyte or so, zero bytes as common as in coded
// pictures), the wide scans beside the byte-at-a-time one. For medians:
//   bench_bitstream --benchmark_filter=Scan --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitstream/CBitStreamFind.h"
#include "bitstream/StartCodeScan.h"
#include "storage/CStreamStorage.h"

namespace {

using qelps::CBitStreamFind;
using qelps::CStreamStorage;
using qelps::RefPtr;

// Measures readers and scanners over 64 MiB of generated bytes. The inputs are function-local
// statics, built on first use before a timed loop starts and then shared by later benchmarks.
// Reader benchmarks create their own reader over a block storage, and the read and find loops
// rewind it in each iteration. The ScanPictures group bypasses the reader and runs on one
// contiguous array. Throughput is based on the full input size per iteration, so the figures can
// be compared with each other.
constexpr size_t kTotal = size_t{64} << 20;
constexpr int32_t kBlock = 4096;

// Random bytes in which no 00 00 01 occurs.
std::vector<uint8_t> NoStartCodes() {
  std::vector<uint8_t> data(kTotal);
  // The fixed seed gives the same bytes in every run, so results stay comparable.
  std::mt19937_64 rng(42);
  for (size_t i = 0; i < data.size(); i += 8) {
    const uint64_t w = rng();
    // One draw fills eight bytes, lowest byte first; the second condition guards a size that is
    // not a multiple of eight.
    for (size_t k = 0; k < 8 && i + k < data.size(); ++k) data[i + k] = static_cast<uint8_t>(w >> (8 * k));
  }
  // Turning the 1 into a 2 breaks the prefix and cannot form a new one, so a single pass is
  // enough.
  for (size_t i = 2; i < data.size(); ++i) {
    if (data[i] == 1 && data[i - 1] == 0 && data[i - 2] == 0) data[i] = 2;
  }
  return data;
}

// Splits the data into 4096-byte blocks, 16384 of them for the full size; a remainder would become
// a shorter last block.
RefPtr<CStreamStorage> Blocks(const std::vector<uint8_t>& data) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  for (size_t at = 0; at < data.size(); at += kBlock) {
    s->Append(data.data() + at, static_cast<int32_t>(std::min<size_t>(kBlock, data.size() - at)));
  }
  return s;
}

// The static reference keeps the storage alive until the program ends, so the raw pointers handed
// to the readers stay valid.
const RefPtr<CStreamStorage>& RandomStorage() {
  static const RefPtr<CStreamStorage> storage = Blocks(NoStartCodes());
  return storage;
}

// A start code every 2048 bytes, as in program stream packs.
const RefPtr<CStreamStorage>& PackStorage() {
  static const RefPtr<CStreamStorage> storage = [] {
    std::vector<uint8_t> data = NoStartCodes();
    // The codes are planted after the random data was cleared of prefixes, so there are exactly
    // 32768 of them. As 2048 divides the block size, no code is split between two blocks.
    for (size_t at = 0; at + 4 <= data.size(); at += 2048) {
      data[at] = 0;
      data[at + 1] = 0;
      data[at + 2] = 1;
      data[at + 3] = 0xBA;
    }
    return Blocks(data);
  }();
  return storage;
}

// Reads fields of one width until the reader returns non-zero. The 536870912 bits are no multiple
// of 13: that width gives 41297762 full fields and leaves 6 bits, which the byte count still
// includes.
void BM_ReadBits(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(RandomStorage().Get());
  uint64_t sum = 0;
  for (auto _ : state) {
    // Without the rewind, every iteration after the first would start at the end and measure
    // nothing.
    r->SetPosition(0, 0);
    uint64_t v = 0;
    while (r->ReadBits(width, v) == 0) sum += v;
  }
  // Makes the sum count as used, so the compiler cannot drop the reads.
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
// A single bit, a width that keeps crossing byte borders, and a full 32-bit word.
BENCHMARK(BM_ReadBits)->Arg(1)->Arg(13)->Arg(32)->Unit(benchmark::kMillisecond);

// An iteration makes 16777216 reads. The block size is a multiple of four, so no integer lies
// across two blocks.
void BM_ReadUInt32(benchmark::State& state) {
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(RandomStorage().Get());
  uint64_t sum = 0;
  for (auto _ : state) {
    r->SetPosition(0, 0);
    uint32_t v = 0;
    while (r->ReadUInt32(v) == 0) sum += v;
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_ReadUInt32)->Unit(benchmark::kMillisecond);

// One call per byte, 67108864 in an iteration, so the cost of the call itself weighs more here
// than in the 32-bit reads.
void BM_ReadByte(benchmark::State& state) {
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(RandomStorage().Get());
  uint64_t sum = 0;
  for (auto _ : state) {
    r->SetPosition(0, 0);
    uint8_t v = 0;
    while (r->ReadByte(v) == 0) sum += v;
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_ReadByte)->Unit(benchmark::kMillisecond);

// With no code to find, one call has to search the whole storage, which makes this the pure
// scanning speed.
void BM_FindStartCodeNone(benchmark::State& state) {
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(RandomStorage().Get());
  for (auto _ : state) {
    r->SetPosition(0, 0);
    uint32_t code = 0;
    benchmark::DoNotOptimize(r->FindStartCode(&code, true));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_FindStartCodeNone)->Unit(benchmark::kMillisecond);

// The loop sets no position between finds, so it relies on each search resuming beyond the code
// just found. It measures the cost of stopping and restarting 32768 times per iteration.
void BM_FindStartCodeEvery2048(benchmark::State& state) {
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(PackStorage().Get());
  int64_t found = 0;
  for (auto _ : state) {
    r->SetPosition(0, 0);
    uint32_t code = 0;
    while (r->FindStartCode(&code, true) == 0) ++found;
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_FindStartCodeEvery2048)->Unit(benchmark::kMillisecond);

void BM_FindStartCodeBackwardNone(benchmark::State& state) {
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(RandomStorage().Get());
  for (auto _ : state) {
    // The backward search starts on the last byte, because from position 0 it would have nothing
    // to cover.
    r->SetPosition(0, static_cast<int64_t>(kTotal) - 1);
    uint32_t code = 0;
    benchmark::DoNotOptimize(r->FindStartCode(&code, false));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_FindStartCodeBackwardNone)->Unit(benchmark::kMillisecond);

// Coded-picture-like bytes: zeros about one byte in 32 (never 00 00 01 by chance), a slice
// start code every 900-1300 bytes and a picture start code every 40 000 or so.
const std::vector<uint8_t>& PictureBytes() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kTotal);
    std::mt19937_64 rng(7);
    for (uint8_t& byte : d) {
      const uint64_t r = rng();
      // The low five bits decide on a zero, one time in 32. Otherwise higher bits give 1 to 255,
      // so this branch adds no further zeros.
      byte = (r & 31) == 0 ? 0 : static_cast<uint8_t>(1 + (r >> 8) % 255);
    }
    // Chance prefixes are removed before the real codes are planted; the other way round, this
    // pass could destroy planted ones.
    for (size_t i = 2; i < d.size(); ++i) {
      if (d[i] == 1 && d[i - 1] == 0 && d[i - 2] == 0) d[i] = 2;
    }
    size_t nextPicture = 0;
    // Steps are 900 to 1299 bytes, and the bound leaves room for a whole code at the end.
    for (size_t at = 0; at + 8 < d.size(); at += 900 + rng() % 400) {
      // The first code at or after the due position becomes a picture, so pictures lie 40000 to
      // 41299 bytes apart, the first at offset 0.
      const bool picture = at >= nextPicture;
      if (picture) nextPicture = at + 40000;
      d[at] = 0;
      d[at + 1] = 0;
      d[at + 2] = 1;
      // The remainder is 0 to 174, so slice codes cover 0x01 to 0xAF and never equal the picture
      // code 0x00.
      d[at + 3] = picture ? 0x00 : static_cast<uint8_t>(1 + rng() % 0xAF);
    }
    return d;
  }();
  return data;
}

// None of these values lies in the slice range 0x01 to 0xAF, so in the generated data only the
// picture codes match.
constexpr qelps::TStartCodeSet kFrameCodes = {0x00, 0xB3, 0xB5, 0xB8};

// Finds every picture start code in the picture-like bytes, passing over the slices.
template <class Scan>
void ScanPictures(benchmark::State& state, Scan scan) {
  const std::vector<uint8_t>& d = PictureBytes();
  // The last position where a four-byte code still fits; it is itself a valid place for a match.
  const uint8_t* last = d.data() + d.size() - 4;
  int64_t found = 0;
  for (auto _ : state) {
    for (const uint8_t* p = d.data(); p <= last;) {
      const uint8_t* s = scan(p, last, &kFrameCodes);
      if (!s) break;
      ++found;
      // Continues behind the four-byte code. After a match at `last` this is the end of the array,
      // and the loop stops.
      p = s + 4;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

// The byte-at-a-time scan, as the baseline for the wide ones on the same bytes and code set.
void BM_ScanPicturesPlain(benchmark::State& state) {
  ScanPictures(state, [](const uint8_t* p, const uint8_t* last, const qelps::TStartCodeSet* set) {
    return qelps::ScanStartCodePlain(p, last, set);
  });
}
BENCHMARK(BM_ScanPicturesPlain)->Unit(benchmark::kMillisecond);

void BM_ScanPicturesInline(benchmark::State& state) {
  ScanPictures(state, [](const uint8_t* p, const uint8_t* last, const qelps::TStartCodeSet* set) {
    return qelps::ScanStartCode(p, last, set);
  });
}
BENCHMARK(BM_ScanPicturesInline)->Unit(benchmark::kMillisecond);

#if defined(QELPS_START_CODE_SCAN_AVX2)
void BM_ScanPicturesAvx2(benchmark::State& state) {
  // The macro only tells that the AVX2 scan was compiled in. The processor is asked at run time,
  // since running these instructions without support would crash the program.
  if (!qelps::StartCodeScanAvx2Available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  ScanPictures(state, [](const uint8_t* p, const uint8_t* last, const qelps::TStartCodeSet* set) {
    return qelps::ScanStartCodeAvx2(p, last, set);
  });
}
BENCHMARK(BM_ScanPicturesAvx2)->Unit(benchmark::kMillisecond);
#endif

// The framer's search: the picture-like bytes in blocks of one packet's payload.
void BM_FindStartCodeInPictures(benchmark::State& state) {
  static const RefPtr<CStreamStorage> storage = [] {
    RefPtr<CStreamStorage> s = CStreamStorage::Create();
    const std::vector<uint8_t>& d = PictureBytes();
    // Blocks of 2025 bytes bear no relation to the code positions, so a code may lie across two
    // blocks, which the contiguous scans above never meet. The full size gives 33141 blocks, the
    // last of 364 bytes.
    for (size_t at = 0; at < d.size(); at += 2025) {
      s->Append(d.data() + at, static_cast<int32_t>(std::min<size_t>(2025, d.size() - at)));
    }
    return s;
  }();
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(storage.Get());
  int64_t found = 0;
  for (auto _ : state) {
    r->SetPosition(0, 0);
    uint32_t code = 0;
    while (r->FindStartCodeIn(kFrameCodes, &code) == 0) ++found;
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_FindStartCodeInPictures)->Unit(benchmark::kMillisecond);

void BM_ComputeCrc32(benchmark::State& state) {
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(RandomStorage().Get());
  uint32_t crc = 0;
  for (auto _ : state) {
    // Covers the whole storage in one call; 67108864 fits the 32-bit length.
    benchmark::DoNotOptimize(r->ComputeCrc32(static_cast<int32_t>(kTotal), 0, crc));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}
BENCHMARK(BM_ComputeCrc32)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
#else
#include <cstdio>
// Keeps the program buildable without the library; the non-zero exit status tells a calling script
// that nothing was measured.
int main() {
  std::puts("bench_bitstream needs the Google Benchmark library");
  return 1;
}
#endif
