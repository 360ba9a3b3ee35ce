// The DVD multiplexer object: identification properties, cells and their change at a group
// of pictures, the VOBU records, the cell event through the connection point, continuation
// after Reset(1), and bad input.
#include <gtest/gtest.h>

#include "DvdTestSupport.h"
#include "dvd/CDVDMuxer.h"
#include "mux/CMuxer.h"
#include "qelps/ConnectionPoint.h"
#include "qelps/Module.h"
#include "qelps/Variant.h"

namespace qelps::test {
namespace {

// An object with no dispatch interface.
class CPlainObject final : public CComponent, public IUnknown {
 public:
  QELPS_COMPONENT_UNKNOWN()

 protected:
  void* FindInterface(const IID&) noexcept override { return nullptr; }
};

using nav::dsi::CELLNumber;
using nav::dsi::VOBNumber;

TEST(DvdMuxerObject, PropertiesAndQueriesOfAFreshObject) {
  TDvdHost h;
  IQELDVDMuxer* m = h.mux.Get();
  int32_t v = 0;
  ASSERT_EQ(m->get_CELLsCount(&v), S_OK);
  EXPECT_EQ(v, 0);
  // Nothing comes out before a cell exists.
  h.Pictures(Gops(2, 6));
  h.Receive(kMuxModeEndOfInput);
  EXPECT_TRUE(h.out.empty());

  ASSERT_EQ(m->CellAdd(0x10002, 0x1FF), S_OK);
  m->get_CELLsCount(&v);
  EXPECT_EQ(v, 1);
  m->get_VOBID(&v);
  EXPECT_EQ(v, 2) << "low 16 bits";
  m->get_CELLID(&v);
  EXPECT_EQ(v, 0xFF) << "low 8 bits";
  m->get_VOBUsCount(0, &v);
  EXPECT_EQ(v, 0);
  for (int32_t index : {-1, 1}) {
    m->get_VOBUsCount(index, &v);
    EXPECT_EQ(v, -1);
  }
  int64_t ptm = 0;
  m->get_VOBUStartPTM(0, 0, &ptm);
  EXPECT_EQ(ptm, -1);
  for (auto get : {&IQELDVDMuxer::get_VOBUStartSector, &IQELDVDMuxer::get_VOBUSectorsCount,
                   &IQELDVDMuxer::get_VOBUFramesCount}) {
    v = 0;
    (m->*get)(0, -1, &v);
    EXPECT_EQ(v, -1);
  }
  VARIANT_BOOL finalized = -1;
  ASSERT_EQ(m->FinalizeCell(-1, &finalized), S_OK);
  EXPECT_EQ(finalized, 0);
  ASSERT_EQ(m->put_CurrentSector(-5), S_OK);
  m->get_CurrentSector(&v);
  EXPECT_EQ(v, -5);
  // A navigation pack needs its 2048 bytes.
  EXPECT_EQ(m->put_SectorSize(2047), E_INVALIDARG);
  EXPECT_EQ(m->put_PaddingSize(1), E_INVALIDARG);
  m->get_SectorSize(&v);
  EXPECT_EQ(v, 2048);
}

TEST(DvdMuxerObject, SettingsReachEveryNavigationPack) {
  TDvdHost h;
  IQELDVDMuxer* m = h.mux.Get();
  m->put_AnalogProtectionSystem(0x1234);
  m->put_UserOperationMask(int32_t(0x89ABCDEF));
  m->CellAdd(7, 3);
  h.Pictures(Gops(3, 6));
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 3u);
  for (const TNav& n : navs) {
    EXPECT_EQ(n.P(nav::pci::APSFlags), 0x1234u);
    EXPECT_EQ(n.P(nav::pci::UserOperationsFlags), 0x89ABCDEFu);
    EXPECT_EQ(n.D(VOBNumber), 7u);
    EXPECT_EQ(n.D(CELLNumber), 3u);
    EXPECT_EQ(n.P(nav::pci::LBA), n.sector);
  }
}

// The cell (1, 2) registered between groups starts at the next group of pictures; each cell
// is reported once, the last one at the end of the input, to every advised sink.
TEST(DvdMuxerObject, CellsChangeAtTheNextGroupAndAreReportedOnce) {
  TDvdHost h(true);
  IQELDVDMuxer* m = h.mux.Get();
  RefPtr<CCellSink> second = MakeCellSink();
  ASSERT_NE(AdviseSink(m, static_cast<_IQELDVDMuxerEvents*>(second.Get())), 0u);
  // A sink may call back into the multiplexer: the finished cell's records are there.
  std::vector<int32_t> seen;
  second->during = [&] {
    int32_t cells = 0, vobus = 0;
    m->get_CELLsCount(&cells);
    m->get_VOBUsCount(int32_t(second->cells.size()) - 1, &vobus);
    seen.push_back(cells * 10 + vobus);
  };
  m->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(6, 6);
  for (size_t i = 0; i < pictures.size(); ++i) {
    // Cell 2 is announced in the middle of the second group, cell 3 in the fourth.
    if (i == 9) m->CellAdd(1, 2);
    if (i == 21) m->CellAdd(1, 3);
    h.Picture(pictures[i]);
  }
  h.End();
  const std::vector<std::pair<int32_t, int32_t>> want{{1, 1}, {1, 2}, {1, 3}};
  EXPECT_EQ(h.sink->cells, want);
  EXPECT_EQ(second->cells, want);
  EXPECT_EQ(seen, (std::vector<int32_t>{22, 32, 32}));

  int32_t cells = 0;
  m->get_CELLsCount(&cells);
  ASSERT_EQ(cells, 3);
  // Groups 1-2, 3-4 and 5-6: each cell starts with the group after its announcement.
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_EQ(navs.size(), 6u);
  const uint32_t cellOf[] = {1, 1, 2, 2, 3, 3};
  for (size_t i = 0; i < navs.size(); ++i) EXPECT_EQ(navs[i].D(CELLNumber), cellOf[i]) << i;
  // The VOBU records tile the output and agree with the packs.
  size_t nav = 0;
  int32_t next = 0;
  for (int32_t c = 0; c < cells; ++c) {
    int32_t vobus = 0;
    m->get_VOBUsCount(c, &vobus);
    EXPECT_EQ(vobus, 2);
    for (int32_t v = 0; v < vobus; ++v, ++nav) {
      int32_t sector = 0, count = 0, frames = 0;
      int64_t ptm = 0;
      m->get_VOBUStartSector(c, v, &sector);
      m->get_VOBUSectorsCount(c, v, &count);
      m->get_VOBUFramesCount(c, v, &frames);
      m->get_VOBUStartPTM(c, v, &ptm);
      EXPECT_EQ(sector, next);
      EXPECT_EQ(size_t(sector), navs[nav].sector);
      EXPECT_EQ(uint32_t(count), navs[nav].D(nav::dsi::VOBUSize) + 1);
      EXPECT_EQ(frames, 6);
      EXPECT_EQ(uint32_t(ptm), navs[nav].P(nav::pci::VOBUStartPTS));
      next = sector + count;
    }
  }
  EXPECT_EQ(size_t(next) * kSector, h.out.size());
}

TEST(DvdMuxerObject, UnadvisedAndFailingSinksAndTheConnectionPoint) {
  TDvdHost h;
  IQELDVDMuxer* m = h.mux.Get();
  ComPtr<IConnectionPointContainer> container = QueryAs<IConnectionPointContainer>(m);
  ASSERT_TRUE(container);
  ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(IID_IQELDVDMuxer, point.Out()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(IID__IQELDVDMuxerEvents, point.Out()), S_OK);
  IID iid{};
  point->GetConnectionInterface(&iid);
  EXPECT_TRUE(iid == IID__IQELDVDMuxerEvents);
  ComPtr<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.Out()), S_OK);
  EXPECT_EQ(static_cast<void*>(back.Get()), static_cast<void*>(container.Get()));
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Out()), S_OK);
  IConnectionPoint* listed[2] = {};
  uint32_t fetched = 0;
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point.Get());
  listed[0]->Release();

  // The class information names the outgoing interface.
  ComPtr<IProvideClassInfo2> info = QueryAs<IProvideClassInfo2>(m);
  ASSERT_TRUE(info);
  GUID source{};
  ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == IID__IQELDVDMuxerEvents);

  // An object that is no dispatch sink cannot connect; cookies that name nothing are refused.
  ComPtr<IUnknown> notASink(static_cast<IUnknown*>(new CPlainObject));
  uint32_t cookie = 0;
  EXPECT_EQ(point->Advise(notASink.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(99), CONNECT_E_NOCONNECTION);

  // Sinks: one failing, one that unadvises itself when called, one unadvised before; the
  // sink advised with the host gets every event.
  RefPtr<CCellSink> failing = MakeCellSink(), leaving = MakeCellSink(), gone = MakeCellSink();
  failing->answer = E_FAIL;
  const uint32_t failingCookie = AdviseSink(m, static_cast<_IQELDVDMuxerEvents*>(failing.Get()));
  const uint32_t leavingCookie = AdviseSink(m, static_cast<_IQELDVDMuxerEvents*>(leaving.Get()));
  const uint32_t goneCookie = AdviseSink(m, static_cast<_IQELDVDMuxerEvents*>(gone.Get()));
  ASSERT_NE(failingCookie * leavingCookie * goneCookie, 0u);
  leaving->during = [&] { EXPECT_EQ(UnadviseSink(m, leavingCookie), S_OK); };
  ASSERT_EQ(UnadviseSink(m, goneCookie), S_OK);
  EXPECT_EQ(UnadviseSink(m, goneCookie), CONNECT_E_NOCONNECTION);

  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.Out()), S_OK);
  std::vector<uint32_t> cookies;
  for (CONNECTDATA d{}; connections->Next(1, &d, nullptr) == S_OK;) {
    cookies.push_back(d.dwCookie);
    d.pUnk->Release();
  }
  EXPECT_EQ(cookies, (std::vector<uint32_t>{1, failingCookie, leavingCookie}));

  m->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(4, 6);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i == 8) m->CellAdd(1, 2);
    h.Picture(pictures[i]);
  }
  h.End();
  const std::vector<std::pair<int32_t, int32_t>> both{{1, 1}, {1, 2}};
  EXPECT_EQ(h.sink->cells, both);
  EXPECT_EQ(failing->cells, both);
  EXPECT_EQ(leaving->cells, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
  EXPECT_TRUE(gone->cells.empty());
}

