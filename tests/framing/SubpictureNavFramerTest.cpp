// Subpicture units and navigation packets out of the program stream demultiplexer, on small
// program streams built by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FramingTestSupport.h"
#include "support/PsBuilder.h"
#include "navdata/NavTestSupport.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

using test::PesOptions;
using test::PsBuilder;

// The stream id the demultiplexer uses: the PES stream id in the high byte, the sub-stream byte in
// the low one.
constexpr uint16_t kSubpicture = 0xBD20;
constexpr uint8_t kSubpictureSubStream = 0x20;

ComPtr<IQELPSDemuxer> NewDemuxer() {
  ComPtr<IQELPSDemuxer> d;
  QelCreateInstance(CLSID_QELPSDemuxer, d.Out());
  return d;
}

// ASSERT_EQ returns only from this helper, so after a failure here the calling test still runs on.
void Send(IQELPSDemuxer* d, const std::vector<uint8_t>& bytes) {
  ComPtr<IUnknown> sample = test::MakeDataSample(bytes.data(), bytes.size());
  int32_t added = 0;
  ASSERT_EQ(d->SendData(sample.Get(), &added), S_OK);
}

// A null sample marks the end of input. The tests call this before the last TakeUnits so that data
// still waiting for more input is settled.
void End(IQELPSDemuxer* d) {
  int32_t added = 0;
  ASSERT_EQ(d->SendData(nullptr, &added), S_OK);
}

struct TUnit {
  std::vector<uint8_t> bytes;
  bool hasTime = false;
  double time = 0;
  bool discontinuity = false;
};

// Every subpicture sample ready now.
std::vector<TUnit> TakeUnits(IQELPSDemuxer* d, uint16_t id = kSubpicture) {
  std::vector<TUnit> units;
  // ReceiveData answers S_OK even when nothing is ready, so the null pointer and not the result
  // ends the loop.
  for (;;) {
    ComPtr<IUnknown> out;
    EXPECT_EQ(d->ReceiveData(id, out.Out()), S_OK);
    if (!out) return units;
    auto sample = QueryAs<ISampleData>(out.Get());
    EXPECT_TRUE(sample);
    if (!sample) return units;
    TUnit u;
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    sample->get_Buffer(&buffer);
    sample->get_DataSize(&size);
    // The bytes are copied here because the sample is released at the end of each pass.
    u.bytes.assign(buffer, buffer + size);
    VARIANT_BOOL flag = 0;
    sample->get_TimePresent(&flag);
    u.hasTime = flag != 0;
    sample->get_Time(&u.time);
    sample->get_Discontinuity(&flag);
    u.discontinuity = flag != 0;
    units.push_back(std::move(u));
  }
}

// A subpicture unit of `size` bytes: its 16-bit size, then a counting pattern.
std::vector<uint8_t> Unit(uint16_t size, uint8_t seed = 0) {
  // The size must be at least 2, because the size field is written unconditionally and counts its
  // own two bytes. Unit(3000) starts with 0x0B 0xB8.
  std::vector<uint8_t> u(size);
  u[0] = uint8_t(size >> 8);
  u[1] = uint8_t(size);
  // The seed shifts the pattern, so units built with different seeds cannot be mistaken for each
  // other.
  for (std::size_t k = 2; k < u.size(); ++k) u[k] = uint8_t(seed + k * 13);
  return u;
}

// Takes the half-open range [from, to); both ends must lie within the vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, std::size_t from, std::size_t to) {
  return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

// One pack with one subpicture packet carrying `part`, with a PTS when pts >= 0.
void SubpicturePack(PsBuilder& ps, int64_t scr, const std::vector<uint8_t>& part, int64_t pts = -1) {
  // The sub-stream byte goes ahead of the part and is not a byte of the unit, so the expected
  // output never contains it.
  std::vector<uint8_t> payload{kSubpictureSubStream};
  payload.insert(payload.end(), part.begin(), part.end());
  PesOptions o;
  o.pts = pts;
  ps.Pack2(scr).Pes2(0xBD, payload, o);
}

