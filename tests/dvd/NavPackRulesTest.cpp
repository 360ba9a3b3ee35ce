// The values the DVD multiplexer writes into its navigation packs, checked against the
// output's own sectors and time stamps: where a VOBU begins and ends, search offsets of every
// time step, synchronisation offsets, times, the cell elapsed time and highlight information.
#include <gtest/gtest.h>

#include "DvdTestSupport.h"
#include "TestHighlight.h"
#include "dvd/CNavPackBuilder.h"
#include "dvd/DvdStreamSlots.h"
#include "interop/RoundTripHost.h"
#include "qelps/NavData.h"

namespace qelps::test {
namespace {

namespace pci = nav::pci;
namespace dsi = nav::dsi;
constexpr uint32_t kNone = nav::kSearchOffsetNone;
constexpr uint32_t kDistance = nav::kSearchOffsetMask;

int64_t Start(const TNav& n) { return n.P(pci::VOBUStartPTS); }
int64_t End(const TNav& n) { return n.P(pci::VOBUEndPTS); }

// PTS of the first video PES packet after sector `from`, -1 when none.
int64_t FirstVideoPts(const Bytes& vob, size_t from) {
  for (size_t s = from; (s + 1) * kSector <= vob.size(); ++s) {
    const uint8_t* p = &vob[s * kSector];
    size_t at = 14 + (p[13] & 7);
    if (p[at + 3] != 0xE0 || !(p[at + 7] & 0x80)) continue;
    const uint8_t* t = p + at + 9;
    return int64_t(t[0] >> 1 & 7) << 30 | int64_t(t[1]) << 22 | int64_t(t[2] >> 1) << 15 | int64_t(t[3]) << 7 | t[4] >> 1;
  }
  return -1;
}

// Every search offset names the VOBU of the cell that holds its target time or the one next
// to it (forward: the next, backward: the previous), and "no VOBU" only when the cell holds
// no such time. All VOBUs given belong to one cell.
void CheckSearchOffsets(const std::vector<TNav>& n) {
  auto holder = [&](int64_t t) -> int {
    for (size_t i = 0; i < n.size(); ++i) {
      if (Start(n[i]) <= t && t < End(n[i])) return int(i);
    }
    return -1;
  };
  auto index = [&](size_t sector) -> int {
    for (size_t i = 0; i < n.size(); ++i) {
      if (n[i].sector == sector) return int(i);
    }
    return -1;
  };
  for (size_t i = 0; i < n.size(); ++i) {
    for (int k = 0; k < kNavSearchSteps; ++k) {
      SCOPED_TRACE("VOBU " + std::to_string(i) + " step " + std::to_string(k));
      const int64_t step = nav::SearchStepTicks(k);
      const uint32_t fwd = n[i].D(dsi::NextVOBUOffset, k);
      const int h = holder(Start(n[i]) + step);
      if (h < 0 || (h == int(i) && i + 1 == n.size())) {
        EXPECT_EQ(fwd, kNone);
      } else {
        ASSERT_NE(fwd, kNone);
        const int t = index(n[i].sector + (fwd & kDistance));
        EXPECT_TRUE(t == h || t == h + 1) << "names VOBU " << t << ", target in " << h;
      }
      const uint32_t bwd = n[i].D(dsi::PrevVOBUOffset, k);
      const int b = holder(Start(n[i]) - step);
      if (b < 0) {
        EXPECT_EQ(bwd, kNone);
      } else {
        ASSERT_NE(bwd, kNone);
        const int t = index(n[i].sector - (bwd & kDistance));
        EXPECT_TRUE(t == b || t == b - 1) << "names VOBU " << t << ", target in " << b;
      }
    }
  }
}

// No pack is written outside a VOBU: the output starts with a navigation pack, also when the
// audio stream comes first in the table, and each VOBU ends where the next begins, also
// across cell changes.
TEST(NavPackRules, EveryPackBelongsToAVobu) {
  TDvdHost h(true);  // audio added before video
  h.mux->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(6, 12);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i == 20 || i == 44) h.mux->CellAdd(1, int32_t(i));
    h.Picture(pictures[i]);
  }
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_FALSE(navs.empty());
  EXPECT_EQ(navs[0].sector, 0u);
  for (size_t i = 0; i < navs.size(); ++i) {
    const size_t end = i + 1 < navs.size() ? navs[i + 1].sector : h.out.size() / kSector;
    EXPECT_EQ(navs[i].sector + navs[i].D(dsi::VOBUSize) + 1, end) << i;
  }
  EXPECT_EQ(h.sink->cells.size(), 3u);
}

