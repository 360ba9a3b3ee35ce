// The DVD multiplexer, through its public interface, fed damaged subpicture units, damaged
// video and wrong calls (cell numbers out of range, indices past the cells and VOBUs, unknown
// streams, modes that mean nothing). Every call returns, the VOB stays whole sectors with a
// navigation pack opening each VOBU, and the video bytes come out unchanged where only the
// other streams were damaged.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dvd/DvdTestSupport.h"
#include "interop/RoundTripHost.h"
#include "robustness/HeapMeter.h"

namespace qelps::test {
namespace {

Bytes Joined(const std::vector<Bytes>& pictures) {
  Bytes out;
  for (const Bytes& p : pictures) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every sector is one pack: a pack header, then PES packets that end exactly at its end.
void ExpectPacks(const Bytes& vob) {
  ASSERT_EQ(vob.size() % kSector, 0u);
  for (size_t s = 0; s < vob.size() / kSector; ++s) {
    const uint8_t* p = &vob[s * kSector];
    ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && (p[4] >> 6) == 1) << "sector " << s;
    size_t at = 14 + (p[13] & 7);
    while (at < kSector) {
      ASSERT_LE(at + 6, kSector) << "sector " << s;
      ASSERT_TRUE(p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] >= 0xBB) << "sector " << s << " at " << at;
      at += 6 + (size_t(p[at + 4]) << 8 | p[at + 5]);
    }
    ASSERT_EQ(at, kSector) << "sector " << s;
  }
}

// A subpicture unit as a host would send it: size, control offset, then data.
Bytes SpUnit(size_t size, uint8_t fill) {
  Bytes b(size, fill);
  b[0] = uint8_t(size >> 8), b[1] = uint8_t(size), b[2] = uint8_t((size - 4) >> 8), b[3] = uint8_t(size - 4);
  return b;
}

struct TSpDamage {
  const char* name;
  Bytes (*make)(std::mt19937& rng);
  double timeShiftMs;  // added to the unit's time; NaN: no time
};

const TSpDamage kSpDamage[] = {
    {"Clean", [](std::mt19937&) { return SpUnit(300, 0x55); }, 0},
    {"Noise", [](std::mt19937& r) { Bytes b(500); for (uint8_t& x : b) x = uint8_t(r()); return b; }, 0},
    {"SizeBeyondTheSample", [](std::mt19937&) { Bytes b = SpUnit(100, 1); b[0] = 0xFF, b[1] = 0xFF; return b; }, 0},
    {"SizeZero", [](std::mt19937&) { Bytes b = SpUnit(100, 2); b[0] = b[1] = 0; return b; }, 0},
    {"ControlBeyondTheUnit", [](std::mt19937&) { Bytes b = SpUnit(100, 3); b[2] = 0xFF; return b; }, 0},
    {"Empty", [](std::mt19937&) { return Bytes(); }, 0},
    {"OneByte", [](std::mt19937&) { return Bytes(1, 0x20); }, 0},
    {"LargerThanAUnitCanBe", [](std::mt19937&) { Bytes b = SpUnit(65535, 4); b.resize(b.size() + 9000, 5); return b; }, 0},
    {"NoTime", [](std::mt19937&) { return SpUnit(200, 6); }, std::nan("")},
    {"TimeLongBefore", [](std::mt19937&) { return SpUnit(200, 7); }, -3600000.0},
    {"TimeFarAhead", [](std::mt19937&) { return SpUnit(200, 8); }, 3600000.0},
};

TEST(DvdMuxerDamage, DamagedSubpictureUnitsCostNoVideoAndKeepTheNavigation) {
  for (const TSpDamage& d : kSpDamage) {
    SCOPED_TRACE(d.name);
    std::mt19937 rng(3);
    TDvdHost h(true);
    ASSERT_EQ(h.mux->AddStream(0xBD20, 0), S_OK);
    ASSERT_EQ(h.mux->CellAdd(1, 1), S_OK);
    const std::vector<Bytes> pictures = Gops(6, 12);
    Bytes units;
    const int64_t base = LiveHeapBytes();
    int64_t peak = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const double ms = double(i) * 40;
      if (i % 6 == 1) {
        const Bytes unit = d.make(rng);
        units.insert(units.end(), unit.begin(), unit.end());
        ComPtr<ISampleData> s = std::isnan(d.timeShiftMs) ? DataSample(unit) : DataSample(unit, ms + d.timeShiftMs);
        EXPECT_EQ(h.mux->SendData(0xBD20, s.Get()), S_OK);
      }
      h.Picture(pictures[i], ms);
      peak = std::max(peak, LiveHeapBytes() - base);
    }
    h.End();
    EXPECT_LT(peak, int64_t(16) << 20);
    ASSERT_EQ(h.out.size() % kSector, 0u);
    ExpectPacks(h.out);
    EXPECT_TRUE(VideoBytes(h.out) == Joined(pictures)) << "subpicture damage cost video bytes";
    const std::vector<TNav> navs = NavPacks(h.out);
    ASSERT_EQ(navs.size(), 6u);
    EXPECT_EQ(navs.front().sector, 0u);
    EXPECT_EQ(h.sink->cells.size(), 1u);
    const TDemuxRun run = Demux(h.out, {FixedPieces(2048)});
    ASSERT_FALSE(run.stuck);
    EXPECT_TRUE(run.Joined(0xE000) == Joined(pictures));
    // Undamaged units come out as they went in, each with its own time (two units queued
    // together must not share a packet, or the second loses its PTS and is dropped).
    if (std::string(d.name) == "Clean") {
      ASSERT_EQ(run.Count(0xBD20), 12u);
      EXPECT_TRUE(run.Joined(0xBD20) == units);
      for (const TOutFrame& f : run.frames.at(0xBD20)) EXPECT_TRUE(f.hasTime);
    }
  }
}