TEST(DvdMuxerObject, CellAddTwiceBeforeAGroupMakesOneCell) {
  TDvdHost h;
  IQELDVDMuxer* m = h.mux.Get();
  m->CellAdd(1, 1);
  const std::vector<Bytes> pictures = Gops(3, 6);
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (i == 3) {
      m->CellAdd(1, 2);
      m->CellAdd(1, 5);
    }
    h.Picture(pictures[i]);
  }
  h.End();
  int32_t cells = 0;
  m->get_CELLsCount(&cells);
  EXPECT_EQ(cells, 2);
  EXPECT_EQ(h.sink->cells, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 5}}));
  for (int32_t c = 0; c < cells; ++c) {
    int32_t vobus = 0;
    m->get_VOBUsCount(c, &vobus);
    EXPECT_GT(vobus, 0) << "no cell without VOBUs";
  }
}

// Reset(1) continues the sector numbering and the cell's elapsed time; Reset(0) starts over.
TEST(DvdMuxerObject, ResetOneContinuesSectorsAndCellTime) {
  TDvdHost h;
  IQELDVDMuxer* m = h.mux.Get();
  m->CellAdd(1, 1);
  h.Pictures(Gops(2, 25));
  h.End();
  int32_t sector = 0;
  m->get_CurrentSector(&sector);
  ASSERT_EQ(size_t(sector) * kSector, h.out.size());

  ASSERT_EQ(m->Reset(1), S_OK);
  int32_t after = 0;
  m->get_CurrentSector(&after);
  EXPECT_EQ(after, sector);
  int32_t cells = -1;
  m->get_CELLsCount(&cells);
  EXPECT_EQ(cells, 0);
  ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
  m->CellAdd(1, 1);
  Bytes second;
  std::swap(second, h.out);
  h.videoSent = 0;
  h.Pictures(Gops(2, 25));
  h.End();
  const std::vector<TNav> navs = NavPacks(h.out);
  ASSERT_FALSE(navs.empty());
  EXPECT_EQ(navs[0].P(nav::pci::LBA), uint32_t(sector));
  EXPECT_EQ(navs[0].D(nav::dsi::LBA), uint32_t(sector));
  // The elapsed time goes on from 2 s; the times start again at the start delay.
  EXPECT_EQ(navs[0].D(nav::dsi::CellTime), 0x00000240u);
  EXPECT_EQ(navs[0].P(nav::pci::VOBUStartPTS), 16200u);

  ASSERT_EQ(m->Reset(0), S_OK);
  m->get_CurrentSector(&after);
  EXPECT_EQ(after, 0);
}

