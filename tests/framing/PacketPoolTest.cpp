#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "framing/CPacketPool.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {
namespace {

// A packet of the pool filled the way the pack parser fills one: it refers to the input
// blocks.
RefPtr<CPESPacket> Fill(CPacketPool& pool, CStreamStorage* input, uint8_t streamId) {
  RefPtr<CPESPacket> packet = pool.Take();
  packet->stream_id = streamId;
  packet->payloadOffset = 9;
  packet->packScr = 1234;
  EXPECT_EQ(packet->SetBytes(input, 0, static_cast<int32_t>(input->GetSize())), 0);
  return packet;
}

RefPtr<CStreamStorage> Input(std::vector<uint8_t>& bytes) {
  RefPtr<CStreamStorage> input = CStreamStorage::Create();
  EXPECT_EQ(input->Append(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  return input;
}

TEST(PacketPool, ReleasedPacketComesBackEmptyAndReset) {
  std::vector<uint8_t> bytes(64, 0x5A);
  RefPtr<CStreamStorage> input = Input(bytes);
  RefPtr<CPacketPool> pool = MakeRef<CPacketPool>();

  RefPtr<CPESPacket> first = Fill(*pool, input.Get(), CPESPacket::kPrivateStream1);
  EXPECT_EQ(first->GetSubStreamId(), 0x5A);
  CPESPacket* const address = first.Get();
  first = nullptr;

  RefPtr<CPESPacket> again = pool->Take();
  ASSERT_EQ(again.Get(), address) << "the released packet is reused";
  EXPECT_FALSE(again->HasBytes()) << "a spare keeps no input bytes";
  EXPECT_EQ(input->GetBlock(0)->RefCount(), 1u) << "only the input holds its block";
  EXPECT_EQ(again->Size(), 0);
  EXPECT_EQ(again->stream_id, 0);
  EXPECT_EQ(again->payloadOffset, 0);
  EXPECT_EQ(again->packScr, 0);
  EXPECT_EQ(again->GetHeaderInfo(), nullptr);
  // The sub-stream byte read before is not remembered for the new bytes.
  std::vector<uint8_t> other(64, 0x81);
  RefPtr<CStreamStorage> input2 = Input(other);
  again->stream_id = CPESPacket::kPrivateStream1;
  again->payloadOffset = 9;
  ASSERT_EQ(again->SetBytes(input2.Get(), 0, 64), 0);
  EXPECT_EQ(again->GetSubStreamId(), 0x81);
}

TEST(PacketPool, CopyOfAReusedPacketKeepsItsBytes) {
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  RefPtr<CStreamStorage> input = Input(bytes);
  RefPtr<CPacketPool> pool = MakeRef<CPacketPool>();

  RefPtr<CPESPacket> original = Fill(*pool, input.Get(), 0xE0);
  RefPtr<CPESPacket> copy = MakeRef<CPESPacket>(*original);  // shares the blocks
  original = nullptr;
  input = nullptr;  // the copy alone keeps the bytes alive now

  std::vector<uint8_t> other(64, 0xEE);
  RefPtr<CStreamStorage> input2 = Input(other);
  RefPtr<CPESPacket> next = Fill(*pool, input2.Get(), 0xE0);
  // The copy still reads its bytes, also after the pool handed its original out again.
  ASSERT_EQ(copy->Size(), 64);
  std::vector<uint8_t> read(64);
  ASSERT_EQ(copy->ReadBytes(read.data(), 0, 64), 0);
  EXPECT_EQ(read, bytes);
  ASSERT_EQ(next->ReadBytes(read.data(), 0, 64), 0);
  EXPECT_EQ(read, other);
}

TEST(PacketPool, PacketsOutliveTheirPool) {
  std::vector<uint8_t> bytes(32, 1);
  RefPtr<CStreamStorage> input = Input(bytes);
  RefPtr<CPacketPool> pool = MakeRef<CPacketPool>();
  RefPtr<CPESPacket> spare = Fill(*pool, input.Get(), 0xC0);
  RefPtr<CPESPacket> held = Fill(*pool, input.Get(), 0xC0);
  spare = nullptr;  // into the pool
  pool = nullptr;   // the owner lets go while a packet is out
  uint8_t last = 0;
  EXPECT_EQ(held->ReadBytes(&last, 31, 1), 0);
  EXPECT_EQ(last, 1);
  held = nullptr;  // the last packet back takes the pool and its spares with it (leak checked)
}

}  // namespace
}  // namespace qelps::test