// At the end of the input, a group held for a pending cell and the audio behind it still go
// out, in the new cell, which is reported too.
TEST(NavPackRules, EndOfInputFeedsHeldGroupAndFlushesEveryStream) {
  TDvdHost h(true);
  h.mux->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(4, 12);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i == 40) h.mux->CellAdd(1, 2);  // inside the last group: the cell can only start at the end
    h.Picture(pictures[i]);
  }
  h.mux->CellAdd(1, 3);
  std::vector<Bytes> last = Gops(1, 12);
  for (const Bytes& p : last) h.Picture(p);
  h.End();
  Bytes es;
  for (const Bytes& p : pictures) es.insert(es.end(), p.begin(), p.end());
  for (const Bytes& p : last) es.insert(es.end(), p.begin(), p.end());
  EXPECT_TRUE(VideoBytes(h.out) == es) << VideoBytes(h.out).size() << " of " << es.size();
  EXPECT_EQ(h.sink->cells, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 3}}));
  int32_t cells = 0;
  h.mux->get_CELLsCount(&cells);
  EXPECT_EQ(cells, 2);
}

// All 19 time steps (10, 30, 60 and 120 s too) are answered from the cell's VOBUs; the last
// VOBU of a cell is a target as well. VOBUs completed by later calls keep their audio
// synchronisation offsets.
TEST(NavPackRules, SearchOffsetsOfEveryStepNameTheRightVobu) {
  TDvdHost h(true);
  h.loopAudio = true;
  h.mux->CellAdd(1, 1);
  h.Pictures(Gops(270, 12, 3, 40));  // 129.6 s at 25 frames per second
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 270u);
  CheckSearchOffsets(navs);
  const std::vector<int> streams = SectorStreams(h.out);
  for (const TNav& n : navs) {
    const uint32_t a = n.D(dsi::VOBUAudioOffset, 0);
    ASSERT_NE(a, 0u) << n.sector;
    const size_t at = (a & nav::kAudioSyncBackward) ? n.sector - (a & nav::kAudioSyncMask) : n.sector + a;
    EXPECT_EQ(streams.at(at), 0xC0);
  }
  // 10 s from the first VOBU is not the 7.5 s target, and 120 s reaches the cell's end.
  EXPECT_NE(navs[0].D(dsi::NextVOBUOffset, 15), navs[0].D(dsi::NextVOBUOffset, 14));
  EXPECT_NE(navs[0].D(dsi::NextVOBUOffset, 18), kNone);
  EXPECT_EQ(navs[30].D(dsi::NextVOBUOffset, 18), kNone);
  // The last VOBU (0.48 s) holds 0.5 s after the start of the one before it.
  EXPECT_EQ(navs[268].D(dsi::NextVOBUOffset, 0), (navs[269].sector - navs[268].sector) | nav::kSearchFlagVideo);
}