// The unit is cut into two halves of 1500 bytes and only the first packet has a PTS. The sample
// must carry that stamp in milliseconds: 90000 ticks / 90 = 1000.
TEST(SubpictureFramer, AUnitSpanningPacketsComesOutWholeAtItsAnnouncedSize) {
  const std::vector<uint8_t> unit = Unit(3000);
  PsBuilder ps;
  SubpicturePack(ps, 1000, Slice(unit, 0, 1500), 90000);
  SubpicturePack(ps, 2000, Slice(unit, 1500, 3000));
  auto d = NewDemuxer();
  Send(d.Get(), ps.End().bytes);
  End(d.Get());
  const auto units = TakeUnits(d.Get());
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, unit);
  EXPECT_TRUE(units[0].hasTime);
  EXPECT_DOUBLE_EQ(units[0].time, 1000.0);
  EXPECT_TRUE(units[0].discontinuity);
}

TEST(SubpictureFramer, ASizeSplitAfterItsFirstByteIsReadAcrossPackets) {
  // The first packet carries one payload byte; the unit must not stall.
  const std::vector<uint8_t> first = Unit(600, 1), second = Unit(40, 2);
  // Three builders allow the input to be sent in three steps, with a look at the output after
  // each.
  PsBuilder a, b, c;
  SubpicturePack(a, 1000, Slice(first, 0, 1), 9000);
  SubpicturePack(b, 2000, Slice(first, 1, 300));
  SubpicturePack(c, 3000, Slice(first, 300, 600));
  SubpicturePack(c, 4000, second, 18000);
  auto d = NewDemuxer();
  Send(d.Get(), a.bytes);
  // Only 0x02 of the size 0x0258 (600) has arrived, so the unit's length is not known yet.
  EXPECT_TRUE(TakeUnits(d.Get()).empty());
  Send(d.Get(), b.bytes);
  EXPECT_TRUE(TakeUnits(d.Get()).empty());
  Send(d.Get(), c.End().bytes);
  End(d.Get());
  const auto units = TakeUnits(d.Get());
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, first);
  // The time is that of the packet that opened the unit, 9000 / 90, although the size was complete
  // only one packet later.
  EXPECT_DOUBLE_EQ(units[0].time, 100.0);
  EXPECT_EQ(units[1].bytes, second);
  EXPECT_DOUBLE_EQ(units[1].time, 200.0);
  EXPECT_FALSE(units[1].discontinuity);
}

// Seven packs give three units. Each dropped piece sits next to a good unit, so a framer that kept
// stray bytes or stayed stuck on a damaged size would spoil a neighbour.
TEST(SubpictureFramer, StrayPacketsAndDamagedOrUnfinishedUnitsAreDropped) {
  const std::vector<uint8_t> good = Unit(100, 3), alsoGood = Unit(50, 4);
  PsBuilder ps;
  SubpicturePack(ps, 1000, Slice(good, 0, 60));  // no PTS and no unit open: dropped
  SubpicturePack(ps, 2000, good, 9000);
  SubpicturePack(ps, 3000, {0x00, 0x02, 0xAA, 0xBB}, 18000);  // announces 2 bytes: damaged
  SubpicturePack(ps, 4000, Slice(alsoGood, 0, 10), 27000);
  SubpicturePack(ps, 4500, Slice(alsoGood, 10, 50));
  // Bytes after the announced size in the unit's last packet are not part of it.
  std::vector<uint8_t> tail = Unit(20, 5);
  tail.insert(tail.end(), {1, 2, 3});
  SubpicturePack(ps, 5000, tail, 36000);
  // Only 400 of the announced 900 bytes arrive. The end of input must drop this unit and not hand
  // it out short.
  SubpicturePack(ps, 6000, Slice(Unit(900, 6), 0, 400), 45000);  // never reaches its size
  auto d = NewDemuxer();
  Send(d.Get(), ps.End().bytes);
  End(d.Get());
  const auto units = TakeUnits(d.Get());
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].bytes, good);
  EXPECT_EQ(units[1].bytes, alsoGood);
  EXPECT_DOUBLE_EQ(units[1].time, 300.0);
  EXPECT_EQ(units[2].bytes, Unit(20, 5));
  // Every unit's own size field equals the bytes handed out.
  for (const TUnit& u : units) EXPECT_EQ(std::size_t(u.bytes[0] << 8 | u.bytes[1]), u.bytes.size());
}

