#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "framing/CPacketPool.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {
namespace {

// A packet of the pool filled the way the pack parser fills one: its storage references the
// input bytes.
RefPtr<CPESPacket> Fill(CPacketPool& pool, CStreamStorage* input, uint8_t streamId) {
  RefPtr<CPESPacket> packet = pool.Take();
  packet->range.size = static_cast<int32_t>(input->GetSize());
  packet->stream_id = streamId;
  packet->payloadOffset = 9;
  packet->packScr = 1234;
  EXPECT_EQ(packet->range.Storage()->AppendRange(input, 0, input->GetSize()), 0);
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
  EXPECT_EQ(again->range.Storage()->GetSize(), 0) << "a spare keeps no input bytes";
  EXPECT_EQ(again->range.Storage()->GetBlockCount(), 0);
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
  again->range.size = 64;
  ASSERT_EQ(again->range.Storage()->AppendRange(input2.Get(), 0, 64), 0);
  EXPECT_EQ(again->GetSubStreamId(), 0x81);
}

TEST(PacketPool, PacketWhoseReaderIsSharedIsNotReused) {
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  RefPtr<CStreamStorage> input = Input(bytes);
  RefPtr<CPacketPool> pool = MakeRef<CPacketPool>();

  RefPtr<CPESPacket> original = Fill(*pool, input.Get(), 0xE0);
  RefPtr<CPESPacket> copy = MakeRef<CPESPacket>(*original);  // shares the reader
  original = nullptr;

  RefPtr<CPESPacket> next = pool->Take();
  EXPECT_NE(next->range.Storage(), copy->range.Storage());
  // The copy still reads its bytes, also after the pool handed out a packet again.
  ASSERT_EQ(copy->range.Storage()->GetSize(), 64);
  std::vector<uint8_t> read(64);
  ASSERT_EQ(copy->range.Storage()->ReadBytes(read.data(), 0, 64), 0);
  EXPECT_EQ(read, bytes);
}

TEST(PacketPool, PacketsOutliveTheirPool) {
  std::vector<uint8_t> bytes(32, 1);
  RefPtr<CStreamStorage> input = Input(bytes);
  RefPtr<CPacketPool> pool = MakeRef<CPacketPool>();
  RefPtr<CPESPacket> spare = Fill(*pool, input.Get(), 0xC0);
  RefPtr<CPESPacket> held = Fill(*pool, input.Get(), 0xC0);
  spare = nullptr;  // into the pool
  pool = nullptr;   // the owner lets go while a packet is out
  EXPECT_EQ(held->range.Storage()->GetSize(), 32);
  held = nullptr;  // the last packet back takes the pool and its spares with it (leak checked)
}

}  // namespace
}  // namespace qelps::test
