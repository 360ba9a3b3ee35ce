#include "storage/CStreamBlockPool.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "storage/CStreamAllocBlock.h"
#include "storage/CStreamStorage.h"

namespace qelps {
namespace {

// An owner of memory that counts the references blocks hold on it.
struct TOwner : IUnknown {
  int refs = 0;
  HRESULT QueryInterface(const IID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
  uint32_t Release() override { return static_cast<uint32_t>(--refs); }
};

std::vector<uint8_t> ReadAll(CStreamStorage& s) {
  std::vector<uint8_t> out(static_cast<size_t>(s.GetSize() - s.GetStart()));
  EXPECT_EQ(s.CopyAll(out.data()), 0);
  return out;
}

// Input stored through a pool, referenced by a second storage (as a framer does) and a third
// (a frame): the references read the input's bytes, come back to the pool on their last
// release, and a spare keeps neither bytes nor owner alive.
TEST(StreamBlockPool, ReferencesReadTheSourceAndComeBackEmpty) {
  RefPtr<CStreamBlockPool> pool = MakeRef<CStreamBlockPool>();
  std::vector<uint8_t> bytes(100);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  TOwner owner;
  {
    RefPtr<CStreamStorage> input = CStreamStorage::Create();
    input->SetBlockPool(pool.Get());
    ASSERT_EQ(input->Append(bytes.data(), 60, false, &owner), 0);
    ASSERT_EQ(input->Append(bytes.data() + 60, 40, false, &owner), 0);
    EXPECT_EQ(owner.refs, 2);

    RefPtr<CStreamStorage> framer = CStreamStorage::Create();  // no pool of its own
    ASSERT_EQ(framer->AppendRange(input.Get(), 50, 30), 0);     // crosses the two blocks
    RefPtr<CStreamStorage> frame = CStreamStorage::Create();
    ASSERT_EQ(frame->AppendRange(framer.Get(), 5, 20), 0);      // a reference of references
    ASSERT_EQ(framer->AppendReference(input->GetBlock(1), 35, 5), 0);
    EXPECT_EQ(framer->AppendReference(input->GetBlock(1), 36, 5), CStreamStorage::kOutside);

    std::vector<uint8_t> expected(bytes.begin() + 50, bytes.begin() + 80);
    expected.insert(expected.end(), bytes.begin() + 95, bytes.end());
    EXPECT_EQ(ReadAll(*framer), expected);
    EXPECT_EQ(ReadAll(*frame), std::vector<uint8_t>(bytes.begin() + 55, bytes.begin() + 75));
    // References link to the block holding the bytes, never to another reference.
    for (int32_t i = 0; i < frame->GetBlockCount(); ++i) {
      EXPECT_EQ(frame->GetBlock(i)->GetLink()->GetState(), CStreamAllocBlock::kStateOwned);
    }
    EXPECT_EQ(pool->SpareCount(), 0u);
    input = nullptr;
    EXPECT_EQ(owner.refs, 2) << "the references keep the input alive";
    framer = nullptr;
    EXPECT_EQ(owner.refs, 2);
    frame = nullptr;
    EXPECT_EQ(owner.refs, 0);
  }
  EXPECT_EQ(pool->SpareCount(), 7u) << "2 input blocks, 3 + 2 references";

  // Spares are taken again, as new blocks.
  RefPtr<CStreamStorage> again = CStreamStorage::Create();
  again->SetBlockPool(pool.Get());
  ASSERT_EQ(again->Append(bytes.data() + 10, 5, false, &owner), 0);
  EXPECT_EQ(pool->SpareCount(), 6u);
  EXPECT_EQ(again->GetBlock(0)->GetStart(), 0);
  EXPECT_EQ(again->GetBlock(0)->GetLockCount(), 0);
  EXPECT_EQ(ReadAll(*again), std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 15));
  again = nullptr;
  pool->ReleaseSpares();
  EXPECT_EQ(pool->SpareCount(), 0u);
  EXPECT_EQ(owner.refs, 0);
}

TEST(StreamBlockPool, KeepsAtMostItsSparesAndBlocksOutliveIt) {
  RefPtr<CStreamBlockPool> pool = MakeRef<CStreamBlockPool>(3);
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TOwner owner;
  RefPtr<CStreamStorage> input = CStreamStorage::Create();
  input->SetBlockPool(pool.Get());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(input->Append(bytes, 8, false, &owner), 0);
  input->DiscardBefore(40);
  EXPECT_EQ(pool->SpareCount(), 3u);

  ASSERT_EQ(input->Append(bytes, 8, false, &owner), 0);
  RefPtr<CStreamStorage> framer = CStreamStorage::Create();
  ASSERT_EQ(framer->AppendStorage(input.Get()), 0);
  input = nullptr;
  pool = nullptr;
  EXPECT_EQ(ReadAll(*framer), std::vector<uint8_t>(bytes, bytes + 8));
  framer = nullptr;  // takes the pool and its spares with it (leaks are checked)
  EXPECT_EQ(owner.refs, 0);
}

// Copies of input: a released block of the pool's buffer size is reused with its buffer and
// stops counting at once; blocks of other sizes are freed; counted bytes follow the blocks
// wherever they are referenced from.
TEST(StreamBlockPool, CopiesAreCountedWhileReferencedAndFullBuffersReused) {
  RefPtr<CStreamBlockPool> pool = MakeRef<CStreamBlockPool>(CStreamBlockPool::kDefaultMaxSpare, 16, 2);
  std::vector<uint8_t> bytes(100);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  RefPtr<CStreamStorage> input = CStreamStorage::Create();
  input->SetBlockPool(pool.Get());
  ASSERT_EQ(input->Append(bytes.data(), 16), 0);
  ASSERT_EQ(input->Append(bytes.data() + 16, 10), 0);  // partial
  ASSERT_EQ(input->Append(bytes.data() + 26, 40), 0);  // larger
  EXPECT_EQ(pool->LiveCopyBytes(), 66);
  EXPECT_EQ(input->GetBlock(0)->GetState(), CStreamAllocBlock::kStateHeap);
  const uint8_t* const buffer = input->GetBlock(0)->GetAddress();

  RefPtr<CStreamStorage> framer = CStreamStorage::Create();
  ASSERT_EQ(framer->AppendRange(input.Get(), 10, 16), 0);
  input->DiscardBefore(66);
  EXPECT_EQ(pool->LiveCopyBytes(), 26) << "the first two blocks are still referenced";
  EXPECT_EQ(pool->SpareBufferCount(), 0u);
  EXPECT_EQ(ReadAll(*framer), std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 26));
  framer = nullptr;
  EXPECT_EQ(pool->LiveCopyBytes(), 0);
  EXPECT_EQ(pool->SpareBufferCount(), 1u) << "only the full buffer is kept";

  ASSERT_EQ(input->Append(bytes.data() + 50, 16), 0);
  EXPECT_EQ(pool->SpareBufferCount(), 0u);
  EXPECT_EQ(input->GetBlock(0)->GetAddress(), buffer) << "the spare buffer is reused";
  EXPECT_EQ(ReadAll(*input), std::vector<uint8_t>(bytes.begin() + 50, bytes.begin() + 66));
  EXPECT_EQ(pool->LiveCopyBytes(), 16);

  // At most the spares asked for; blocks outlive their pool.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(input->Append(bytes.data(), 16), 0);
  input->DiscardBefore(input->GetSize() - 16);
  EXPECT_EQ(pool->SpareBufferCount(), 2u);
  pool = nullptr;
  EXPECT_EQ(ReadAll(*input), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16));
  input = nullptr;  // takes the pool and its spares with it (leaks are checked)
}

}  // namespace
}  // namespace qelps