// Damaged pictures (flipped, cut, noise, lost, repeated, empty): the output stays a VOB.
TEST(DvdMuxerDamage, DamagedVideoGivesAValidVob) {
  for (int seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(uint32_t(seed + 40));
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    TDvdHost h(true);
    ASSERT_EQ(h.mux->CellAdd(1, 1), S_OK);
    std::vector<Bytes> pictures = Gops(5, 12);
    for (size_t i = 0; i < pictures.size(); ++i) {
      Bytes p = pictures[i];
      const bool hit = i > 0 && pick(4) == 0;
      if (hit) {
        switch (pick(6)) {
          case 0: for (int k = 0; k < 6; ++k) p[pick(p.size())] ^= uint8_t(1 + pick(255)); break;
          case 1: p.resize(pick(p.size())); break;
          case 2: for (size_t k = pick(p.size()); k < p.size(); ++k) p[k] = uint8_t(rng()); break;
          case 3: continue;
          case 4: h.Picture(p, double(i) * 40); break;
          case 5: p.clear(); break;
        }
      }
      if (i % 24 == 23) {
        EXPECT_EQ(h.mux->CellAdd(1, int32_t(2 + i / 24)), S_OK);
      }
      h.Picture(p, double(i) * 40);
    }
    h.End();
    ASSERT_GT(h.out.size(), 0u);
    ASSERT_EQ(h.out.size() % kSector, 0u);
    ExpectPacks(h.out);
    const std::vector<TNav> navs = NavPacks(h.out);
    ASSERT_FALSE(navs.empty());
    EXPECT_EQ(navs.front().sector, 0u);
    const TDemuxRun run = Demux(h.out, {FixedPieces(7 * 2048)});
    ASSERT_FALSE(run.stuck);
  }
}

// Wrong calls at every stage: each answers, those with indices out of range refuse, and the
// VOB made around them is the one made without them.
TEST(DvdMuxerDamage, WrongCallsAnswerAndChangeNothing) {
  const std::vector<Bytes> pictures = Gops(4, 12);
  auto run = [&](bool misuse) {
    TDvdHost h(true);
    IQELDVDMuxer* m = h.mux.Get();
    auto wrong = [&] {
      if (!misuse) return;
      // Indices out of range answer -1.
      for (int32_t cell : {-1, 99, 1 << 30}) {
        int32_t v = 0;
        int64_t t = 0;
        EXPECT_EQ(m->get_VOBUsCount(cell, &v), S_OK);
        EXPECT_EQ(v, -1);
        EXPECT_EQ(m->get_VOBUStartPTM(cell, 0, &t), S_OK);
        EXPECT_EQ(t, -1);
      }
      for (int32_t vobu : {-1, 999}) {
        int32_t v = 0;
        int64_t t = 0;
        EXPECT_EQ(m->get_VOBUStartPTM(0, vobu, &t), S_OK);
        EXPECT_EQ(t, -1);
        for (auto get : {&IQELDVDMuxer::get_VOBUStartSector, &IQELDVDMuxer::get_VOBUSectorsCount,
                         &IQELDVDMuxer::get_VOBUFramesCount}) {
          v = 0;
          EXPECT_EQ((m->*get)(0, vobu, &v), S_OK);
          EXPECT_EQ(v, -1);
        }
      }
      // Null out-pointers, a stream never added, no sample.
      EXPECT_NE(m->get_VOBUsCount(0, nullptr), S_OK);
      EXPECT_NE(m->get_CELLsCount(nullptr), S_OK);
      EXPECT_NE(m->get_VOBUStartPTM(0, 0, nullptr), S_OK);
      ComPtr<ISampleData> s = DataSample(SpUnit(100, 1), 0.0);
      m->SendData(0xBD3F, s.Get());
      m->SendData(0xE000, nullptr);
      m->FinalizeCell(VARIANT_FALSE, nullptr);
      EXPECT_NE(m->ReceiveData(0, nullptr), S_OK);
    };
    wrong();
    EXPECT_EQ(m->CellAdd(1, 1), S_OK);
    wrong();
    for (size_t i = 0; i < pictures.size(); ++i) {
      h.Picture(pictures[i], double(i) * 40);
      if (i % 10 == 3) wrong();
    }
    h.End();
    wrong();
    return h.out;
  };
  const Bytes plain = run(false);
  const Bytes misused = run(true);
  ASSERT_GT(plain.size(), 0u);
  EXPECT_TRUE(plain == misused);
}

// Cell numbers a VOB cannot hold: refused or kept within their fields, never a broken VOB.
TEST(DvdMuxerDamage, CellNumbersOutOfRangeGiveAValidVob) {
  const std::pair<int32_t, int32_t> ids[] = {{0, 0}, {-1, -1}, {65536, 256}, {1 << 30, 1 << 30}, {1, 1}, {1, 1}, {2, 1}};
  const std::vector<Bytes> pictures = Gops(7, 12);
  TDvdHost h(true);
  EXPECT_EQ(h.mux->CellAdd(1, 1), S_OK);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i % 12 == 11) h.mux->CellAdd(ids[i / 12].first, ids[i / 12].second);
    h.Picture(pictures[i], double(i) * 40);
  }
  h.End();
  ASSERT_EQ(h.out.size() % kSector, 0u);
  ExpectPacks(h.out);
  EXPECT_TRUE(VideoBytes(h.out) == Joined(pictures));
  const std::vector<TNav> navs = NavPacks(h.out);
  EXPECT_EQ(navs.size(), 7u);
  EXPECT_EQ(navs.front().sector, 0u);
}

}  // namespace
}  // namespace qelps::test
