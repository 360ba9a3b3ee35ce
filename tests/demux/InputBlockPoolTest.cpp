/*
 * Checks, with a byte gauge and reference counts, what becomes of an input block when its last
 * reference goes. A block of the pool's own size goes back as a spare and stops counting as live
 * bytes; one of another size, or one beyond kMaxSpare spares, is freed. Each test builds its own
 * gauge and pool, drops the references in a chosen order and then reads Live and SpareCount.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "demux/CInputBlock.h"
#include "demux/CInputBlockPool.h"

namespace qelps::test {
namespace {

TEST(InputBlockPool, ReleasedBlockIsReusedAndStopsCounting) {
  RefPtr<CByteGauge> gauge = MakeRef<CByteGauge>();
  RefPtr<CInputBlockPool> pool = MakeRef<CInputBlockPool>(64, gauge.Get());
  std::vector<uint8_t> a(64, 0xAA), b(64, 0xBB);

  RefPtr<CInputBlock> first = pool->Take(a.data(), 64);
  EXPECT_EQ(first->Size(), 64);
  EXPECT_EQ(gauge->Live(), 64);
  // A raw pointer holds no reference, so the next line really releases the block and its address
  // can still be compared later.
  CInputBlock* const address = first.Get();
  first = nullptr;
  EXPECT_EQ(gauge->Live(), 0) << "a spare holds no counted bytes";
  EXPECT_EQ(pool->SpareCount(), 1u);

  RefPtr<CInputBlock> again = pool->Take(b.data(), 64);
  EXPECT_EQ(again.Get(), address);
  EXPECT_EQ(again->Size(), 64);
  EXPECT_EQ(std::memcmp(again->Data(), b.data(), 64), 0);
  EXPECT_EQ(gauge->Live(), 64);
}

TEST(InputBlockPool, PartialAndLargerBlocksAndAFullPoolAreFreed) {
  RefPtr<CByteGauge> gauge = MakeRef<CByteGauge>();
  RefPtr<CInputBlockPool> pool = MakeRef<CInputBlockPool>(16, gauge.Get());
  std::vector<uint8_t> big(100, 1);
  {
    RefPtr<CInputBlock> large = pool->Take(big.data(), 100);
    EXPECT_EQ(large->Size(), 100);
    EXPECT_EQ(std::memcmp(large->Data(), big.data(), 100), 0);
  }
  {
    RefPtr<CInputBlock> partial = pool->Take(big.data(), 10);
    EXPECT_EQ(gauge->Live(), 10);
  }
  EXPECT_EQ(pool->SpareCount(), 0u) << "a block of another size is not kept";
  EXPECT_EQ(gauge->Live(), 0);

  std::vector<RefPtr<CInputBlock>> held;
  // The blocks must be alive together: released one at a time, each would be reused and the spares
  // would never reach the limit.
  for (std::size_t i = 0; i < CInputBlockPool::kMaxSpare + 5; ++i) held.push_back(pool->Take(big.data(), 16));
  held.clear();
  EXPECT_EQ(pool->SpareCount(), CInputBlockPool::kMaxSpare);
  EXPECT_EQ(gauge->Live(), 0);
}

TEST(InputBlockPool, BlocksOutliveTheirPool) {
  RefPtr<CByteGauge> gauge = MakeRef<CByteGauge>();
  RefPtr<CInputBlockPool> pool = MakeRef<CInputBlockPool>(16, gauge.Get());
  const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  RefPtr<CInputBlock> spare = pool->Take(bytes, 16);
  RefPtr<CInputBlock> held = pool->Take(bytes, 16);
  spare = nullptr;
  // The block in held keeps the pool alive past this point.
  pool = nullptr;
  EXPECT_EQ(held->Data()[7], 8);
  held = nullptr;  // takes the pool and its spare with it (leak checked)
  EXPECT_EQ(gauge->Live(), 0);
}

}  // namespace
}  // namespace qelps::test
