// Packet filler: where packets end, which unit's stamps the PES header carries, how the rest
// of a sector is filled, and the runs recorded for the buffer model.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "esparse/CFrame.h"
#include "support/ProgramStreamWalker.h"
#include "mux/CMpeg1PS.h"
#include "mux/CMpeg2PS.h"
#include "mux/CPacketFiller.h"
#include "mux/IFillerHost.h"
#include "storage/CStreamStorage.h"

namespace qelps {
namespace {

class CFakeHost final : public IFillerHost {
 public:
  std::unique_ptr<CFrame> NextUnit() override {
    if (units.empty()) return nullptr;
    std::unique_ptr<CFrame> f = std::move(units.front());
    units.pop_front();
    return f;
  }
  void WritePacketHeader(CPacket&, int32_t) override {}
  void ResetUnitSearch() override { ++resets; }
  void EnqueuePacket(PacketPtr p) override { closed.push_back(std::move(p)); }
  uint16_t StreamId() const override { return streamId; }
  uint16_t PstdSize() const override { return pstdSize; }
  uint16_t PstdScale() const override { return pstdScale; }

  std::deque<std::unique_ptr<CFrame>> units;
  std::vector<PacketPtr> closed;
  uint16_t streamId = 0xE000;
  uint16_t pstdSize = 0;
  uint16_t pstdScale = 0;
  int resets = 0;
};

struct TUnit {
  int32_t size;
  int32_t type;
  int64_t pts;
  int64_t dts;
};

struct TExpectedPacket {
  int pesHeader;  // PES header length in bytes
  int esBytes;    // unit bytes carried
  int64_t pts;
};

struct TFillCase {
  std::string name;
  bool mpeg2;
  int32_t sectorSize;
  int32_t zeroStuffing;
  int32_t alignMode;
  uint16_t streamId;
  std::vector<TUnit> units;
  std::vector<TExpectedPacket> packets;
};

void PrintTo(const TFillCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<CFrame> MakeUnit(const TUnit& u, uint8_t seed) {
  auto f = std::make_unique<CFrame>();
  std::vector<uint8_t> bytes(static_cast<size_t>(u.size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  f->data->Append(bytes.data(), u.size);
  f->size = f->remaining = u.size;
  f->type = u.type;
  f->pts = u.pts;
  f->dts = u.dts;
  f->decodeTime = u.dts != -1 ? u.dts : u.pts;
  f->randomAccess = u.type == 1;
  return f;
}

class PacketFillerTest : public ::testing::TestWithParam<TFillCase> {};

TEST_P(PacketFillerTest, SectorsAndStamps) {
  const TFillCase& c = GetParam();
  std::unique_ptr<CPSSpecific> w;
  if (c.mpeg2) {
    w = std::make_unique<CMpeg2PS>();
  } else {
    w = std::make_unique<CMpeg1PS>();
  }
  w->SectorSize = c.sectorSize;
  CFakeHost host;
  host.streamId = c.streamId;
  std::vector<uint8_t> es;
  uint8_t seed = 1;
  for (const TUnit& u : c.units) {
    std::unique_ptr<CFrame> f = MakeUnit(u, seed++);
    std::vector<uint8_t> bytes(static_cast<size_t>(u.size));
    f->data->ReadBytes(bytes.data(), 0, u.size);
    es.insert(es.end(), bytes.begin(), bytes.end());
    host.units.push_back(std::move(f));
  }
  CPacketFiller filler(w.get(), &host, c.alignMode, c.zeroStuffing);
  filler.Fill();
  filler.Flush();
  EXPECT_EQ(host.resets, 1);

  ASSERT_EQ(host.closed.size(), c.packets.size());
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < host.closed.size(); ++i) {
    const CPacket& k = *host.closed[i];
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_EQ(k.TotalSize(), static_cast<size_t>(c.sectorSize));
    EXPECT_EQ(k.pesHeader.length, c.packets[i].pesHeader);
    EXPECT_EQ(k.ChunkBytes(), c.packets[i].esBytes);
    EXPECT_EQ(k.pts, c.packets[i].pts);
    const int length = k.pesHeader.bytes[4] << 8 | k.pesHeader.bytes[5];
    // The PES packet ends with the unit bytes; a padding packet may follow it.
    EXPECT_EQ(length, k.pesHeader.length - 6 + c.packets[i].esBytes);
    k.WriteTo(stream);
  }
  // Every byte belongs to the pack header or the packet, and the units come back whole.
  const test::TPsWalk walk =
      test::WalkMuxOutput(stream, static_cast<size_t>(c.sectorSize), static_cast<size_t>(c.zeroStuffing));
  EXPECT_EQ(walk.error, "");
  ASSERT_EQ(walk.es.count(static_cast<uint8_t>(c.streamId >> 8)), 1u);
  EXPECT_TRUE(walk.es.at(static_cast<uint8_t>(c.streamId >> 8)) == es);
}

constexpr int64_t kP = 900000;
constexpr int64_t kD = 896400;

std::vector<TFillCase> Cases() {
  std::vector<TFillCase> v = {
      {"StampedUnitThenContinuations", true, 2048, 0, 0, 0xE000, {{5000, 1, kP, kD}},
       {{19, 2015, kP}, {9, 2025, -1}, {9, 960, -1}}},
      // An unstamped unit keeps 24 bytes free for a header; the shorter header leaves room that
      // the same unit fills.
      {"UnstampedUnitFillsFreedBytes", true, 2048, 0, 0, 0xE000, {{5000, 1, -1, -1}},
       {{9, 2025, -1}, {9, 2025, -1}, {9, 950, -1}}},
      // alignMode 2: a P picture continues the packet (losing its own stamps); an I picture
      // closes it with padding and opens a packet with its own stamps.
      {"IPictureStartsPacket", true, 2048, 0, 2, 0xE000,
       {{1000, 1, kP, kD}, {500, 2, kP + 7200, kD + 3600}, {800, 1, kP + 10800, kD + 7200}},
       {{19, 1500, kP}, {19, 800, kP + 10800}}},
      {"EveryUnitStartsPacket", true, 2048, 0, 1, 0xE000, {{300, 2, kP, kD}, {300, 3, kP + 3600, -1}},
       {{19, 300, kP}, {14, 300, kP + 3600}}},
      // Audio packs with 20 zero bytes: PES_packet_length covers the sector minus those bytes.
      {"AudioZeroStuffingMpeg1", false, 2324, 20, 0, 0xC000,
       {{1000, 1, kP, -1}, {1000, 1, kP + 2160, -1}, {1000, 1, kP + 4320, -1}},
       {{17, 2275, kP}, {18, 725, -1}}},
      {"PrivateStreamHeaderSize", true, 2048, 0, 0, 0xBD80, {{100, 1, -1, -1}}, {{18, 100, -1}}},
  };
  // A packet closed with 1 to 6 bytes of its sector left: those bytes become stuffing inside
  // its PES header; with 7 a padding packet fits.
  for (int left = 0; left <= 7; ++left) {
    const int stuffed = left <= 6 ? left : 0;
    v.push_back({"Mpeg2CloseWith" + std::to_string(left) + "Left", true, 2048, 0, 1, 0xE000,
                 {{2048 - 14 - 19 - left, 1, kP, kD}, {100, 1, kP + 3600, kD + 3600}},
                 {{19 + stuffed, 2048 - 14 - 19 - left, kP}, {19, 100, kP + 3600}}});
    v.push_back({"Mpeg1CloseWith" + std::to_string(left) + "Left", false, 2324, 0, 1, 0xE000,
                 {{2324 - 12 - 18 - left, 1, kP, kD}, {100, 1, kP + 3600, kD + 3600}},
                 {{18 + stuffed, 2324 - 12 - 18 - left, kP}, {18, 100, kP + 3600}}});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Filler, PacketFillerTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The runs of a packet carry the decoding time of the unit that still has it; a continuation
// run closing a packet carries none, and the packet takes over the unit's decoding time.
TEST(PacketFillerRuns, DecodingTimesOfRuns) {
  CMpeg2PS w;
  CFakeHost host;
  host.units.push_back(MakeUnit({3000, 1, kP, kD}, 1));
  host.units.push_back(MakeUnit({500, 2, kP + 3600, kD + 3600}, 2));
  CPacketFiller filler(&w, &host, 0, 0);
  filler.Fill();
  filler.Flush();
  ASSERT_EQ(host.closed.size(), 2u);
  const CPacket& a = *host.closed[0];
  ASSERT_EQ(a.chunks.size(), 1u);
  EXPECT_EQ(a.chunks[0].time, kD);
  EXPECT_EQ(a.decodeTime, kD);
  EXPECT_EQ(a.dueTime, kD);
  EXPECT_TRUE(a.randomAccess);
  const CPacket& b = *host.closed[1];
  // Rest of the first unit (its time already taken over), then the second unit.
  ASSERT_EQ(b.chunks.size(), 2u);
  EXPECT_EQ(b.chunks[0].time, -1);
  EXPECT_EQ(b.chunks[1].time, kD + 3600);
  EXPECT_EQ(b.unitTypes, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(a.unitTypes, std::vector<int32_t>{});
}

// A sector too small for a header and data makes no packets instead of looping.
TEST(PacketFillerRuns, TinySectorMakesNoPackets) {
  CMpeg2PS w;
  w.SectorSize = 30;
  CFakeHost host;
  host.units.push_back(MakeUnit({3000, 1, kP, kD}, 1));
  CPacketFiller filler(&w, &host, 2, 0);
  filler.Fill();
  filler.Flush();
  EXPECT_TRUE(host.closed.empty());
  ASSERT_TRUE(filler.currentFrame);
  EXPECT_EQ(filler.currentFrame->remaining, 3000);
}

}  // namespace
}  // namespace qelps