// VOBU times follow the output's time stamps: after a jump in the input stamps the next VOBU
// starts at its picture's PTS, and the VOBUs of a continuation after Reset(1) at theirs.
TEST(NavPackRules, VobuTimesFollowTheOutputTimeStamps) {
  TDvdHost h;
  h.mux->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(6, 12);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const double ms = double(i) * 40 + (i >= 36 ? 10000 : 0);
    h.Picture(pictures[i], ms);
  }
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 6u);
  for (const TNav& n : navs) EXPECT_EQ(Start(n), FirstVideoPts(h.out, n.sector)) << n.sector;
  EXPECT_EQ(Start(navs[3]) - End(navs[2]), 900000);
  // The elapsed time counts the pictures shown.
  EXPECT_EQ(navs[3].D(dsi::CellTime), 0x00000151u);  // 36 frames: 1 s and 11 frames
}

// VOBUs wait for the ones 120 s later, but not forever: input whose times keep starting over
// (so that 120 s are never reached) still comes out before the end of the input.
TEST(NavPackRules, WaitingStaysBoundedWhenTimesStartOver) {
  TDvdHost h;
  h.mux->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(700, 12, 3, 60);
  for (size_t i = 0; i < pictures.size(); ++i) h.Picture(pictures[i], double(i % 120) * 40);
  const size_t before = NavPacks(h.out).size();
  EXPECT_GE(before, 90u);
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  EXPECT_EQ(navs.size(), 700u);
  for (size_t i = 0; i + 1 < navs.size(); ++i) {
    EXPECT_EQ(navs[i].sector + navs[i].D(dsi::VOBUSize) + 1, navs[i + 1].sector);
  }
}

TEST(NavPackRules, AudioSyncOffsetsInEveryVobuWithAudio) {
  TDvdHost h(true);
  h.mux->CellAdd(1, 1);
  h.Pictures(Gops(4, 12));  // 1.92 s, the audio lasts longer
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  const std::vector<int> streams = SectorStreams(h.out);
  ASSERT_EQ(navs.size(), 4u);
  for (const TNav& n : navs) {
    const uint32_t a = n.D(dsi::VOBUAudioOffset, 0);
    ASSERT_NE(a, 0u) << n.sector;
    const size_t at = (a & nav::kAudioSyncBackward) ? n.sector - (a & nav::kAudioSyncMask) : n.sector + a;
    EXPECT_EQ(streams.at(at), 0xC0);
    for (int k = 1; k < kNavAudioStreams; ++k) EXPECT_EQ(n.D(dsi::VOBUAudioOffset, k), 0u);
  }
}

// Subpicture streams 0x20 to 0x3F each have their own synchronisation entry: stream 0x28 does
// not overwrite the entry of 0x20.
TEST(NavPackRules, SubpictureStreamsKeepTheirOwnEntries) {
  TDvdHost h;
  ASSERT_EQ(h.mux->AddStream(0xBD20, 0), S_OK);
  ASSERT_EQ(h.mux->AddStream(0xBD28, 0), S_OK);
  h.mux->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(6, 12);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const double ms = double(i) * 40;
    if (i % 12 == 1 || i % 12 == 6) {
      const uint16_t id = i % 12 == 1 ? 0xBD20 : 0xBD28;
      Bytes unit(200, uint8_t(i));
      unit[0] = 0, unit[1] = 200, unit[2] = 0, unit[3] = 4;
      EXPECT_EQ(h.mux->SendData(id, DataSample(unit, ms).Get()), S_OK);
    }
    h.Picture(pictures[i], ms);
  }
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  const std::vector<int> streams = SectorStreams(h.out);
  ASSERT_EQ(navs.size(), 6u);
  int backward = 0;
  for (const TNav& n : navs) {
    for (int slot = 0; slot < kNavSubpictureStreams; ++slot) {
      const uint32_t v = n.D(dsi::VOBUSPOffset, slot);
      if (slot != 0 && slot != 8) {
        EXPECT_EQ(v, 0u) << slot;
        continue;
      }
      EXPECT_NE(v, 0u) << "entry " << slot << " at " << n.sector;
      if (v == nav::kSubpictureSyncNone) continue;
      ++backward;
      ASSERT_TRUE(v & nav::kSubpictureSyncBackward);
      EXPECT_EQ(streams.at(n.sector - (v & 0x7FFFFFFF)), slot == 0 ? 0xBD20 : 0xBD28);
    }
  }
  EXPECT_GT(backward, 0);
}

