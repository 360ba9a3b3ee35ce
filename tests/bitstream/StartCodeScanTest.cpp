#include "bitstream/StartCodeScan.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ReaderFixture.h"
#include "bitstream/CBitStreamFind.h"

namespace qelps::test {
namespace {

using TScan = const uint8_t* (*)(const uint8_t*, const uint8_t*, const TStartCodeSet*, const uint8_t**);

// The wide scans this processor can run: the inline one always, the 32-byte one with AVX2.
std::vector<std::pair<std::string, TScan>> WideScans() {
  std::vector<std::pair<std::string, TScan>> scans = {
      {"inline", [](const uint8_t* p, const uint8_t* last, const TStartCodeSet* wanted, const uint8_t** passed) {
         return ScanStartCode(p, last, wanted, passed);
       }}};
#if defined(QELPS_START_CODE_SCAN_AVX2)
  if (StartCodeScanAvx2Available()) scans.emplace_back("avx2", &ScanStartCodeAvx2);
#endif
  return scans;
}

// What a scan answers from `from`, then again after each start code it finds (as the reader
// goes on after the identifier): (offset found or -1, offset of `passed` or -1) per call.
std::vector<std::pair<int64_t, int64_t>> Chain(TScan scan, const std::vector<uint8_t>& data, size_t from,
                                               const uint8_t* last, const TStartCodeSet* wanted) {
  std::vector<std::pair<int64_t, int64_t>> out;
  const uint8_t* base = data.data();
  for (const uint8_t* p = base + from; p <= last + 1;) {
    const uint8_t* passed = nullptr;
    const uint8_t* hit = scan(p, last, wanted, &passed);
    out.emplace_back(hit ? hit - base : -1, passed ? passed - base : -1);
    if (!hit) break;
    p = hit + 4;
  }
  return out;
}

// Compares every wide scan with the plain one over data from `from` to `last`, for the
// searches without and with the given identifier set.
void ExpectSameAsPlain(const std::vector<uint8_t>& data, size_t from, const uint8_t* last, const TStartCodeSet* wanted,
                       const std::string& where) {
  const auto want = Chain(&ScanStartCodePlain, data, from, last, wanted);
  for (const auto& [name, wide] : WideScans()) {
    ASSERT_EQ(Chain(wide, data, from, last, wanted), want) << name << " " << where;
  }
}

// Bytes rich in 00 and 01 (runs of zeros, overlapping and near-miss prefixes, identifiers
// 00 and 01 that begin the next prefix) with some random ones between.
std::vector<uint8_t> ZeroRich(std::mt19937& rng, size_t size) {
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) {
    const uint32_t pick = rng() % 10;
    byte = pick < 3 ? 0 : pick < 5 ? 1 : pick == 5 ? 0xB3 : static_cast<uint8_t>(rng());
  }
  return data;
}

TEST(StartCodeScan, PlantedStartCodeAtEveryPlace) {
  // One start code in bytes without zeros, at every place relative to the blocks of the wide
  // scans (and their overlapping last block), searched from the starts of a few blocks and
  // the few places before it, with `last` just before it, on it and at the end of the data.
  std::mt19937 rng(5);
  std::vector<uint8_t> clean(700);
  for (uint8_t& byte : clean) byte = static_cast<uint8_t>(2 + rng() % 254);
  const TStartCodeSet other = {0xB3};
  const TStartCodeSet same = {0xB5};
  for (size_t at = 0; at + 4 <= clean.size(); ++at) {
    std::vector<uint8_t> data = clean;
    data[at] = 0;
    data[at + 1] = 0;
    data[at + 2] = 1;
    data[at + 3] = 0xB5;
    for (const size_t lastAt : {data.size() - 4, at, at - 1}) {
      if (lastAt > data.size()) continue;
      const uint8_t* last = data.data() + lastAt;
      for (size_t from = 0; from <= at + 1; from = from + 1 == 70 && at > 74 ? at - 4 : from + 1) {
        const std::string where = "at " + std::to_string(at) + " from " + std::to_string(from) + " last " +
                                  std::to_string(lastAt);
        // The plain scan itself, against the planted place.
        const uint8_t* want = from <= at && lastAt >= at ? data.data() + at : nullptr;
        ASSERT_EQ(ScanStartCodePlain(data.data() + from, last), want) << where;
        ExpectSameAsPlain(data, from, last, nullptr, where);
        ExpectSameAsPlain(data, from, last, &same, where);
        ExpectSameAsPlain(data, from, last, &other, where);
      }
    }
  }
}

TEST(StartCodeScan, ZeroRichBytesWithEveryKindOfIdentifierSet) {
  // Dense and overlapping start codes, runs of zeros, and sparse start codes in random bytes,
  // searched for all of them, for none (everything passed over), and for a few identifiers.
  std::mt19937 rng(7);
  const TStartCodeSet none = {};
  const TStartCodeSet zero = {0x00};
  const TStartCodeSet frameCodes = {0x00, 0xB3, 0xB5, 0xB8};
  const TStartCodeSet one = {0x01};
  const std::vector<const TStartCodeSet*> sets = {nullptr, &none, &zero, &frameCodes, &one};
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> data;
    const size_t size = 100 + rng() % 700;
    if (round % 3 == 0) {
      data = ZeroRich(rng, size);
    } else if (round % 3 == 1) {
      // Runs of zeros, each ended by a 01 or by another byte.
      data.assign(size, 0);
      for (size_t k = rng() % 200; k < size; k += 1 + rng() % 200) data[k] = rng() % 2 ? 1 : 0x40;
    } else {
      // Sparse start codes of a few identifiers in random bytes.
      data.resize(size);
      for (uint8_t& byte : data) byte = static_cast<uint8_t>(rng());
      const uint8_t ids[] = {0x00, 0x01, 0x05, 0xB3, 0xB5, 0xB2};
      for (int k = 0; k < 8; ++k) {
        const size_t at = rng() % (size - 4);
        data[at] = 0;
        data[at + 1] = 0;
        data[at + 2] = 1;
        data[at + 3] = ids[rng() % 6];
      }
    }
    const uint8_t* last = data.data() + data.size() - 4;
    for (size_t from = 0; from < 140; ++from) {
      for (size_t k = 0; k < sets.size(); ++k) {
        const std::string where =
            "round " + std::to_string(round) + " from " + std::to_string(from) + " set " + std::to_string(k);
        ExpectSameAsPlain(data, from, last, sets[k], where);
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

TEST(StartCodeScan, ReaderFindsStartCodesCutByFileAndMemoryBlocks) {
  // A file source (its blocks are pinned to be read, not plain memory) followed by memory
  // blocks, start codes cut by every block end in every way and wholly inside blocks; the
  // searches (with and without an identifier set) must find them as the flat data holds them.
  const size_t block = 2 * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::mt19937 rng(21);
  std::vector<uint8_t> data(3 * block + 100);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(2 + rng() % 254);
  const size_t fileBytes = 2 * block + 50;
  // The block ends: two inside the file, its end, and those of the memory blocks after it.
  const std::vector<size_t> ends = {block, 2 * block, fileBytes, fileBytes + 700, fileBytes + 1000, fileBytes + 1500};
  uint8_t id = 0xB0;
  for (size_t k = 0; k < ends.size(); ++k) {
    // One start code the block end cuts after its first, second or third byte, one wholly
    // before it.
    for (const size_t at : {ends[k] - 60, ends[k] - 1 - k % 3}) {
      data[at] = 0;
      data[at + 1] = 0;
      data[at + 2] = 1;
      data[at + 3] = id++;
    }
  }
  char path[] = "/tmp/qelps-scan-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, data.data(), fileBytes), static_cast<ssize_t>(fileBytes));
  ::close(fd);
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  ASSERT_EQ(storage->OpenFile(path, 0), 0);
  for (size_t k = 2; k < ends.size(); ++k) {
    const size_t to = k + 1 < ends.size() ? ends[k + 1] : data.size();
    storage->Append(data.data() + ends[k], static_cast<int32_t>(to - ends[k]));
  }
  ASSERT_EQ(storage->GetSize(), static_cast<int64_t>(data.size()));
  const auto forward = Expected(data, true);
  ASSERT_EQ(forward.size(), 2 * ends.size());
  for (const bool filtered : {false, true}) {
    SCOPED_TRACE(filtered ? "filtered" : "plain");
    const TStartCodeSet odd = {0xB1, 0xB3, 0xB5, 0xB7, 0xB9, 0xBB, 0xBD, 0xBF, 0xC1, 0xC3, 0xC5, 0xC7};
    RefPtr<CBitStreamFind> r = CBitStreamFind::Create(storage.Get());
    std::vector<std::pair<int64_t, uint32_t>> got;
    uint32_t code = 0;
    while ((filtered ? r->FindStartCodeIn(odd, &code) : r->FindStartCode(&code, true)) == 0) {
      got.emplace_back(r->GetBytePosition() - 4, code);
    }
    std::vector<std::pair<int64_t, uint32_t>> want;
    for (const auto& c : forward) {
      if (!filtered || odd.Has(static_cast<uint8_t>(c.second))) want.push_back(c);
    }
    EXPECT_EQ(got, want);
  }
  storage = nullptr;
  std::remove(path);
}

}  // namespace
}  // namespace qelps::test
