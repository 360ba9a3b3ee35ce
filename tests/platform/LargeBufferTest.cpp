#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/CLargeBuffer.h"

namespace qelps {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Every byte of the buffer can be written and read back (a mapping cut short would fault).
void ExpectWholeBufferUsable(const CLargeBuffer& b, size_t n) {
  ASSERT_TRUE(b);
  b.Data()[n - 1] = 0xA5;
  for (size_t i = 0; i + 1 < n; i += 4096) b.Data()[i] = static_cast<uint8_t>(i >> 12);
  for (size_t i = 0; i + 1 < n; i += 4096) ASSERT_EQ(b.Data()[i], static_cast<uint8_t>(i >> 12)) << i;
  EXPECT_EQ(b.Data()[n - 1], 0xA5);
}

TEST(LargeBuffer, SizesFromTheThresholdAreHugePageAlignedMappings) {
  struct TCase {
    size_t n, mappedFrom;
    bool mapped;
  };
  const TCase cases[] = {
      {1, 4 * kMiB, false},
      {4 * kMiB - 1, 4 * kMiB, false},
      {4 * kMiB, 4 * kMiB, true},
      {2 * kMiB, 2 * kMiB, true},
      {5 * kMiB + 3, 4 * kMiB, true},  // not a multiple of the page: the mapping is rounded up
      {3 * kMiB, SIZE_MAX, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.n);
    const CLargeBuffer b = CLargeBuffer::Allocate(c.n, c.mappedFrom);
    ExpectWholeBufferUsable(b, c.n);
#if defined(__linux__)
    EXPECT_EQ(b.Mapped(), c.mapped);
    if (c.mapped) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % CLargeBuffer::kHugePage, 0u);
    }
#else
    EXPECT_FALSE(b.Mapped());
#endif
  }
  EXPECT_FALSE(CLargeBuffer::Allocate(0, 0));
}

TEST(LargeBuffer, OwnershipMovesAndEndsOnce) {
  CLargeBuffer a = CLargeBuffer::Allocate(2 * kMiB, 2 * kMiB);
  ASSERT_TRUE(a);
  uint8_t* const bytes = a.Data();
  std::memset(bytes, 0x5A, 2 * kMiB);
  CLargeBuffer b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.Data(), bytes);
  CLargeBuffer c = CLargeBuffer::Allocate(16, 2 * kMiB);
  c = std::move(b);  // c's small buffer goes, the mapping moves
  EXPECT_EQ(c.Data(), bytes);
  EXPECT_EQ(c.Data()[2 * kMiB - 1], 0x5A);
  c.Reset();
  EXPECT_FALSE(c);
  c.Reset();  // twice is harmless (sanitizers see a double unmap or delete)
}

}  // namespace
}  // namespace qelps