TEST(NavPackRules, SynchronisationSlotsOfStreams) {
  const std::pair<uint16_t, int> audio[] = {{0xBD80, 0}, {0xBD87, 7}, {0xBD8A, 2}, {0xBDA3, 3}, {0xC000, 0},
                                            {0xC700, 7}, {0xC800, -1}, {0xBD20, -1}, {0xE000, -1}};
  for (auto [id, slot] : audio) EXPECT_EQ(AudioSyncSlot(id), slot) << std::hex << id;
  // Subpicture streams 0x20 to 0x3F keep their own 32 entries.
  const std::pair<uint16_t, int> sub[] = {{0xBD20, 0}, {0xBD27, 7}, {0xBD28, 8}, {0xBD3F, 31}, {0xBD80, -1}};
  for (auto [id, slot] : sub) EXPECT_EQ(SubpictureSyncSlot(id), slot) << std::hex << id;
}

// A group that begins with an I picture but no group header is no group start: it stays in
// the current cell, and the cell changes at the next group header, losing nothing.
TEST(NavPackRules, CellChangesOnlyAtGroupHeaders) {
  TDvdHost h;
  h.mux->CellAdd(1, 1);
  std::vector<Bytes> pictures = Gops(4, 12);
  TMiniPicture lone;
  lone.type = 1;
  lone.temporalReference = 6;
  lone.sliceBytes = 600;
  pictures[18] = MiniPicture(lone);  // an I picture inside the second group
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i == 14) h.mux->CellAdd(1, 2);
    h.Picture(pictures[i]);
  }
  h.End();
  Bytes es;
  for (const Bytes& p : pictures) es.insert(es.end(), p.begin(), p.end());
  EXPECT_TRUE(VideoBytes(h.out) == es);
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 4u);
  const uint32_t cells[] = {1, 1, 2, 2};
  for (size_t i = 0; i < navs.size(); ++i) EXPECT_EQ(navs[i].D(dsi::CELLNumber), cells[i]);
}

TEST(NavPackRules, SequenceEndTimeInTheVobuThatHoldsIt) {
  TDvdHost h;
  h.mux->CellAdd(1, 1);
  std::vector<Bytes> pictures = Gops(3, 12);
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB7}) pictures.back().push_back(b);
  h.Pictures(pictures);
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 3u);
  EXPECT_EQ(navs[0].P(pci::VOBUEndSeqPTS), 0u);
  EXPECT_EQ(navs[1].P(pci::VOBUEndSeqPTS), 0u);
  EXPECT_EQ(navs[2].P(pci::VOBUEndSeqPTS), End(navs[2]));
}

// The VOB end time: the real end where the VOB has ended when a VOBU is written, the host's
// LastPTM when it set one, and 0xFFFFFFFF ("not known yet") in VOBUs written before the end.
TEST(NavPackRules, VobEndTime) {
  struct TCase {
    const char* name;
    int32_t nextVob;  // VOB number of the second cell, 0: one cell
    int32_t lastPtm;  // -1: not set
  };
  for (const TCase& c : {TCase{"OneCell", 0, -1}, TCase{"SameVob", 1, -1}, TCase{"NewVob", 2, -1},
                         TCase{"LastPtm", 1, 123456}}) {
    SCOPED_TRACE(c.name);
    TDvdHost h;
    h.mux->CellAdd(1, 1);
    if (c.lastPtm >= 0) h.mux->put_LastPTM(c.lastPtm);
    const std::vector<Bytes> pictures = Gops(6, 12);
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (i == 30 && c.nextVob) h.mux->CellAdd(c.nextVob, 2);
      h.Picture(pictures[i]);
    }
    h.End();
    const std::vector<TNav> navs = NavPacks(h.out);
    ASSERT_EQ(navs.size(), 6u);
    for (size_t i = 0; i < navs.size(); ++i) {
      const bool firstCell = c.nextVob && i < 3;
      uint32_t want = uint32_t(End(navs.back()));
      if (c.lastPtm >= 0) {
        want = uint32_t(c.lastPtm);
      } else if (firstCell) {
        want = c.nextVob == 1 ? 0xFFFFFFFFu : uint32_t(End(navs[2]));
      }
      EXPECT_EQ(navs[i].D(dsi::VOBEndPTS), want) << i;
      EXPECT_EQ(navs[i].D(dsi::VOBStartPTS), uint32_t(Start(navs[firstCell || c.nextVob != 2 ? 0 : 3])));
    }
  }
}

