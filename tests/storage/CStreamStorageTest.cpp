/*
 * Checks a storage that keeps a byte stream as a list of blocks, each covering a run of positions.
 * Most tests store counting bytes, so a byte's value equals its position and a wrong lookup shows
 * up as a wrong value. Appends extend the end position, discards move only the start, and ranges
 * link to the blocks of another storage instead of copying them. Calls report 0 for success and 1
 * for positions outside the bytes held; several tests also check that a refused call has changed
 * nothing.
 */
#include "storage/CStreamStorage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "bitstream/CBitStream.h"
#include "qelps/Variant.h"

namespace qelps {
namespace {

// Values wrap after 255 because the counter is a byte. Iota(3, 5) gives 5, 6, 7.
std::vector<uint8_t> Iota(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

std::vector<uint8_t> ReadAll(CStreamStorage& s) {
  // The size is an end position that still counts discarded bytes, so the start is subtracted:
  // after 8 of 12 bytes are discarded the buffer needs 12 - 8 = 4 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(s.GetSize() - s.GetStart()));
  EXPECT_EQ(s.CopyAll(out.data()), 0);
  return out;
}

// Storage of n bytes 0, 1, 2, ... in blocks of chunk bytes.
RefPtr<CStreamStorage> Chunked(size_t n, size_t chunk) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  const std::vector<uint8_t> data = Iota(n);
  // The last block takes what is left: Chunked(10, 4) appends 4, 4 and 2 bytes. chunk must not be
  // zero, or the loop would not advance.
  for (size_t at = 0; at < n; at += chunk) {
    s->Append(data.data() + at, static_cast<int32_t>(std::min(chunk, n - at)));
  }
  return s;
}

TEST(StreamStorage, AppendFormsOneRunOfPositions) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  const std::vector<uint8_t> a = Iota(5), b = Iota(3, 5);
  // Empty and negative sizes succeed without adding a block, so callers need no check of their own
  // before appending.
  EXPECT_EQ(s->Append(a.data(), 0), 0);
  EXPECT_EQ(s->Append(a.data(), -4), 0);
  EXPECT_EQ(s->GetBlockCount(), 0);
  ASSERT_EQ(s->Append(a.data(), 5), 0);
  ASSERT_EQ(s->AppendTaken(std::make_unique<uint8_t[]>(2), 2), 0);
  uint8_t* fresh = nullptr;
  ASSERT_EQ(s->AppendNew(4, &fresh), 0);
  ASSERT_NE(fresh, nullptr);
  // New bytes arrive zeroed. The read at position 10 below relies on this, since it begins with
  // the last byte of this block.
  EXPECT_EQ(fresh[3], 0);
  uint8_t outside[3] = {7, 8, 9};
  ASSERT_EQ(s->AppendStatic(outside, 3), 0);
  ASSERT_EQ(s->AppendCopyAsArray(b.data(), 3), 0);
  EXPECT_EQ(s->GetBlockCount(), 5);
  EXPECT_EQ(s->GetSize(), 17);
  // The appended sizes 5, 2, 4, 3 and 3 give these starts and the total of 17. The copied, taken
  // and new heap blocks share state 1; the static block has 3 and the array block 2.
  const int32_t states[] = {1, 1, 1, 3, 2};
  const int64_t starts[] = {0, 5, 7, 11, 14};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(s->GetBlock(i)->GetState(), states[i]) << i;
    EXPECT_EQ(s->GetBlock(i)->GetStart(), starts[i]) << i;
  }
  uint8_t got[4] = {};
  ASSERT_EQ(s->ReadBytes(got, 10, 4), 0);  // new block end, static block start
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4), (std::vector<uint8_t>{0, 7, 8, 9}));
  // Position 15 plus 3 bytes would end at 18, past the size of 17, so the read is refused. An
  // empty read exactly at the end is still valid.
  EXPECT_EQ(s->ReadBytes(got, 15, 3), 1);
  EXPECT_EQ(s->ReadBytes(got, -1, 1), 1);
  EXPECT_EQ(s->ReadBytes(got, 17, 0), 0);
}

