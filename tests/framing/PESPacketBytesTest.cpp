/*
 * Checks that a packet referring to a run inside block storage reads and forwards exactly that
 * run. A 40-byte input is stored as eight 5-byte blocks, and the packet covers 22 bytes from
 * position 8. Each table case goes through ReadBytes and through AppendTo into a fresh storage,
 * and both must agree on result and bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "framing/CPESPacket.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {
namespace {

// A packet cut across several input blocks reads and hands on exactly its own bytes.
TEST(PESPacketBytes, RunsAcrossInputBlocksReadAsTheInput) {
  std::vector<uint8_t> bytes(40);
  std::iota(bytes.begin(), bytes.end(), uint8_t{100});
  RefPtr<CStreamStorage> input = CStreamStorage::Create();
  for (size_t at = 0; at < bytes.size(); at += 5) ASSERT_EQ(input->Append(bytes.data() + at, 5), 0);
  ASSERT_EQ(input->DiscardBefore(5), 0);  // the first block is gone

  RefPtr<CPESPacket> packet = MakeRef<CPESPacket>();
  EXPECT_EQ(packet->SetBytes(input.Get(), 3, 10), 1) << "begins in a discarded block";
  EXPECT_EQ(packet->SetBytes(input.Get(), 30, 11), 1) << "runs past the end";
  EXPECT_FALSE(packet->HasBytes());
  // Covers [8, 30): it starts inside the block [5, 10) and ends exactly on a block edge.
  ASSERT_EQ(packet->SetBytes(input.Get(), 8, 22), 0);
  EXPECT_EQ(packet->Position(), 8);
  EXPECT_EQ(packet->Size(), 22);

  struct TCase {
    int64_t offset, count;
    int32_t result;
  };
  // Offsets count from the packet's start, so block edges fall at 2, 7, 12 and 17. An empty run at
  // the end (22) is accepted, one beyond it (23) is refused.
  const TCase cases[] = {
      {0, 22, 0}, {0, 2, 0}, {2, 5, 0}, {2, 6, 0}, {7, 13, 0}, {21, 1, 0}, {22, 0, 0},
      {21, 2, 1}, {-1, 2, 1}, {23, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.count);
    std::vector<uint8_t> read(static_cast<size_t>(std::max<int64_t>(c.count, 0)), 0);
    ASSERT_EQ(packet->ReadBytes(read.data(), c.offset, c.count), c.result);
    RefPtr<CStreamStorage> framer = CStreamStorage::Create();
    ASSERT_EQ(packet->AppendTo(*framer, c.offset, c.count), c.result);
    if (c.result != 0) {
      // A refused run must not be appended in part, although {21, 2} has one valid byte.
      EXPECT_EQ(framer->GetSize(), 0);
      continue;
    }
    const std::vector<uint8_t> expected(bytes.begin() + 8 + c.offset, bytes.begin() + 8 + c.offset + c.count);
    EXPECT_EQ(read, expected);
    std::vector<uint8_t> appended(static_cast<size_t>(framer->GetSize()));
    ASSERT_EQ(framer->CopyAll(appended.data()), 0);
    EXPECT_EQ(appended, expected);
  }

  // The packet keeps its blocks alive after the input let them go.
  input = nullptr;
  std::vector<uint8_t> read(22);
  ASSERT_EQ(packet->ReadBytes(read.data(), 0, 22), 0);
  EXPECT_EQ(read, std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 30));
}

}  // namespace
}  // namespace qelps::test