// Samples for a stream never added are ignored; a video stream that never opens a group gives
// no video, and the audio still goes out whole, in navigation-pack-led VOBUs of its own.
TEST(DvdMuxerObject, UnknownStreamsAndVideoWithoutGroups) {
  TDvdHost h(true);
  IQELDVDMuxer* m = h.mux.Get();
  m->CellAdd(1, 1);
  EXPECT_EQ(m->SendData(0xE100, DataSample(Gops(1, 1)[0], 0.0).Get()), S_OK);
  EXPECT_EQ(m->SendData(0xBD85, DataSample({1, 2, 3}, 0.0).Get()), S_OK);
  std::vector<Bytes> pictures = Gops(1, 50);
  for (Bytes& p : pictures) {
    // No GOP header anywhere: the parser never starts.
    for (size_t i = 0; i + 3 < p.size(); ++i) {
      if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB8) p[i + 3] = 0xB2;
    }
    h.Picture(p);
  }
  h.End();
  ASSERT_FALSE(h.out.empty());
  ASSERT_EQ(h.out.size() % kSector, 0u);
  EXPECT_TRUE(IsNavSector(h.out.data()));
  EXPECT_TRUE(VideoBytes(h.out).empty());
  // Every audio byte sent is in the output.
  size_t audioPayload = 0;
  for (size_t s = 0; s * kSector < h.out.size(); ++s) {
    const uint8_t* p = &h.out[s * kSector];
    size_t at = 14 + (p[13] & 7);
    if (p[at + 3] == 0xBB) at += 6 + (size_t(p[at + 4]) << 8 | p[at + 5]);
    if (p[at + 3] == 0xC0) audioPayload += (size_t(p[at + 4]) << 8 | p[at + 5]) - 3 - p[at + 8];
  }
  ASSERT_FALSE(h.audio.sampleStarts.empty());
  size_t sent = h.audio.sampleStarts.empty() ? 0 : h.audio.es.size() - h.audio.sampleStarts.front();
  EXPECT_EQ(audioPayload, sent);
}

