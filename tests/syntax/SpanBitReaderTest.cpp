#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "syntax/CSpanBits.h"

namespace qelps::test {
namespace {

// Reads of every width at every bit position, near the end of spans of every short length
// as well, give what reading the bits one by one gives (zeros past the end), and only reads
// past the end mark the reader short.
TEST(SpanBitReader, ReadsMatchBitByBitNearTheEnd) {
  std::mt19937 rng(3);
  for (size_t size = 0; size <= 20; ++size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const auto bit = [&](size_t at) -> uint32_t { return at / 8 < size ? (bytes[at / 8] >> (7 - at % 8)) & 1 : 0; };
    for (int round = 0; round < 200; ++round) {
      CSpanBitReader reader(bytes.data(), size);
      size_t at = 0;
      bool past = false;
      while (at <= size * 8 + 40) {
        const int n = static_cast<int>(rng() % 33);
        uint32_t expected = 0;
        for (int k = 0; k < n; ++k) expected = expected << 1 | bit(at + static_cast<size_t>(k));
        past |= n > 0 && at + static_cast<size_t>(n) > size * 8;
        ASSERT_EQ(reader.Read(n), expected) << "size " << size << " at " << at << " n " << n;
        at += static_cast<size_t>(n);
        ASSERT_EQ(reader.BitPosition(), at);
        ASSERT_EQ(reader.Short(), past) << "size " << size << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace qelps::test