// Units of many packets, with damage between them, fed in host pieces of 1, 7, 2048 and
// 1 000 000 bytes: each unit comes out as the bytes it was built from, with its time.
TEST(SubpictureFramer, UnitsAcrossPacketsAndPiecesAreTheirOwnBytes) {
  PsBuilder ps;
  std::vector<std::vector<uint8_t>> expected;
  std::vector<double> times;
  int64_t scr = 1000;
  for (int k = 0; k < 6; ++k) {
    // Sizes run from 2500 to 6005 bytes, so a unit takes between 4 and 9 packets. The first is cut
    // into 700 + 700 + 700 + 400.
    const std::vector<uint8_t> unit = Unit(uint16_t(2500 + 701 * k), uint8_t(k));
    const int64_t pts = 9000 * (k + 1);
    // Packets of 700 bytes; the last one carries bytes beyond the unit's size.
    for (std::size_t off = 0; off < unit.size(); off += 700) {
      std::vector<uint8_t> part = Slice(unit, off, std::min(unit.size(), off + 700));
      if (off + 700 >= unit.size()) part.insert(part.end(), {0xEE, 0xEE, 0xEE});
      // Only the packet that opens a unit is stamped. The SCR rises by 100 with every pack.
      SubpicturePack(ps, scr += 100, part, off == 0 ? pts : -1);
    }
    expected.push_back(unit);
    times.push_back(double(pts) / 90.0);
    // Between units: a stray packet without a stamp, then a stamped unit too small to be one.
    SubpicturePack(ps, scr += 100, {0x10, 0x00, 0x01, 0x02});
    // The announced size 3 matches the three bytes sent, so this one is complete and is dropped
    // for its size alone. If it were accepted, an extra unit would appear 50 ms after the real
    // one.
    SubpicturePack(ps, scr += 100, {0x00, 0x03, 0x09}, pts + 4500);
  }
  const std::vector<uint8_t> bytes = ps.End().bytes;
  for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(2048), std::size_t(1000000)}) {
    SCOPED_TRACE(piece);
    // Each piece size gets a new demultiplexer, so the discontinuity mark is expected on the first
    // unit of each run.
    auto d = NewDemuxer();
    std::vector<TUnit> units;
    for (std::size_t off = 0; off < bytes.size(); off += piece) {
      Send(d.Get(), Slice(bytes, off, std::min(bytes.size(), off + piece)));
      // Units are collected after each piece, which keeps their order and shows that reading in
      // between does not disturb a unit still being built.
      for (TUnit& u : TakeUnits(d.Get())) units.push_back(std::move(u));
    }
    End(d.Get());
    for (TUnit& u : TakeUnits(d.Get())) units.push_back(std::move(u));
    ASSERT_EQ(units.size(), expected.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].bytes, expected[i]) << i;
      EXPECT_TRUE(units[i].hasTime);
      EXPECT_DOUBLE_EQ(units[i].time, times[i]) << i;
      // The dropped packets between units do not count as a break: only the very first unit is
      // marked.
      EXPECT_EQ(units[i].discontinuity, i == 0);
    }
  }
}

TEST(SubpictureFramer, TheFirstUnitAfterClearCarriesTheDiscontinuityMark) {
  auto d = NewDemuxer();
  // Both rounds use the same demultiplexer. The second sends the same packs again, with SCR and
  // PTS back at their first values, and must look just like the first.
  for (int round = 0; round < 2; ++round) {
    PsBuilder ps;
    SubpicturePack(ps, 1000, Unit(30, 7), 9000);
    SubpicturePack(ps, 2000, Unit(30, 8), 18000);
    Send(d.Get(), ps.bytes);
    PsBuilder more;
    more.Pack2(3000);  // completes the last pack
    Send(d.Get(), more.bytes);
    const auto units = TakeUnits(d.Get());
    ASSERT_EQ(units.size(), 2u) << round;
    EXPECT_TRUE(units[0].discontinuity);
    EXPECT_FALSE(units[1].discontinuity);
    // Without this call the first unit of the second round would simply continue the stream and
    // carry no mark.
    d->ClearStream(kSubpicture);
  }
}