// Aligned copies: blocks end on the multiples of the alignment, wherever the data begins,
// and hold the bytes given.
TEST(StreamStorage, AlignedAppendCutsAtMultiples) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  const std::vector<uint8_t> a = Iota(5), b = Iota(40, 5);
  ASSERT_EQ(s->AppendAligned(a.data(), 5, 16), 0);
  ASSERT_EQ(s->AppendAligned(b.data(), 40, 16), 0);
  EXPECT_EQ(s->AppendAligned(b.data(), 0, 16), 0);
  // The first 5 bytes stop short of 16. The 40 that follow start at position 5 and are cut into
  // 11, 16 and 13 bytes, ending at 16, 32 and 45. The empty append adds no fifth block.
  const int64_t ends[] = {5, 16, 32, 45};
  ASSERT_EQ(s->GetBlockCount(), 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(s->GetBlock(i)->GetEnd(), ends[i]) << i;
  EXPECT_EQ(ReadAll(*s), Iota(45));
}

// Counts the references a block keeps on the owner of the bytes it shares.
struct CountingOwner : IUnknown {
  HRESULT QueryInterface(const IID&, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
  // Release only counts, because the owner lives on the test's stack. The count starts at 1 for
  // the test itself, so anything above that belongs to blocks.
  uint32_t Release() override { return static_cast<uint32_t>(--refs); }
  int refs = 1;
  uint8_t bytes[4] = {0xD0, 0xD1, 0xD2, 0xD3};
};

TEST(StreamStorage, BlocksKeepTheirBytesAlive) {
  CountingOwner owner;
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  ASSERT_EQ(s->Append(owner.bytes, 4, false, &owner), 0);
  EXPECT_EQ(owner.refs, 2);
  EXPECT_EQ(s->GetBlock(0)->GetState(), CStreamAllocBlock::kStateOwned);
  // Taken heap bytes and byte arrays are freed with their blocks (the leak checker sees it).
  ASSERT_EQ(s->Append(new uint8_t[3]{1, 2, 3}, 3, false), 0);
  ASSERT_EQ(s->AppendArray(SafeArrayFromBytes(owner.bytes, 4), 4), 0);
  EXPECT_EQ(ReadAll(*s), (std::vector<uint8_t>{0xD0, 0xD1, 0xD2, 0xD3, 1, 2, 3, 0xD0, 0xD1, 0xD2, 0xD3}));
  RefPtr<CStreamStorage> other = CStreamStorage::Create();
  ASSERT_EQ(other->AppendStorage(s.Get()), 0);
  s->Clear();
  EXPECT_EQ(owner.refs, 2);  // still shared by the reference block
  other->Clear();
  EXPECT_EQ(owner.refs, 1);
}

TEST(StreamStorage, BlockInfoAndLocate) {
  RefPtr<CStreamStorage> s = Chunked(10, 4);
  // Both outputs start with junk values, so the checks prove that an index outside the list resets
  // them. The call still returns 0 then, so a caller has to look at the address or size.
  uint8_t* address = reinterpret_cast<uint8_t*>(1);
  int32_t size = 9;
  EXPECT_EQ(s->GetBlockInfo(-1, address, size), 0);
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(s->GetBlockInfo(3, address, size), 0);
  EXPECT_EQ(size, 0);
  ASSERT_EQ(s->GetBlockInfo(2, address, size), 0);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(address[1], 9);
  int32_t available = 0;
  // Forwards, backwards and far jumps from the hint all find the right block.
  for (int64_t p : {5, 9, 0, 6, 3, 8, 1}) {
    ASSERT_EQ(s->Locate(address, p, available), 0) << p;
    EXPECT_EQ(*address, p) << p;
    // The count runs from p to the end of its block, and the last block holds 2 bytes instead of
    // 4. For p = 5 that is 4 - 1 = 3, for p = 9 it is 4 - 1 - 2 = 1.
    EXPECT_EQ(available, 4 - p % 4 - (p >= 8 ? 2 : 0)) << p;
  }
  EXPECT_EQ(s->Locate(address, 10, available), 1);
  EXPECT_EQ(s->Locate(address, -1, available), 1);
}

TEST(StreamStorage, DiscardKeepsPositionsAndSize) {
  RefPtr<CStreamStorage> s = Chunked(12, 4);
  ASSERT_EQ(s->DiscardBefore(3), 0);  // no block ends at or before 3
  EXPECT_EQ(s->GetBlockCount(), 3);
  // Only whole blocks are dropped. Those ending at 4 and 8 go, and the one covering 8 to 11 stays.
  ASSERT_EQ(s->DiscardBefore(8), 0);
  EXPECT_EQ(s->GetBlockCount(), 1);
  EXPECT_EQ(s->GetSize(), 12);
  EXPECT_EQ(s->GetStart(), 8);
  uint8_t* address = nullptr;
  int32_t available = 0;
  EXPECT_EQ(s->Locate(address, 7, available), 1);
  ASSERT_EQ(s->Locate(address, 9, available), 0);
  EXPECT_EQ(*address, 9);
  uint8_t b = 0;
  EXPECT_EQ(s->ReadBytes(&b, 7, 1), 1);
  EXPECT_EQ(ReadAll(*s), (std::vector<uint8_t>{8, 9, 10, 11}));
  const uint8_t more[] = {12};
  ASSERT_EQ(s->Append(more, 1), 0);
  // Positions continue after a discard: the new byte lands at 12, although only four bytes were
  // held before it. Clear, by contrast, starts again from zero.
  EXPECT_EQ(s->GetBlock(1)->GetStart(), 12);
  ASSERT_EQ(s->Clear(), 0);
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_EQ(s->GetBlockCount(), 0);
}

TEST(StreamStorage, AppendRangeReferencesWithoutCopying) {
  RefPtr<CStreamStorage> source = Chunked(10, 4);
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  EXPECT_EQ(s->AppendRange(source.Get(), 3, 8), 1);  // one byte past the end
  EXPECT_EQ(s->AppendRange(source.Get(), -1, 2), 1);
  EXPECT_EQ(s->GetBlockCount(), 0);
  ASSERT_EQ(s->AppendRange(source.Get(), 3, 7), 0);  // ends exactly at the end
  // Bytes 3 to 9 touch all three source blocks, so the range becomes references of 1, 4 and 2
  // bytes.
  EXPECT_EQ(s->GetBlockCount(), 3);
  EXPECT_EQ(s->GetSize(), 7);
  EXPECT_EQ(s->GetBlock(0)->GetState(), CStreamAllocBlock::kStateReference);
  uint8_t* address = nullptr;
  int32_t size = 0;
  s->GetBlockInfo(0, address, size);
  uint8_t* sourceAddress = nullptr;
  int32_t sourceSize = 0;
  source->GetBlockInfo(0, sourceAddress, sourceSize);
  EXPECT_EQ(address, sourceAddress + 3);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(ReadAll(*s), Iota(7, 3));

  // A reference of a reference shares the original bytes directly.
  RefPtr<CStreamStorage> again = CStreamStorage::Create();
  ASSERT_EQ(again->AppendRange(s.Get(), 1, 5), 0);
  // Position 1 of s is source byte 4, the first byte of source block 1. The link goes to that
  // block and not to the reference in s, which keeps chains of references from forming.
  EXPECT_EQ(again->GetBlock(0)->GetLink(), source->GetBlock(1));
  ASSERT_EQ(again->AppendBlockOf(source.Get(), 0), 0);
  EXPECT_EQ(again->AppendBlockOf(source.Get(), 3), 1);
  EXPECT_EQ(again->AppendBlockOf(source.Get(), -1), 1);
  std::vector<uint8_t> expect = Iota(5, 4);
  for (uint8_t v : Iota(4)) expect.push_back(v);
  EXPECT_EQ(ReadAll(*again), expect);

  // The referenced bytes stay valid when the source storage is cleared and released.
  source->Clear();
  source.Reset();
  EXPECT_EQ(ReadAll(*again), expect);

  // A range of the storage itself.
  ASSERT_EQ(s->AppendRange(s.Get(), 0, 7), 0);
  EXPECT_EQ(s->GetSize(), 14);
  std::vector<uint8_t> twice = Iota(7, 3);
  twice.insert(twice.end(), twice.begin(), twice.end());
  EXPECT_EQ(ReadAll(*s), twice);
  ASSERT_EQ(again->AppendStorage(s.Get()), 0);
  EXPECT_EQ(again->GetSize(), 9 + 14);
}

TEST(StreamStorage, LongRunOfAppendsDiscardsAndSelfReferences) {
  // The block list reuses the room of discarded blocks: across a long run of appends,
  // discards and ranges of the storage itself, positions, block lookup, the bytes and what a
  // reader reads must stay those of a plain model of the bytes held.
  std::mt19937 rng(5);
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  RefPtr<CBitStream> reader = CBitStream::Create(s.Get());
  std::vector<uint8_t> model;  // every byte appended; the storage holds [start, end)
  int64_t start = 0;
  for (int step = 0; step < 3000; ++step) {
    // Half of the steps append, a quarter discard and a quarter repeat a range. With nothing held,
    // the last two kinds do nothing.
    const uint32_t op = rng() % 8;
    const int64_t end = static_cast<int64_t>(model.size());
    if (op < 4) {
      const std::vector<uint8_t> bytes = Iota(1 + rng() % 50, static_cast<uint8_t>(rng()));
      ASSERT_EQ(s->Append(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
      model.insert(model.end(), bytes.begin(), bytes.end());
    } else if (op < 6 && end > start) {
      // The added 1 lets the position reach the end, so some steps discard everything.
      const int64_t at = start + static_cast<int64_t>(rng() % static_cast<uint32_t>(end - start + 1));
      ASSERT_EQ(s->DiscardBefore(at), 0);
      // The start is read back instead of being set to the requested position, because the block
      // containing that position stays whole.
      start = s->GetStart();
      ASSERT_LE(start, at);
    } else if (end > start) {
      const int64_t from = start + static_cast<int64_t>(rng() % static_cast<uint32_t>(end - start));
      // The length is at least 1 and at most what remains after from, so the range is neither
      // empty nor past the end.
      const int64_t length = 1 + static_cast<int64_t>(rng() % static_cast<uint32_t>(end - from));
      ASSERT_EQ(s->AppendRange(s.Get(), from, length), 0);
      model.insert(model.end(), model.begin() + from, model.begin() + from + length);
    }
    ASSERT_EQ(s->GetSize(), static_cast<int64_t>(model.size())) << "step " << step;
    ASSERT_EQ(ReadAll(*s), std::vector<uint8_t>(model.begin() + start, model.end())) << "step " << step;
    if (s->GetSize() > start) {
      const int64_t at = start + static_cast<int64_t>(rng() % static_cast<uint32_t>(s->GetSize() - start));
      const int32_t index = s->FindBlock(at);
      ASSERT_GE(index, 0);
      ASSERT_LE(s->GetBlock(index)->GetStart(), at);
      ASSERT_GT(s->GetBlock(index)->GetEnd(), at);
      uint8_t byte = 0;
      // One reader serves the whole run, so a block it wrongly held on to after a discard would
      // show up here as a wrong byte.
      ASSERT_EQ(reader->SetPosition(0, at), 0);
      ASSERT_EQ(reader->ReadByte(byte), 0);
      ASSERT_EQ(byte, model[static_cast<size_t>(at)]) << "step " << step;
    }
  }
}

TEST(StreamStorage, RangeOfDiscardedBytesIsRefused) {
  RefPtr<CStreamStorage> source = Chunked(8, 4);
  source->DiscardBefore(4);
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  // The range starts in the discarded block, so it is refused as a whole although bytes 4 and 5
  // are still held.
  EXPECT_EQ(s->AppendRange(source.Get(), 2, 4), 1);
  ASSERT_EQ(s->AppendRange(source.Get(), 4, 4), 0);
  // Appending a whole storage takes only what it still holds: 4 more bytes, not 8.
  ASSERT_EQ(s->AppendStorage(source.Get()), 0);
  EXPECT_EQ(s->GetSize(), 8);
}

TEST(StreamStorage, WriteBytesAcrossBlocks) {
  RefPtr<CStreamStorage> s = Chunked(10, 3);
  const uint8_t patch[] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  // Positions 2 to 6 lie in three blocks and take 1, 3 and 1 bytes of the patch. The next write
  // would end at 13, past the size of 10, and must leave bytes 8 and 9 as they were.
  ASSERT_EQ(s->WriteBytes(patch, 2, 5), 0);
  EXPECT_EQ(s->WriteBytes(patch, 8, 5), 1);
  EXPECT_EQ(ReadAll(*s), (std::vector<uint8_t>{0, 1, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 7, 8, 9}));
}

TEST(StreamStorage, ReadersRegistration) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  {
    RefPtr<CBitStream> r = CBitStream::Create(s.Get());
    EXPECT_EQ(s->RefCount(), 2u);
    // This succeeds because creating the reader registered it as well as taking a reference on the
    // storage. A second removal finds nothing and returns 2, as does a null reader.
    EXPECT_EQ(s->UnregisterReader(r.Get()), 0);
    EXPECT_EQ(s->UnregisterReader(r.Get()), 2);
    EXPECT_EQ(s->RegisterReader(r.Get()), 0);
  }
  EXPECT_EQ(s->RefCount(), 1u);
  EXPECT_EQ(s->UnregisterReader(nullptr), 2);
}

TEST(StreamStorage, VobSetIsNotFound) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  // Kind 16 opens the path as a VOB set, where a set that cannot be found gives 2. Setting a
  // preset succeeds even with no set open.
  EXPECT_EQ(s->OpenFile("/nonexistent/VIDEO_TS/VTS_01_1.VOB", 16), 2);
  EXPECT_EQ(s->SetPreset(2), 0);
}

}  // namespace
}  // namespace qelps