// A highlight object sent through SendData appears in the PCI of the following VOBUs: first as
// sent, then repeated as "same as before"; with two groups the second group's buttons start
// at entry 18, each entry from the button object of its own number, a missing one left empty.
TEST(NavPackRules, HighlightButtonsAndGroups) {
  TDvdHost h;
  h.mux->CellAdd(1, 1);
  RefPtr<CTestHighlight> hl(new CTestHighlight);
  hl->status = 1;
  hl->groups = 2;
  hl->groupTypes[0] = 1;
  hl->groupTypes[1] = 6;
  hl->count = 3;
  hl->numeric = 2;
  hl->end = 777777;
  hl->colors[0][1][2] = 0xA;
  hl->colors[3][2][3] = 0x5;
  for (int e : {0, 2, 18, 19, 20, 3}) {
    CTestButton& b = hl->Button(e);
    b.v[1] = 10 + e;    // StartX
    b.v[2] = 5000 + e;  // EndX beyond its 10 bits
    b.v[3] = 20 + e;
    b.v[4] = 40 + e;
    b.v[6] = e % 64 + 1;  // Up
    b.command = {uint8_t(e), 1, 2};
  }
  EXPECT_EQ(h.mux->SendData(0xE000, static_cast<IQELDVDHighlightPacket*>(hl.Get())), S_OK);
  EXPECT_TRUE(h.out.empty());
  h.Pictures(Gops(3, 12));
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 3u);
  for (size_t i = 0; i < navs.size(); ++i) {
    const TNav& n = navs[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(n.P(pci::HighlightStatus), i == 0 ? 1u : 2u);
    EXPECT_EQ(n.P(pci::HighlightStartPTS), uint32_t(Start(navs[0])));
    EXPECT_EQ(n.P(pci::HighlightEndPTS), 777777u);
    EXPECT_EQ(n.P(pci::ButtonsGroupCount), 2u);
    EXPECT_EQ(n.P(pci::ButtonGroupType, 0), 1u);
    EXPECT_EQ(n.P(pci::ButtonGroupType, 1), 6u);
    EXPECT_EQ(n.P(pci::ButtonsCount), 3u);
    EXPECT_EQ(n.P(pci::NumSelectedButtonsCount), 2u);
    EXPECT_EQ(n.P(pci::SelectionColor, 1, 2), 0xAu);
    EXPECT_EQ(n.P(pci::SelectionContr, 1, 2), 0u);
    EXPECT_EQ(n.P(pci::ActionContr, 2, 3), 0x5u);
    for (int e = 0; e < kNavButtons; ++e) {
      const bool filled = e == 0 || e == 2 || e == 18 || e == 19 || e == 20;
      EXPECT_EQ(n.P(pci::ButtonStartX, e), filled ? uint32_t(10 + e) : 0u) << "entry " << e;
      EXPECT_EQ(n.P(pci::ButtonEndX, e), filled ? uint32_t(5000 + e) & 0x3FF : 0u) << "entry " << e;
      EXPECT_EQ(n.P(pci::ButtonStartY, e), filled ? uint32_t(20 + e) : 0u);
      EXPECT_EQ(n.P(pci::ButtonUp, e), filled ? uint32_t(e % 64 + 1) : 0u);
      EXPECT_EQ(n.P(pci::ButtonColorTable, e), filled ? 1u : 0u);
      const auto command = nav::FieldBytes(n.pci, pci::ButtonVMCommand, e);
      ASSERT_EQ(command.size(), 8u);
      const Bytes want = filled ? Bytes{uint8_t(e), 1, 2, 0, 0, 0, 0, 0} : Bytes(8, 0);
      EXPECT_TRUE(std::equal(command.begin(), command.end(), want.begin()));
    }
  }
}

