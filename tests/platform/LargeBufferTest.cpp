#include <gtest/gtest.h>

#if defined(__linux__)
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/CLargeBuffer.h"

namespace qelps {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kUnit = CLargeBuffer::kMapUnit;

// Every byte of the buffer can be written and read back (a mapping cut short would fault).
void ExpectWholeBufferUsable(const CLargeBuffer& b, size_t n) {
  ASSERT_TRUE(b);
  b.Data()[n - 1] = 0xA5;
  for (size_t i = 0; i + 1 < n; i += 4096) b.Data()[i] = static_cast<uint8_t>(i >> 12);
  for (size_t i = 0; i + 1 < n; i += 4096) ASSERT_EQ(b.Data()[i], static_cast<uint8_t>(i >> 12)) << i;
  EXPECT_EQ(b.Data()[n - 1], 0xA5);
}

TEST(LargeBuffer, MappingsStartWhereAskedAndSpanTheWholeSize) {
  struct TCase {
    size_t n, lead;
    bool prefault;
  };
  const TCase cases[] = {{1, 0, false},        {kUnit, 0, false},         {5 * kMiB + 3, 0, false}, {3 * kMiB, 2048, false},
                         {kUnit, kUnit - 1, false}, {7, kUnit + 5, false}, {2 * kUnit, 0, true},    {kUnit + 9, 4096, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.n);
    const CLargeBuffer b = CLargeBuffer::Map(c.n, c.lead, c.prefault);
    ExpectWholeBufferUsable(b, c.n);
#if defined(__linux__)
    EXPECT_TRUE(b.Mapped());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % kUnit, c.lead % kUnit);
#endif
  }
  const CLargeBuffer heap = CLargeBuffer::Allocate(3 * kMiB);
  ExpectWholeBufferUsable(heap, 3 * kMiB);
  EXPECT_FALSE(heap.Mapped());
  EXPECT_FALSE(CLargeBuffer::Allocate(0));
  EXPECT_FALSE(CLargeBuffer::Map(0));
}

#if defined(__linux__)
TEST(LargeBuffer, PagesMoveBetweenMappingsOnlyWhereTheyCan) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  CLargeBuffer from = CLargeBuffer::Map(2 * kUnit);
  CLargeBuffer to = CLargeBuffer::Map(3 * kUnit, 100);  // data 100 bytes after a boundary
  for (size_t i = 0; i < 2 * kUnit; ++i) from.Data()[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  std::memset(to.Data(), 0xEE, 3 * kUnit);
  // to's offset page - 100 is its first page boundary.
  const size_t at = page - 100;
  ASSERT_TRUE(CLargeBuffer::MovePages(to, at, from, kUnit, kUnit));
  for (size_t i = 0; i < kUnit; ++i) ASSERT_EQ(to.Data()[at + i], static_cast<uint8_t>((kUnit + i) * 7 + (kUnit + i) / 4096)) << i;
  EXPECT_EQ(to.Data()[at - 1], 0xEE);
  EXPECT_EQ(to.Data()[at + kUnit], 0xEE);
  // The source range reads as fresh memory and can be filled again; its first half is untouched.
  for (size_t i = kUnit; i < 2 * kUnit; i += 997) ASSERT_EQ(from.Data()[i], 0) << i;
  from.Data()[kUnit] = 1;
  EXPECT_EQ(from.Data()[kUnit], 1);
  EXPECT_EQ(from.Data()[kUnit - 1], static_cast<uint8_t>((kUnit - 1) * 7 + (kUnit - 1) / 4096));

  // Refused (and nothing changes): off the page grid, part of a page, past the mapping's end,
  // a buffer from new[], the same buffer.
  CLargeBuffer heap = CLargeBuffer::Allocate(2 * kUnit);
  EXPECT_FALSE(CLargeBuffer::MovePages(to, 0, from, 0, page));
  EXPECT_FALSE(CLargeBuffer::MovePages(to, at, from, 1, page));
  EXPECT_FALSE(CLargeBuffer::MovePages(to, at, from, 0, page / 2));
  EXPECT_FALSE(CLargeBuffer::MovePages(to, at, from, kUnit, 2 * kUnit));
  EXPECT_FALSE(CLargeBuffer::MovePages(heap, 0, from, 0, page));
  EXPECT_FALSE(CLargeBuffer::MovePages(to, at, heap, 0, page));
  EXPECT_FALSE(CLargeBuffer::MovePages(from, 0, from, kUnit, page));
  EXPECT_EQ(from.Data()[0], 0);
  EXPECT_EQ(to.Data()[0], 0xEE);
}
#endif

TEST(LargeBuffer, OwnershipMovesAndEndsOnce) {
  CLargeBuffer a = CLargeBuffer::Map(kUnit, 64);
  ASSERT_TRUE(a);
  uint8_t* const bytes = a.Data();
  std::memset(bytes, 0x5A, kUnit);
  CLargeBuffer b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.Data(), bytes);
  CLargeBuffer c = CLargeBuffer::Allocate(16);
  c = std::move(b);  // c's buffer from new[] goes, the mapping moves
  EXPECT_EQ(c.Data(), bytes);
  EXPECT_EQ(c.Data()[kUnit - 1], 0x5A);
  c.Reset();
  EXPECT_FALSE(c);
  c.Reset();  // twice is harmless (sanitizers see a double unmap or delete)
}

}  // namespace
}  // namespace qelps
