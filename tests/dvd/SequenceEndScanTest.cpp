// The sequence end search of the navigation packs (VOBUEndSeqPTS): the prefix scan against the
// byte-by-byte reference, with the code planted at every place relative to the packet's start,
// its end and the scan's 16- and 64-byte blocks, split between the previous packet's tail and
// this one, in zero-rich data full of other start codes, and in packets shorter than the code.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dvd/SequenceEndScan.h"

namespace qelps {
namespace {

constexpr uint8_t kCode[4] = {0x00, 0x00, 0x01, 0xB7};

TEST(SequenceEndScan, AgreesWithThePlainSearch) {
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int found = 0;
  for (size_t size : {0, 1, 2, 3, 4, 5, 7, 15, 16, 17, 63, 64, 65, 130, 2010, 2048}) {
    for (int trial = 0; trial < 400; ++trial) {
      // Zero-rich bytes with other start codes (00 00 01 B3, 00 00 01 00) and B7 bytes alone.
      std::vector<uint8_t> p(size);
      const uint32_t zeros = 1 + next(4);
      for (uint8_t& b : p) {
        const uint32_t r = next(8);
        b = r < zeros ? 0x00 : r == 5 ? 0x01 : r == 6 ? 0xB7 : static_cast<uint8_t>(next(256));
      }
      uint8_t tail[kSequenceEndTail] = {0xFF, 0xFF, 0xFF};
      for (uint8_t& b : tail) b = next(3) == 0 ? 0xFF : static_cast<uint8_t>(next(2));
      // The code at every place: partly in the tail (negative), inside, or cut off by the end.
      if (next(2) == 0) {
        const int at = static_cast<int>(next(static_cast<uint32_t>(size + 4))) - 3;
        for (int k = 0; k < 4; ++k) {
          const int i = at + k;
          if (i < 0) {
            tail[kSequenceEndTail + static_cast<size_t>(i)] = kCode[k];
          } else if (static_cast<size_t>(i) < size) {
            p[static_cast<size_t>(i)] = kCode[k];
          }
        }
      }
      const bool plain = ContainsSequenceEndPlain(tail, p.data(), p.size());
      found += plain;
      ASSERT_EQ(ContainsSequenceEnd(tail, p.data(), p.size()), plain) << "size " << size << " trial " << trial;
    }
  }
  EXPECT_GT(found, 1000);  // the planted codes are found, not only their absence agreed on
}

}  // namespace
}  // namespace qelps