// A highlight object of the library's own class, sent through SendData, comes back from our
// demultiplexer's PCI objects with the same values.
TEST(NavPackRules, HighlightReadBackByTheDemultiplexer) {
  TDvdHost h;
  h.mux->CellAdd(1, 1);
  ComPtr<IQELDVDHighlightPacket> hl;
  ASSERT_EQ(QelCreateInstance(CLSID_QELDVDHighlightPacket, hl.Out()), S_OK);
  hl->put_HighlightStatus(1);
  hl->put_HighlightStartPTS(20000);
  hl->put_HighlightEndPTS(900000);
  hl->put_ButtonSelectionEndPTS(800000);
  hl->put_ButtonsGroupCount(1);
  hl->ButtonGroupSetAt(0, 2);
  hl->put_StartButtonNumber(1);
  hl->put_ButtonsCount(2);
  hl->put_NumSelectedButtonsCount(2);
  hl->put_ForceSelectButtonNumber(2);
  hl->SetSelectionColor(0, 1, 7);
  hl->SetActionContr(2, 3, 15);
  for (int32_t b = 0; b < 2; ++b) {
    ComPtr<IQELDVDButtonInfo> button;
    ASSERT_EQ(hl->ButtonInfoGetAt(b, button.Out()), S_OK);
    button->put_StartX(100 + b);
    button->put_EndX(300 + b);
    button->put_StartY(50 + b);
    button->put_EndY(90 + b);
    button->put_Up(2 - b);
    button->put_Down(2 - b);
    const uint8_t command[8] = {0x30, 0x02, 0, 0, 0, uint8_t(b + 1), 0, 0};
    SAFEARRAY* array = SafeArrayFromBytes(command, 8);
    button->put_VMCommand(array);
    SafeArrayDestroy(array);
  }
  ASSERT_EQ(h.mux->SendData(0xE000, hl.Get()), S_OK);
  h.Pictures(Gops(2, 12));
  h.End();

  TDemuxOptions keep;
  keep.keepSamples = true;
  TDemuxRun back = Demux(h.out, keep);
  ASSERT_EQ(back.frames[0xBF00].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IQELDVDPCIPacket> pci = QueryAs<IQELDVDPCIPacket>(back.frames[0xBF00][i].sample);
    ASSERT_TRUE(pci);
    ComPtr<IQELDVDHighlightPacket> got;
    ASSERT_EQ(pci->GetDVDHighlightPacket(got.Out()), S_OK);
    ASSERT_TRUE(got);
    uint16_t status = 0;
    uint32_t t = 0;
    int32_t v = 0;
    got->get_HighlightStatus(&status);
    EXPECT_EQ(status, i == 0 ? 1 : 2);
    got->get_HighlightStartPTS(&t);
    EXPECT_EQ(t, 20000u);
    got->get_HighlightEndPTS(&t);
    EXPECT_EQ(t, 900000u);
    got->get_ButtonSelectionEndPTS(&t);
    EXPECT_EQ(t, 800000u);
    got->get_ButtonsGroupCount(&v);
    EXPECT_EQ(v, 1);
    got->ButtonGroupTypeGetAt(0, &v);
    EXPECT_EQ(v, 2);
    got->get_ButtonsCount(&v);
    EXPECT_EQ(v, 2);
    got->get_ForceSelectButtonNumber(&v);
    EXPECT_EQ(v, 2);
    got->GetSelectionColor(0, 1, &v);
    EXPECT_EQ(v, 7);
    got->GetActionContr(2, 3, &v);
    EXPECT_EQ(v, 15);
    for (int32_t b = 0; b < 3; ++b) {
      ComPtr<IQELDVDButtonInfo> button;
      ASSERT_EQ(got->ButtonInfoGetAt(b, button.Out()), S_OK);
      const bool used = b < 2;
      button->get_StartX(&v);
      EXPECT_EQ(v, used ? 100 + b : 0);
      button->get_EndY(&v);
      EXPECT_EQ(v, used ? 90 + b : 0);
      button->get_Down(&v);
      EXPECT_EQ(v, used ? 2 - b : 0);
      button->get_ColorTable(&v);
      EXPECT_EQ(v, used ? 1 : 0);
      SAFEARRAY* command = nullptr;
      ASSERT_EQ(button->get_VMCommand(&command), S_OK);
      ASSERT_NE(command, nullptr);
      ASSERT_EQ(SafeArrayCount(command), 8u);
      EXPECT_EQ(static_cast<const uint8_t*>(command->pvData)[5], used ? uint8_t(b + 1) : 0);
      SafeArrayDestroy(command);
    }
  }
}