// ------------------------------------------------------------------------------------------
// Navigation packets.

std::vector<uint8_t> Body(const std::vector<uint8_t>& packet) { return Slice(packet, 6, packet.size()); }

// Returns null when the call yields no object; ReceiveData must answer S_OK in either case.
ComPtr<IUnknown> Take(IQELPSDemuxer* d, uint16_t id) {
  ComPtr<IUnknown> out;
  EXPECT_EQ(d->ReceiveData(id, out.Out()), S_OK);
  return out;
}

// Three kinds of navigation packet go in and each is read under its own id, whose low byte is the
// sub-stream: 0xBF00, 0xBF01 and 0xBF50. Field positions count from the start of the whole packet,
// while Body cuts off the first 6 bytes because they are not part of the payload given to Plain.
TEST(NavFramers, EachNavigationPacketComesOutAsItsObjectAtOnce) {
  std::vector<uint8_t> pci = navtest::NavPacket(0x00, 986), dsi = navtest::NavPacket(0x01, 1024);
  navtest::HandPut(pci, 7, 0, 32, 0x11223344);   // LBA
  navtest::HandPut(pci, 149, 2, 10, 720 - 1);    // button 0 start x
  navtest::HandPut(dsi, 11, 0, 32, 0x11223344);  // LBA
  navtest::HandPut(dsi, 245, 0, 32, 0xC0000099);  // forward step 18
  std::vector<uint8_t> rdi = navtest::NavPacket(0x50, 2002);
  navtest::HandPut(rdi, 29, 0, 4, 2);  // aspect ratio mode 16:9
  PsBuilder ps;
  ps.Pack2(1000).Plain(0xBF, Body(pci)).Plain(0xBF, Body(dsi));
  ps.Pack2(2000).Plain(0xBF, Body(rdi));
  ps.Pack2(3000);  // completes the last pack
  auto d = NewDemuxer();
  Send(d.Get(), ps.bytes);
  int32_t type = -1;
  d->StreamMediaTypeByID(0xBF00, &type);
  EXPECT_EQ(type, 0);

  // The object from Take lives until the end of this statement; the queried pointer holds its own
  // reference from then on.
  auto p = QueryAs<IQELDVDPCIPacket>(Take(d.Get(), 0xBF00).Get());
  ASSERT_TRUE(p);
  uint32_t u = 0;
  p->get_LBA(&u);
  EXPECT_EQ(u, 0x11223344u);
  ComPtr<IQELDVDHighlightPacket> h;
  p->GetDVDHighlightPacket(h.Out());
  ComPtr<IQELDVDButtonInfo> b;
  h->ButtonInfoGetAt(0, b.Out());
  int32_t x = 0;
  b->get_StartX(&x);
  EXPECT_EQ(x, 719);
  // One packet gives one object, so a second call comes back empty.
  EXPECT_FALSE(Take(d.Get(), 0xBF00));

  auto s = QueryAs<IQELDVDDSIPacket>(Take(d.Get(), 0xBF01).Get());
  ASSERT_TRUE(s);
  s->get_NextVOBUOffset(18, &u);
  EXPECT_EQ(u, 0xC0000099u);
  auto r = QueryAs<IQELDVDRDIPacket>(Take(d.Get(), 0xBF50).Get());
  ASSERT_TRUE(r);
  int32_t ax = 0;
  r->get_AspectRatioX(&ax);
  EXPECT_EQ(ax, 16);
}

