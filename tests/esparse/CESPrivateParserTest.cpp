#include "esparse/CESPrivateParser.h"

#include <gtest/gtest.h>

#include "ParserTestSupport.h"
#include "esparse/ParserFactory.h"
#include "mux/CPacket.h"

namespace qelps::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int64_t kDelay500 = 45000;

// A subpicture unit as it would start: its 16-bit size and control offset, then filler.
Bytes Unit(uint16_t size, uint8_t fill) {
  Bytes b(size, fill);
  b[0] = static_cast<uint8_t>(size >> 8);
  b[1] = static_cast<uint8_t>(size);
  b[2] = 0;
  b[3] = 4;
  return b;
}

TEST(CESPrivateParser, EverySampleIsOneUnitInOrderAndUnchanged) {
  FakeHost host = HostWithDelay(500);
  CESPrivateParser parser(host);
  const Bytes a = Unit(40, 0x11), b = Unit(300, 0x22), c = Unit(4, 0x33);
  Feed(parser, a, 900000);
  Feed(parser, b, 900000 + 9000);
  Feed(parser, c);  // no time
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(FrameBytes(*units[0]), a);
  EXPECT_EQ(FrameBytes(*units[1]), b);
  EXPECT_EQ(FrameBytes(*units[2]), c);
  // The first stamp of all fixes the time base so that this unit presents at the start delay.
  EXPECT_TRUE(host.timeBase.set);
  EXPECT_EQ(host.timeBase.value, 900000 - kDelay500);
  const int64_t pts[] = {kDelay500, kDelay500 + 9000, -1};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(units[k]->type, 1);
    EXPECT_TRUE(units[k]->randomAccess);
    EXPECT_EQ(units[k]->pts, pts[k]);
    EXPECT_EQ(units[k]->dts, -1);
    EXPECT_EQ(units[k]->decodeTime, pts[k]);
    EXPECT_EQ(units[k]->remaining, units[k]->size);
  }
  EXPECT_EQ(parser.BytesDelivered(), 344);
  EXPECT_EQ(parser.NextFrame(), nullptr);
}

TEST(CESPrivateParser, StampsBeforeTheTimeBaseAreDroppedUntilOneIsNot) {
  FakeHost host = HostWithDelay(0);
  host.timeBase = {true, 90000};  // set by another stream
  CESPrivateParser parser(host);
  Feed(parser, Unit(20, 1), 45000, 40000);  // before the base
  Feed(parser, Unit(20, 2), 180000, 170000);
  const auto units = Drain(parser);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]->pts, -1);
  EXPECT_EQ(units[0]->decodeTime, -1);
  EXPECT_EQ(units[1]->pts, 90000);
  EXPECT_EQ(units[1]->dts, -1);  // the sample's DTS is not used
  EXPECT_FALSE(parser.NegativeStamp());
  EXPECT_EQ(host.timeBase.value, 90000);
}

TEST(CESPrivateParser, EachPacketOpensWithTheSubStreamIdentifier) {
  FakeHost host;
  host.settings.streamId = 0xBD21;
  auto parser = CreateParser(ClassifyStream(0xBD21, 0).parser, host);
  ASSERT_NE(parser, nullptr);
  EXPECT_NE(dynamic_cast<CESPrivateParser*>(parser.get()), nullptr);
  EXPECT_FALSE(parser->DetectFormat());
  EXPECT_EQ(parser->FindSync(), 0u);
  EXPECT_EQ(parser->GetFormatBlock(), nullptr);
  auto packet = MakeRef<CPacket>();
  packet->left = 2000;
  parser->WritePacketHeader(*packet, 0);
  ASSERT_EQ(packet->payload.size(), 1u);
  EXPECT_EQ(packet->payload[0], 0x21);
  EXPECT_EQ(packet->left, 1999);
  EXPECT_TRUE(packet->parserBlock.empty());  // nothing ahead of the PES header
  packet->payload.push_back(0x55);
  parser->WritePacketHeader(*packet, 1);  // the same packet: no second byte
  EXPECT_EQ(packet->payload.size(), 2u);
  EXPECT_EQ(packet->left, 1999);
}

}  // namespace
}  // namespace qelps::test