// Values beyond their fields are cut to the field's bits; a button count beyond the entries of
// a group is written as the entries there are.
TEST(NavPackRules, HighlightValuesOutOfRange) {
  for (int32_t groups : {1, 3}) {
    TDvdHost h;
    h.mux->CellAdd(1, 1);
    RefPtr<CTestHighlight> hl(new CTestHighlight);
    hl->groups = groups;
    hl->count = 50;
    hl->forceSelect = 0x1FF;
    hl->groupTypes[0] = 9;
    for (int e = 0; e < 36; ++e) hl->Button(e).v[6] = 100;  // Up: 6 bits
    h.mux->SendData(0xE000, static_cast<IQELDVDHighlightPacket*>(hl.Get()));
    h.Pictures(Gops(2, 12));
    h.End();
    const std::vector<TNav> navs = NavPacks(h.out);
    ASSERT_EQ(navs.size(), 2u);
    EXPECT_EQ(navs[0].P(pci::ButtonsCount), uint32_t(36 / groups));
    EXPECT_EQ(navs[0].P(pci::ForceSelectButtonNumber), 0xFFu);
    EXPECT_EQ(navs[0].P(pci::ButtonGroupType, 0), 1u);
    EXPECT_EQ(navs[0].P(pci::ButtonUp, 35), 100u & 63);
  }
}

TEST(NavPackRules, CellElapsedTimeCountsRealTime) {
  struct TCase {
    double frames;
    double framePeriod;
    uint32_t bcd;
  };
  for (const TCase& c : {
           TCase{1500, 3600, 0x00010040},                  // 25 fps: 00:01:00, frame 0
           TCase{1537, 3600, 0x00010152},                  // 00:01:01, frame 12
           TCase{1800, 3003, 0x000100C0},                  // 29.97: counted in 30-frame seconds
           TCase{1800, 90000 / (24000.0 / 1001), 0x000115C0},  // 23.976: 75.075 s are 00:01:15
           TCase{1800, 3750, 0x000115C0},                  // 24: 75 s
           TCase{1801, 3750, 0x000115C1},                  // 75.04 s: frame 1 of 30
           TCase{90000, 3600, 0x01000040},                 // one hour
           TCase{0, 3003, 0x000000C0},
       }) {
    EXPECT_EQ(CNavPackBuilder::CellTime(c.frames, c.framePeriod), c.bcd) << c.frames << " at " << c.framePeriod;
  }
}

}  // namespace
}  // namespace qelps::test