// A cut packet, one with a sub-stream of no known kind and one full of random values are mixed
// with a good DSI packet and a subpicture unit. The good ones must come through unharmed.
TEST(NavFramers, ShortWrongAndGarbagePacketsLoseNothingElse) {
  // The fixed seed makes each run use the same garbage.
  std::mt19937 random(11);
  std::vector<uint8_t> garbage = navtest::NavPacket(0x00, 986);
  // Starts at 7 to keep the start code, the length and the sub-stream byte; only the fields behind
  // them are random.
  for (std::size_t k = 7; k < garbage.size(); ++k) garbage[k] = uint8_t(random());
  std::vector<uint8_t> shortPci = Slice(garbage, 0, 500);
  shortPci[4] = 0, shortPci[5] = uint8_t(500 - 6);
  std::vector<uint8_t> wrong = navtest::NavPacket(0x07, 986);
  std::vector<uint8_t> dsi = navtest::NavPacket(0x01, 1024);
  navtest::HandPut(dsi, 7, 0, 32, 4242);
  std::vector<uint8_t> unit = Unit(64, 9);

  PsBuilder ps;
  ps.Pack2(1000).Plain(0xBF, Body(shortPci)).Plain(0xBF, Body(dsi));
  ps.Pack2(2000).Plain(0xBF, Body(wrong)).Plain(0xBF, Body(garbage));
  SubpicturePack(ps, 3000, unit, 9000);
  auto d = NewDemuxer();
  Send(d.Get(), ps.End().bytes);
  End(d.Get());

  // The short packet gives nothing, the garbage one its bytes' values; the wrong sub-stream is
  // no stream at all; the DSI and the subpicture unit are all there.
  VARIANT_BOOL present = -1;
  // present starts at -1, so the check for 0 also shows that the call wrote an answer.
  d->StreamPresent(0xBF07, &present);
  EXPECT_EQ(present, 0);
  // The short packet uses up one call that returns nothing, and the next call returns the garbage
  // packet's object. A null here therefore does not mean that the stream is empty.
  EXPECT_FALSE(Take(d.Get(), 0xBF00));
  auto p = QueryAs<IQELDVDPCIPacket>(Take(d.Get(), 0xBF00).Get());
  ASSERT_TRUE(p);
  uint32_t u = 0;
  p->get_LBA(&u);
  // The fields are big-endian; the expected value is put together by hand from the same bytes.
  EXPECT_EQ(u, uint32_t(garbage[7]) << 24 | uint32_t(garbage[8]) << 16 | uint32_t(garbage[9]) << 8 | garbage[10]);
  p->get_VOBUStartPTS(&u);
  EXPECT_EQ(u, uint32_t(garbage[19]) << 24 | uint32_t(garbage[20]) << 16 | uint32_t(garbage[21]) << 8 | garbage[22]);
  ComPtr<IQELDVDHighlightPacket> h;
  p->GetDVDHighlightPacket(h.Out());
  int32_t count = 0;
  h->get_ButtonsCount(&count);
  // The count is handed on as the raw byte, whatever its value.
  EXPECT_EQ(count, garbage[120]);
  ComPtr<IQELDVDButtonInfo> b;
  // Button entries are 18 bytes long and start at byte 149, so entry 35 starts at 149 + 35 x 18 =
  // 779. Its command is the last 8 bytes, 789 to 796.
  h->ButtonInfoGetAt(35, b.Out());
  SAFEARRAY* cmd = nullptr;
  b->get_VMCommand(&cmd);
  ASSERT_TRUE(cmd);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(cmd->pvData), static_cast<uint8_t*>(cmd->pvData) + 8),
            Slice(garbage, 789, 797));
  // The caller owns the returned array and must destroy it.
  SafeArrayDestroy(cmd);
  EXPECT_FALSE(Take(d.Get(), 0xBF00));

  auto s = QueryAs<IQELDVDDSIPacket>(Take(d.Get(), 0xBF01).Get());
  ASSERT_TRUE(s);
  s->get_SCR(&u);
  EXPECT_EQ(u, 4242u);
  const auto units = TakeUnits(d.Get());
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, unit);
}

}  // namespace
}  // namespace qelps