// "SHRINKER_MODE" switches the shrink flag of every stream and whether the multiplexer waits
// for non-video streams; other names and value types change nothing.
TEST(DvdMuxerObject, ShrinkerMode) {
  CMuxer engine;
  CDVDMuxer dvd(engine);
  ASSERT_TRUE(engine.AddStream(0xE000, 0));
  ASSERT_TRUE(engine.AddStream(0xC000, 0));
  dvd.SetShrinkMode(true);
  for (const auto& s : engine.streams) {
    EXPECT_TRUE(s->shrinkMode);
    EXPECT_EQ(s->mayBeEmpty, !s->IsVideo());
  }
  dvd.SetShrinkMode(false);
  for (const auto& s : engine.streams) {
    EXPECT_FALSE(s->shrinkMode);
    EXPECT_FALSE(s->mayBeEmpty);
  }
  // Through the interface: only a boolean under the exact name counts.
  TDvdHost h;
  ComPtr<IQELDVDMuxerParams> params = QueryAs<IQELDVDMuxerParams>(h.mux.Get());
  ASSERT_TRUE(params);
  BSTR name = BstrFromUtf8("SHRINKER_MODE");
  VARIANT v;
  VarInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = VARIANT_TRUE;
  EXPECT_EQ(params->SetAdditionalParam(name, v), S_OK);
  v.vt = VT_I4;
  v.lVal = 1;
  EXPECT_EQ(params->SetAdditionalParam(name, v), S_OK);
  BstrFree(name);
}

}  // namespace
}  // namespace qelps::test
