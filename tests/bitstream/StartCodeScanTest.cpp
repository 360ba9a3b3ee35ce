#include "bitstream/StartCodeScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ReaderFixture.h"
#include "bitstream/CBitStreamFind.h"

namespace qelps::test {
namespace {

// Bytes rich in 00 and 01 (runs of zeros, overlapping and near-miss prefixes) with some
// random ones between.
std::vector<uint8_t> ZeroRich(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) {
    const uint32_t pick = rng() % 10;
    byte = pick < 3 ? 0 : pick < 5 ? 1 : static_cast<uint8_t>(rng());
  }
  return data;
}

// Every prefix the scan finds from `from`, going on one byte after each.
template <typename Scan>
std::vector<size_t> AllPrefixes(const std::vector<uint8_t>& data, size_t from, Scan scan) {
  std::vector<size_t> found;
  const uint8_t* last = data.data() + data.size() - 3;
  for (const uint8_t* p = data.data() + from; p <= last;) {
    const uint8_t* hit = scan(p, last);
    if (!hit) break;
    found.push_back(static_cast<size_t>(hit - data.data()));
    p = hit + 1;
  }
  return found;
}

using TScan = const uint8_t* (*)(const uint8_t*, const uint8_t*);

// The wide scans this processor can run: the inline one always, the 32-byte one with AVX2.
std::vector<std::pair<std::string, TScan>> WideScans() {
  std::vector<std::pair<std::string, TScan>> scans = {{"inline", [](const uint8_t* p, const uint8_t* last) {
                                                         return FindStartCodePrefix(p, last);
                                                       }}};
#if defined(QELPS_START_CODE_SCAN_AVX2)
  if (StartCodeScanAvx2Available()) scans.emplace_back("avx2", &FindStartCodePrefixAvx2);
#endif
  return scans;
}

TEST(StartCodeScan, WideScanFindsWhatThePlainScanFinds) {
  for (const auto& [name, wide] : WideScans()) {
    SCOPED_TRACE(name);
    // One prefix planted at every position in bytes without zeros, searched from every start
    // before it: the prefix lies at each place relative to the 128-byte blocks of the wide
    // scan, and cut by them.
    std::mt19937 rng(5);
    std::vector<uint8_t> clean(330);
    for (uint8_t& byte : clean) byte = static_cast<uint8_t>(2 + rng() % 254);
    for (size_t at = 0; at + 3 <= clean.size(); ++at) {
      std::vector<uint8_t> data = clean;
      data[at] = 0;
      data[at + 1] = 0;
      data[at + 2] = 1;
      const uint8_t* last = data.data() + data.size() - 3;
      for (size_t from = 0; from <= at + 1; ++from) {
        const uint8_t* want = from <= at ? data.data() + at : nullptr;
        ASSERT_EQ(FindStartCodePrefixPlain(data.data() + from, last), want) << "at " << at << " from " << from;
        ASSERT_EQ(wide(data.data() + from, last), want) << "at " << at << " from " << from;
      }
    }
    // Zero-rich bytes, every start within the first blocks.
    for (int round = 0; round < 20; ++round) {
      const std::vector<uint8_t> data = ZeroRich(rng, 100 + rng() % 500);
      for (size_t from = 0; from < 130; ++from) {
        ASSERT_EQ(AllPrefixes(data, from, wide), AllPrefixes(data, from, FindStartCodePrefixPlain))
            << "round " << round << " from " << from;
      }
    }
  }
}

// Start codes (position, identifier) as repeated searches find them: forward, each search
// going on after the identifier; backward, every one from the end down.
std::vector<std::pair<int64_t, uint32_t>> Expected(const std::vector<uint8_t>& data, bool forward) {
  std::vector<std::pair<int64_t, uint32_t>> out;
  for (size_t p = 0; p + 4 <= data.size();) {
    if (data[p] == 0 && data[p + 1] == 0 && data[p + 2] == 1) {
      out.emplace_back(static_cast<int64_t>(p), data[p + 3]);
      p += forward ? 4 : 1;
    } else {
      ++p;
    }
  }
  if (!forward) std::reverse(out.begin(), out.end());
  return out;
}

TEST(StartCodeScan, ReaderFindsEveryPlantedStartCodeWhereverTheBlocksAreCut) {
  // Random bytes with start codes planted at random places (some overlapping), held in two
  // blocks cut at every position, searched through in both directions.
  std::mt19937 rng(9);
  for (int round = 0; round < 4; ++round) {
    std::vector<uint8_t> data(300);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng());
    for (int k = 0; k < 12; ++k) {
      const size_t at = rng() % (data.size() - 3);
      data[at] = 0;
      data[at + 1] = 0;
      data[at + 2] = 1;
    }
    const auto forward = Expected(data, true);
    const auto backward = Expected(data, false);
    for (size_t cut = 1; cut < data.size(); ++cut) {
      const std::string where = "round " + std::to_string(round) + " cut " + std::to_string(cut);
      RefPtr<CBitStreamFind> r = CBitStreamFind::Create(SplitStorage(data, {cut}).Get());
      std::vector<std::pair<int64_t, uint32_t>> got;
      uint32_t code = 0;
      while (r->FindStartCode(&code, true) == 0) got.emplace_back(r->GetBytePosition() - 4, code);
      ASSERT_EQ(got, forward) << where;
      got.clear();
      ASSERT_EQ(r->SetPosition(0, static_cast<int64_t>(data.size()) - 1), 0);
      while (r->FindStartCode(&code, false) == 0) {
        const int64_t at = r->GetBytePosition() - 4;
        got.emplace_back(at, code);
        if (at == 0 || r->SetPosition(0, at - 1) != 0) break;
      }
      ASSERT_EQ(got, backward) << where;
    }
  }
}

}  // namespace
}  // namespace qelps::test
