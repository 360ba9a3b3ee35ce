/*
 * Pins down the stream reader's answers on small byte arrays whose results can be worked out by
 * hand. A typical test cuts its bytes into storage blocks, creates a reader over them, places it
 * and checks answer and position together, because the answer 1 covers both a refused move and one
 * that lands on the end. Readers hold a reference to the storage they share, so tests can append,
 * discard or clear data beneath them and watch how they react. Several start code tests repeat
 * their search over many block sizes, and the last one compares two kinds of search.
 */
#include "bitstream/CBitStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "ReaderFixture.h"
#include "bitstream/CBitStreamFind.h"

namespace qelps::test {
namespace {

TEST(BitStream, BitFields) {
  const std::vector<uint8_t> data = Bytes({0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E, 0x12, 0x34, 0x56, 0x78, 0x9A});
  RefPtr<CBitStream> r = CBitStream::Create(SplitStorage(data, {}).Get());
  // Starting at 99 shows that a read of 0 bits sets v to 0 and does not merely leave it.
  uint64_t v = 99;
  ASSERT_EQ(r->ReadBits(0, v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(r->GetBytePosition(), 0);
  uint32_t peeked = 0, read = 0;
  ASSERT_EQ(r->PeekBits(12, peeked), 0);
  ASSERT_EQ(r->ReadBits(12, read), 0);
  EXPECT_EQ(peeked, 0xA53u);
  EXPECT_EQ(read, 0xA53u);
  EXPECT_EQ(r->GetBytePosition(), 1);
  EXPECT_EQ(r->GetBitOffset(), 4);
  // 64 bits from bit offset 3 span nine bytes and come back as exactly 64 bits.
  ASSERT_EQ(r->SetPosition(3, 1), 0);
  // Five bits come from 0x3C (11100), 56 from the seven bytes FF to 56, and three from 0x78 (011).
  // The result therefore begins 1110 0111, or E7, and ends 1011 0011, or B3.
  ASSERT_EQ(r->ReadBits(64, v), 0);
  EXPECT_EQ(v, 0xE7F8040BF091A2B3ull);
  EXPECT_EQ(r->GetBytePosition(), 9);
  EXPECT_EQ(r->GetBitOffset(), 3);
  // Narrow destinations keep the low bits.
  ASSERT_EQ(r->SetPosition(0, 0), 0);
  uint8_t small = 0;
  // All 12 bits are consumed although 0x53 is all that fits of 0xA53, so the next read starts at
  // bit 12.
  ASSERT_EQ(r->ReadBits(12, small), 0);
  EXPECT_EQ(small, 0x53);
  int32_t bit = -1;
  ASSERT_EQ(r->ReadBit(bit), 0);  // 0xC of 0x3C: 1100
  EXPECT_EQ(bit, 1);
}

TEST(BitStream, ByteReadsNearTheEnd) {
  RefPtr<CBitStream> r = CBitStream::Create(SplitStorage(Bytes({1, 2, 3}), {}).Get());
  ASSERT_EQ(r->SetPosition(0, 2), 0);
  uint16_t w = 7;
  // A value that is not there in full is refused: w keeps 7 and the position stays, so the last
  // byte can still be read alone.
  EXPECT_EQ(r->ReadUInt16(w), 1);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(r->GetBytePosition(), 2);
  uint8_t b = 0;
  // A read that finishes exactly at the end answers 0, unlike a move to the same place; the read
  // after it answers 1.
  EXPECT_EQ(r->ReadByte(b), 0);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(r->GetRemaining(), 0);
  EXPECT_EQ(r->ReadByte(b), 1);
  EXPECT_EQ(r->GetLastResult(), 1);
  // A byte read in the middle of a byte takes the whole byte and keeps the bit offset.
  ASSERT_EQ(r->SetPosition(3, 0), 0);
  ASSERT_EQ(r->ReadByte(b), 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(r->GetBitOffset(), 3);
}

TEST(BitStream, PositioningAtAndBeyondTheEnd) {
  RefPtr<CBitStream> r = CBitStream::Create(SplitStorage(Bytes({1, 2, 3, 4}), {2}).Get());
  ASSERT_EQ(r->SetPosition(0, 1), 0);
  EXPECT_EQ(r->SetPosition(0, 5), 1);
  EXPECT_EQ(r->SetPosition(0, -1), 1);
  // Byte position 4 is allowed with bit offset 0 alone: bit 33 lies beyond the 32 present.
  EXPECT_EQ(r->SetPosition(1, 4), 1);
  EXPECT_EQ(r->GetBytePosition(), 1);
  EXPECT_EQ(r->SetPosition(0, 4), 1);  // exactly the end: reported, but moved there
  EXPECT_EQ(r->GetBytePosition(), 4);
  EXPECT_EQ(r->GetRemaining(), 0);
  ASSERT_EQ(r->SetPosition(0, 0), 0);
  EXPECT_EQ(r->MoveBytes(-1), 1);
  EXPECT_EQ(r->GetBytePosition(), 0);
  // Answers 1 like the other moves that land on the end; the position tells this from a refusal.
  EXPECT_EQ(r->SeekToEnd(), 1);
  EXPECT_EQ(r->GetBytePosition(), 4);
  EXPECT_EQ(r->MoveBytes(-3), 0);
  uint8_t b = 0;
  ASSERT_EQ(r->ReadByte(b), 0);
  EXPECT_EQ(b, 2);
}

TEST(BitStream, IsEndWithin) {
  RefPtr<CBitStream> r = CBitStream::Create(SplitStorage(Bytes({1, 2, 3, 4, 5, 6}), {4}).Get());
  ASSERT_EQ(r->SetPosition(0, 4), 0);
  EXPECT_EQ(r->IsEndWithin(2), 0);  // exactly 2 left, all in the current block
  EXPECT_EQ(r->IsEndWithin(3), 1);
  // The argument's type picks the overload: with exactly 2 bytes left, the plain int call above
  // gives 0 and the int64_t one gives 1.
  EXPECT_EQ(r->IsEndWithin(int64_t{2}), 1);
  ASSERT_EQ(r->SetPosition(0, 2), 0);
  EXPECT_EQ(r->IsEndWithin(3), 0);
  // Exactly 4 bytes are left again in full, but 2 lie in this block and 2 in the next, and here
  // the int overload answers 1.
  EXPECT_EQ(r->IsEndWithin(4), 1);
}

TEST(BitStream, ReadBytesShortCount) {
  const std::vector<uint8_t> data = Bytes({1, 2, 3, 4, 5});
  RefPtr<CBitStream> r = CBitStream::Create(ChunkedStorage(data, 2).Get());
  ASSERT_EQ(r->SetPosition(0, 1), 0);
  uint8_t out[8] = {};
  int32_t count = 0;
  // The bytes lie in blocks of 2, 2 and 1, so this read from byte 1 touches all three. Getting 4
  // of 8 still answers 0, so a caller has to look at count.
  EXPECT_EQ(r->ReadBytes(out, 8, count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[3], 5);
  EXPECT_EQ(r->GetBytePosition(), 5);
  EXPECT_EQ(r->ReadBytes(out, 1, count), 1);
  EXPECT_EQ(count, 0);
}

TEST(BitStream, ReadFailsThenSucceedsAfterAppend) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  RefPtr<CBitStream> r = CBitStream::Create(s.Get());
  uint32_t v = 0;
  EXPECT_EQ(r->ReadUInt32(v), 1);
  const uint8_t first[] = {0x12, 0x34};
  s->Append(first, 2);
  // Two of the four bytes are there, yet none is consumed, and the failure does not stop the byte
  // reads that follow.
  EXPECT_EQ(r->ReadUInt32(v), 1);
  EXPECT_EQ(r->GetBytePosition(), 0);
  uint8_t b = 0;
  ASSERT_EQ(r->ReadByte(b), 0);
  ASSERT_EQ(r->ReadByte(b), 0);  // the reader now stands at the end, with no current data
  const uint8_t second[] = {0x56, 0x78, 0x9A};
  s->Append(second, 3);
  // Steps back from 2 to 0, so the next read joins bytes of both appends.
  ASSERT_EQ(r->MoveBytes(-2), 0);
  ASSERT_EQ(r->ReadUInt32(v), 0);
  EXPECT_EQ(v, 0x12345678u);
}

TEST(BitStream, WritesOverwriteInPlace) {
  const std::vector<uint8_t> data(6, 0x00);
  RefPtr<CStreamStorage> s = ChunkedStorage(data, 4);
  RefPtr<CBitStream> r = CBitStream::Create(s.Get());
  ASSERT_EQ(r->SetPosition(4, 0), 0);
  // Eight ones from bit 4 give 0F F0, and the single bit after them turns the second byte into F8.
  ASSERT_EQ(r->WriteBits(8, 0xFF), 0);
  ASSERT_EQ(r->WriteBit(1), 0);
  ASSERT_EQ(r->SetPosition(0, 3), 0);
  ASSERT_EQ(r->WriteUInt16(0xABCD), 0);  // crosses the block boundary
  EXPECT_EQ(r->WriteByte(0x11), 1);  // the last byte: the skip lands on the end
  EXPECT_EQ(r->WriteByte(0x22), 1);  // nothing left to overwrite
  uint8_t out[6] = {};
  // Both byte writes answered 1, so it is the stored bytes that show 0x11 went in and 0x22 did
  // not.
  ASSERT_EQ(s->ReadBytes(out, 0, 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), Bytes({0x0F, 0xF8, 0x00, 0xAB, 0xCD, 0x11}));
  EXPECT_EQ(r->SetPosition(0, 5), 0);
}

TEST(BitStream, SurvivesDiscardOfBlocksBeforeIt) {
  std::vector<uint8_t> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  RefPtr<CStreamStorage> s = ChunkedStorage(data, 8);
  RefPtr<CBitStream> ahead = CBitStream::Create(s.Get());
  RefPtr<CBitStream> behind = CBitStream::Create(s.Get());
  uint8_t b = 0;
  ASSERT_EQ(behind->SetPosition(0, 5), 0);
  ASSERT_EQ(ahead->SetPosition(0, 17), 0);
  ASSERT_EQ(ahead->ReleaseConsumed(), 0);  // keeps the block holding byte 16
  // Of five blocks of 8, the two holding bytes 0 to 15 are gone. The size still counts them, which
  // keeps positions absolute.
  EXPECT_EQ(s->GetBlockCount(), 3);
  EXPECT_EQ(s->GetSize(), 40);
  ASSERT_EQ(ahead->MoveBytes(-1), 0);
  ASSERT_EQ(ahead->ReadByte(b), 0);
  EXPECT_EQ(b, 16);
  uint32_t w = 0;
  ASSERT_EQ(ahead->ReadUInt32(w), 0);  // 17..20 cross into the next block
  EXPECT_EQ(w, 0x11121314u);
  // The reader standing in a dropped block answers 1 and keeps its position.
  EXPECT_EQ(behind->ReadByte(b), 1);
  EXPECT_EQ(behind->GetBytePosition(), 5);
  EXPECT_EQ(behind->MoveBytes(-8), 1);
  // A reader left in a dropped block is usable again once it is placed in a block still held.
  ASSERT_EQ(behind->SetPosition(0, 30), 0);
  ASSERT_EQ(behind->ReadByte(b), 0);
  EXPECT_EQ(b, 30);
  // Moves into dropped data answer 1 and keep the position.
  EXPECT_EQ(ahead->SetPosition(0, 15), 1);
  EXPECT_EQ(ahead->GetBytePosition(), 21);
  EXPECT_EQ(ahead->MoveBytes(-6), 1);
  EXPECT_EQ(ahead->GetBytePosition(), 21);
  ASSERT_EQ(ahead->ReadByte(b), 0);
  EXPECT_EQ(b, 21);
  // Clearing the storage rewinds every reader.
  ASSERT_EQ(s->Clear(), 0);
  EXPECT_EQ(ahead->GetBytePosition(), 0);
  EXPECT_EQ(ahead->ReadByte(b), 1);
}

TEST(BitStream, ReleaseConsumedAtStartDiscardsNothing) {
  RefPtr<CStreamStorage> s = ChunkedStorage(Bytes({1, 2, 3, 4}), 1);
  RefPtr<CBitStream> r = CBitStream::Create(s.Get());
  // Nothing lies before position 0, so even blocks of one byte all stay.
  ASSERT_EQ(r->ReleaseConsumed(), 0);
  EXPECT_EQ(s->GetBlockCount(), 4);
}

TEST(BitStream, AttachMovesToAnotherStorage) {
  RefPtr<CStreamStorage> a = SplitStorage(Bytes({1, 2}), {});
  RefPtr<CStreamStorage> b = SplitStorage(Bytes({7, 8, 9}), {});
  RefPtr<CBitStream> r = CBitStream::Create(a.Get());
  // Moving off 0 first lets the check after Attach show that the position is reset.
  ASSERT_EQ(r->SkipBytes(1), 0);
  ASSERT_EQ(r->Attach(b.Get()), 0);
  EXPECT_EQ(r->GetStorage(), b.Get());
  EXPECT_EQ(r->GetBytePosition(), 0);
  uint8_t v = 0;
  ASSERT_EQ(r->ReadByte(v), 0);
  EXPECT_EQ(v, 7);
  // a no longer tells r about its blocks.
  a->DiscardBefore(10);
  ASSERT_EQ(r->ReadByte(v), 0);
  EXPECT_EQ(v, 8);
  // Attaching null succeeds and leaves a reader of size 0 that has let go of b.
  ASSERT_EQ(r->Attach(nullptr), 0);
  EXPECT_NE(r->GetStorage(), b.Get());
  EXPECT_EQ(r->GetSize(), 0);
}

TEST(BitStream, PlainValueReaderLeavesTheStorageBalanced) {
  RefPtr<CStreamStorage> s = SplitStorage(Bytes({0x40, 0x41}), {1});
  {
    CBitStreamFind local(s.Get());
    uint16_t v = 0;
    ASSERT_EQ(local.ReadUInt16(v), 0);
    EXPECT_EQ(v, 0x4041);
    // One reference is held by s, the other by the reader on the stack, whose destructor gives it
    // back at the closing brace.
    EXPECT_EQ(s->RefCount(), 2u);
  }
  EXPECT_EQ(s->RefCount(), 1u);
  EXPECT_EQ(s->UnregisterReader(nullptr), 2);
}

TEST(BitStream, Crc32CheckValue) {
  const std::string text = "123456789";
  RefPtr<CBitStream> r = CBitStream::Create(
      SplitStorage(std::vector<uint8_t>(text.begin(), text.end()), {4}).Get());
  uint32_t crc = 0;
  ASSERT_EQ(r->ComputeCrc32(9, 0, crc), 0);
  // This variant starts from all ones and has no bit reflection or final inversion; the common
  // CRC-32 of the same text is 0xCBF43926. The cut at 4 makes the sum run across two blocks.
  EXPECT_EQ(crc, 0x0376E6E7u);  // CRC-32/MPEG-2 check value
}

// One forward search and its expected outcome. The name becomes part of the test's name, so it
// must be unique in the list and made of letters and digits.
struct FindCase {
  const char* name;
  std::vector<uint8_t> data;
  int64_t start;
  int32_t bitOffset;
  int32_t result;
  // Compared only when result is 0.
  uint32_t code;
  // Checked for failures too, as it fixes where a later search resumes.
  int64_t endPosition;
};

class FindForward : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindForward, InEveryLayout) {
  const FindCase& c = GetParam();
  // From blocks of one byte up to a single block with all the data, so block ends fall inside the
  // start codes as well as around them.
  for (size_t chunk = 1; chunk <= c.data.size(); ++chunk) {
    RefPtr<CBitStreamFind> r = CBitStreamFind::Create(ChunkedStorage(c.data, chunk).Get());
    ASSERT_EQ(r->SetPosition(c.bitOffset, c.start), 0);
    uint32_t code = 0x1234;
    EXPECT_EQ(r->FindStartCode(&code, true), c.result) << "blocks of " << chunk;
    if (c.result == 0) {
      EXPECT_EQ(code, c.code) << "blocks of " << chunk;
    }
    EXPECT_EQ(r->GetBytePosition(), c.endPosition) << "blocks of " << chunk;
    // A case that began inside the last byte would not pass here: the step to a whole byte is
    // refused there and the bit offset stays.
    EXPECT_EQ(r->GetBitOffset(), 0);
  }
}

// A failed search ends three bytes before the end: 5 - 3 = 2 for PrefixLastWithoutId and 6 - 3 = 3
// for NothingLeavesLastThree. MovesOutOfTheByteFirst starts at bit 5 of byte 0, so it searches
// from byte 1, passes over B3 and finds B8.
INSTANTIATE_TEST_SUITE_P(
    StartCodes, FindForward,
    ::testing::Values(
        FindCase{"ThreeZeros", Bytes({0, 0, 0, 1, 0xBA}), 0, 0, 0, 0xBA, 5},
        FindCase{"AfterOtherByte", Bytes({0x12, 0, 0, 1, 0xE0, 0x55}), 0, 0, 0, 0xE0, 5},
        FindCase{"PrefixLastWithoutId", Bytes({0x12, 0x34, 0, 0, 1}), 0, 0, 1, 0, 2},
        FindCase{"NothingLeavesLastThree", Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), 0, 0, 1, 0, 3},
        FindCase{"TooShortStays", Bytes({0, 0, 1}), 0, 0, 1, 0, 0},
        FindCase{"MovesOutOfTheByteFirst", Bytes({0, 0, 1, 0xB3, 0, 0, 1, 0xB8}), 0, 5, 0, 0xB8, 8},
        FindCase{"FirstOfTwo", Bytes({0xFF, 0, 0, 1, 0x01, 0, 0, 1, 0x02}), 0, 0, 0, 0x01, 5},
        FindCase{"NotBeforeStart", Bytes({0, 0, 1, 0xC0, 0xAA, 0, 0, 1, 0xC1}), 1, 0, 0, 0xC1, 9}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

TEST(FindStartCode, CompletedByLaterData) {
  // Whatever the split, a start code cut by the end of the data present is found once the
  // rest arrives: the search leaves the bytes that may begin it unread.
  const std::vector<uint8_t> whole = Bytes({0x47, 0x11, 0x22, 0, 0, 1, 0xBA, 0x44});
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    RefPtr<CStreamStorage> s = CStreamStorage::Create();
    RefPtr<CBitStreamFind> r = CBitStreamFind::Create(s.Get());
    s->Append(whole.data(), static_cast<int32_t>(cut));
    uint32_t code = 0;
    int32_t result = r->FindStartCode(&code, true);
    // With cut = 6 the prefix at 3 to 5 is present but not BA; the search stops at 6 - 3 = 3 and
    // finds the code from there. Had it gone on to 6, the prefix would be lost. Cuts of 7 and 8
    // succeed at the first search.
    if (result != 0) {
      s->Append(whole.data() + cut, static_cast<int32_t>(whole.size() - cut));
      result = r->FindStartCode(&code, true);
    }
    EXPECT_EQ(result, 0) << "cut at " << cut;
    EXPECT_EQ(code, 0xBAu) << "cut at " << cut;
    EXPECT_EQ(r->GetBytePosition(), 7) << "cut at " << cut;
  }
}

TEST(FindStartCode, Backward) {
  const std::vector<uint8_t> data = Bytes({0, 0, 1, 0xBA, 0x10, 0, 0, 1, 0xE0, 0x20, 0x30});
  for (size_t chunk = 1; chunk <= data.size(); ++chunk) {
    RefPtr<CBitStreamFind> r = CBitStreamFind::Create(ChunkedStorage(data, chunk).Get());
    uint32_t code = 0;
    // Standing on a start code finds it without moving back.
    ASSERT_EQ(r->SetPosition(0, 5), 0);
    ASSERT_EQ(r->FindStartCode(&code, false), 0);
    EXPECT_EQ(code, 0xE0u);
    EXPECT_EQ(r->GetBytePosition(), 9);
    // Set by hand because the find left the reader at 9, behind E0, from where a backward search
    // would meet E0 again.
    ASSERT_EQ(r->SetPosition(0, 4), 0);
    ASSERT_EQ(r->FindStartCode(&code, false), 0);
    EXPECT_EQ(code, 0xBAu);
    EXPECT_EQ(r->GetBytePosition(), 4);
    // Without a place for the code the identifier byte is left unread.
    ASSERT_EQ(r->SetPosition(0, 10), 0);
    ASSERT_EQ(r->FindStartCode(nullptr, false), 0);
    // The code begins at 5 and its prefix takes three bytes, hence 8 and not 9.
    EXPECT_EQ(r->GetBytePosition(), 8);
  }
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(SplitStorage(Bytes({0x11, 0, 0, 2, 0x33}), {2}).Get());
  ASSERT_EQ(r->SetPosition(0, 4), 0);
  // 00 00 02 is a near miss cut by the block end. A failed backward search leaves the reader at
  // the start.
  EXPECT_EQ(r->FindStartCode(nullptr, false), 1);
  EXPECT_EQ(r->GetBytePosition(), 0);
}

TEST(FindStartCode, ForwardOverLargeDataInManyBlocks) {
  std::vector<uint8_t> data(1 << 16, 0xFF);
  // Zeros and ones stand at multiples of 3 with FF between them, so no two zeros touch and the
  // code planted below is the only one.
  for (size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<uint8_t>(i % 5 == 0 ? 0 : 1);
  const size_t at = 40000;
  data[at] = 0; data[at + 1] = 0; data[at + 2] = 1; data[at + 3] = 0xB3;
  // 39999 is a multiple of 3 and held a 1; FF keeps the byte before the code neutral.
  data[at - 1] = 0xFF;
  RefPtr<CBitStreamFind> r = CBitStreamFind::Create(ChunkedStorage(data, 4096).Get());
  uint32_t code = 0;
  ASSERT_EQ(r->FindStartCode(&code, true), 0);
  EXPECT_EQ(code, 0xB3u);
  EXPECT_EQ(r->GetBytePosition(), static_cast<int64_t>(at + 4));
  // No second code exists, so the search runs to 65536 - 3 = 65533.
  EXPECT_EQ(r->FindStartCode(&code, true), 1);
  EXPECT_EQ(r->GetBytePosition(), static_cast<int64_t>(data.size() - 3));
}

TEST(FindStartCode, FilteredSearchActsAsRepeatedSearches) {
  // Bytes rich in 00 and 01 (start codes overlapping, cut by block ends, runs of zeros), short
  // and long enough for the 32-byte scan, and long data with sparse start codes (as in coded
  // pictures), in several layouts; the filtered search must stop where repeating the plain
  // one until an accepted identifier stops, and fail where it fails.
  std::mt19937 rng(11);
  // The codes planted below also use 01 and B2, which are not in this set and must be passed over.
  const TStartCodeSet accepted = {0x00, 0xB3};
  for (int round = 0; round < 90; ++round) {
    const bool sparse = round >= 60;
    // Rounds 0 to 29 use 40 to 439 bytes, the later ones 4096 to 13095; from round 60 on the bytes
    // are evenly random with 40 codes planted.
    std::vector<uint8_t> data(round < 30 ? 40 + rng() % 400 : 4096 + rng() % 9000);
    for (uint8_t& byte : data) {
      const uint32_t pick = rng() % 8;
      byte = sparse ? static_cast<uint8_t>(rng())
                    : pick < 3 ? 0 : pick < 5 ? 1 : pick == 5 ? 0xB3 : static_cast<uint8_t>(rng());
    }
    for (int k = 0; sparse && k < 40; ++k) {
      const size_t at = rng() % (data.size() - 4);
      const uint8_t ids[] = {0x00, 0x01, 0xB2, 0xB3};
      data[at] = 0;
      data[at + 1] = 0;
      data[at + 2] = 1;
      data[at + 3] = ids[rng() % 4];
    }
    const size_t chunk = round < 30 ? 1 + rng() % 40 : 1 + rng() % 3000;
    // From this position on, any identifier stops the search. With 100, a code 01 that begins at
    // 96 is passed over and one that begins at 100 is returned. INT64_MAX turns the rule off.
    const int64_t seeAllFrom = round % 3 == 0 ? static_cast<int64_t>(rng() % data.size()) : INT64_MAX;
    RefPtr<CBitStreamFind> plain = CBitStreamFind::Create(ChunkedStorage(data, chunk).Get());
    RefPtr<CBitStreamFind> filtered = CBitStreamFind::Create(ChunkedStorage(data, chunk).Get());
    // Each find moves on by at least four bytes, so the failed search that breaks out comes well
    // before this bound.
    for (size_t step = 0; step <= data.size(); ++step) {
      uint32_t want = 0x1234, got = 0x1234;
      int32_t wantResult = 0;
      // The position is behind the code just found, so subtracting 4 gives the place where it
      // begins, which is what seeAllFrom is compared with.
      while ((wantResult = plain->FindStartCode(&want, true)) == 0 &&
             !accepted.Has(static_cast<uint8_t>(want)) && plain->GetBytePosition() - 4 < seeAllFrom) {
      }
      const int32_t gotResult = filtered->FindStartCodeIn(accepted, &got, seeAllFrom);
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      ASSERT_EQ(gotResult, wantResult) << where;
      ASSERT_EQ(filtered->GetBytePosition(), plain->GetBytePosition()) << where;
      // A failure ends the round after answer and position have been compared; there is no code to
      // compare then.
      if (wantResult != 0) break;
      ASSERT_EQ(got, want) << where;
    }
  }
}

}  // namespace
}  // namespace qelps::test
