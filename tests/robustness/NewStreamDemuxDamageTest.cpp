// The program stream demultiplexer on damaged streams of the newer kinds: MPEG-4 video, and
// DVD title and menu VOBs with navigation packs, subpictures and highlight data. Every call
// returns S_OK, every drain ends, the results do not depend on piece sizes (1, 7, 2048 bytes
// or random), navigation objects answer their reads, and frames away from the damage stay.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "interop/RoundTripHost.h"
#include "qelps/ComPtr.h"
#include "qelps/NavData.h"
#include "robustness/HeapMeter.h"
#include "robustness/RobustInputs.h"
#include "robustness/SameFrames.h"
#include "qelps/ComPtr.h"
#include "qelps/Muxer.h"
#include "support/M4vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

const Bytes& Mpeg4Vob() {
  static const Bytes bytes = ReadFileBytes(MakeFixture(
      "m4v_demux_bf2_audio.vob",
      "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 2 -c:v mpeg4 -bf 2 -g 12 -b:v 800k -c:a mp2 -b:a 128k -f vob {out}"));
  return bytes;
}

Bytes DvdVob(const char* which) {
  const std::string name = std::string("nav_pal_") + which + ".vob";
  return ReadFileBytes(MakeFixture(name, std::string("sh '") + QELPS_SOURCE_DIR + "/tests/interop/MakeDvdVob.sh' pal " +
                                             which + " {out}"));
}
const Bytes& TitleVob() {
  static const Bytes bytes = DvdVob("title");
  return bytes;
}
const Bytes& MenuVob() {
  static const Bytes bytes = DvdVob("menu");
  return bytes;
}

// ffmpeg's MPEG-4 video multiplexed by our multiplexer: a program stream map ahead of every
// video packet names the stream type.
const Bytes& OurMpeg4Ps() {
  static const Bytes bytes = [] {
    const Bytes es = ReadFileBytes(MakeFixture(
        "m4v_asp_352x288_bf2.m4v",
        "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg4 -bf 2 -g 12 -b:v 800k -f m4v {out}"));
    Bytes ps;
    ComPtr<IQELPSMuxer> mux;
    EXPECT_EQ(QelCreateInstance(CLSID_QELPSMuxer, mux.Out()), S_OK);
    if (!mux) return ps;
    EXPECT_EQ(mux->Reset(2), S_OK);
    EXPECT_EQ(mux->AddStream(0xE000, 1), S_OK);
    auto drain = [&](int32_t mode) {
      ComPtr<IUnknown> out;
      EXPECT_EQ(mux->ReceiveData(mode, out.Out()), S_OK);
      if (out) {
        const TOutFrame f = ReadFrame(out.Get(), false);
        ps.insert(ps.end(), f.bytes.begin(), f.bytes.end());
      }
    };
    for (const TM4vSample& v : SplitM4v(es)) {
      const Bytes b = SampleBytes(es, v);
      ComPtr<ISampleData> sample = BytesSample(b.data(), b.size());
      EXPECT_EQ(mux->SendData(0xE000, sample.Get()), S_OK);
      drain(0);
    }
    drain(kMuxModeEndOfInput);
    return ps;
  }();
  return bytes;
}

struct TInput {
  const char* name;
  const Bytes& (*bytes)();
};
const TInput kInputs[] = {
    {"Mpeg4Vob", Mpeg4Vob}, {"DvdTitle", TitleVob}, {"DvdMenu", MenuVob}, {"OurMpeg4Ps", OurMpeg4Ps}};

// What a navigation object says, read through every getter that takes an index (with the
// indices just outside the range too), as bytes so that runs can be compared.
Bytes ReadNavObject(IUnknown* unknown) {
  Bytes out;
  auto put = [&](HRESULT hr, uint64_t v) {
    out.push_back(uint8_t(Succeeded(hr)));
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(Succeeded(hr) ? v >> (8 * i) : 0));
  };
  if (ComPtr<IQELDVDPCIPacket> pci = QueryAs<IQELDVDPCIPacket>(unknown)) {
    uint32_t u = 0;
    put(pci->get_LBA(&u), u);
    put(pci->get_VOBUStartPTS(&u), u);
    put(pci->get_VOBUEndPTS(&u), u);
    put(pci->get_CellTime(&u), u);
    for (int32_t a = -1; a <= 9; ++a) put(pci->GetNonSeamlessAngleRelativeOffset(a, &u), u);
    ComPtr<IQELDVDHighlightPacket> hl;
    EXPECT_EQ(pci->GetDVDHighlightPacket(hl.Out()), S_OK);
    if (hl) {
      uint16_t s = 0;
      int32_t n = 0, groups = 0;
      put(hl->get_HighlightStatus(&s), s);
      put(hl->get_ButtonsCount(&n), uint32_t(n));
      put(hl->get_ButtonsGroupCount(&groups), uint32_t(groups));
      for (int32_t g = -1; g <= 3; ++g) {
        int32_t t = 0;
        put(hl->ButtonGroupTypeGetAt(g, &t), uint32_t(t));
        for (int32_t type = -1; type <= 4; ++type) {
          int32_t c = 0;
          put(hl->GetSelectionColor(g, type, &c), uint32_t(c));
          put(hl->GetActionContr(g, type, &c), uint32_t(c));
        }
      }
      for (int32_t b = -1; b <= std::clamp(n, 0, 36) + 1; ++b) {
        ComPtr<IQELDVDButtonInfo> info;
        const HRESULT hr = hl->ButtonInfoGetAt(b, info.Out());
        put(hr, 0);
        if (Succeeded(hr) && info) {
          int32_t v = 0;
          put(info->get_StartX(&v), uint32_t(v));
          put(info->get_EndY(&v), uint32_t(v));
          put(info->get_Down(&v), uint32_t(v));
          SAFEARRAY* cmd = nullptr;
          put(info->get_VMCommand(&cmd), 0);
          if (cmd) SafeArrayDestroy(cmd);
        }
      }
    }
  }
  if (ComPtr<IQELDVDDSIPacket> dsi = QueryAs<IQELDVDDSIPacket>(unknown)) {
    uint32_t u = 0;
    put(dsi->get_SCR(&u), u);
    put(dsi->get_VOBUSize(&u), u);
    put(dsi->get_NextVOBUVideoOffset(&u), u);
    for (int32_t s = -1; s <= 32; ++s) put(dsi->get_VOBUSPOffset(s, &u), u);
    for (int32_t s = -1; s <= 8; ++s) put(dsi->get_AudioGap1PTS(s, &u), u);
    for (int32_t t = -1; t <= 19; ++t) put(dsi->get_NextVOBUOffset(t, &u), u);
    for (int32_t a = -1; a <= 9; ++a) put(dsi->get_AngleILVUOffset(a, &u), u);
  }
  return out;
}

TDemuxRun DemuxNav(const Bytes& input, std::function<size_t(size_t)> piece = {}) {
  TDemuxOptions o;
  o.piece = std::move(piece);
  o.keepSamples = true;
  TDemuxRun run = Demux(input, o);
  for (auto& [id, frames] : run.frames) {
    for (TOutFrame& f : frames) {
      if (!f.isSample) f.bytes = ReadNavObject(f.sample.Get());
      f.sample = nullptr;
    }
  }
  return run;
}

size_t SampleBytesOut(const TDemuxRun& run) {
  size_t n = 0;
  for (const auto& [id, frames] : run.frames) {
    for (const TOutFrame& f : frames) n += f.isSample ? f.bytes.size() : 0;
  }
  return n;
}

class NewStreamDemuxDamage : public ::testing::TestWithParam<std::tuple<int, EDamage>> {};

TEST_P(NewStreamDemuxDamage, CallsReturnAndPiecesDoNotMatter) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("dvdauthor");
  QELPS_REQUIRE_PEER("spumux");
  const TInput& in = kInputs[std::get<0>(GetParam())];
  const EDamage kind = std::get<1>(GetParam());
  const Bytes& clean = in.bytes();
  ASSERT_GT(clean.size(), 50000u);
  for (int seed = 0; seed < 3; ++seed) {
    SCOPED_TRACE(testing::Message() << DamageName(kind) << ", seed " << seed);
    std::mt19937 rng(uint32_t(seed * 6007 + int(kind) * 31 + std::get<0>(GetParam())));
    const Bytes damaged = Damage(clean, kind, rng, 2048);
    const TDemuxRun whole = DemuxNav(damaged);
    ASSERT_FALSE(whole.stuck);
    EXPECT_LE(SampleBytesOut(whole), damaged.size());
    const size_t fixed[] = {2048, 7};
    const TDemuxRun pieces = DemuxNav(damaged, seed == 2 ? RandomPieces(uint32_t(seed), 5000) : FixedPieces(fixed[seed]));
    ASSERT_FALSE(pieces.stuck);
    ExpectSameFrames(whole, pieces);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, NewStreamDemuxDamage,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::ValuesIn(kAllDamage)),
                         [](const auto& info) {
                           std::string n = std::string(kInputs[std::get<0>(info.param)].name) + "_" +
                                           DamageName(std::get<1>(info.param));
                           std::replace(n.begin(), n.end(), ' ', '_');
                           return n;
                         });

// One byte at a time over the first part of each input: the same frames as whole.
TEST(NewStreamDemuxPieces, OneBytePiecesGiveTheWholeResult) {
  for (const TInput& in : kInputs) {
    SCOPED_TRACE(in.name);
    const Bytes& clean = in.bytes();
    const Bytes head(clean.begin(), clean.begin() + std::ptrdiff_t(std::min<size_t>(clean.size(), 40 * 2048)));
    const TDemuxRun whole = DemuxNav(head);
    ASSERT_FALSE(whole.ids.empty());
    // The DVD inputs carry navigation objects (and the menu a subpicture) in this part.
    if (in.bytes == TitleVob || in.bytes == MenuVob) {
      EXPECT_GT(whole.Count(0xBF00) + whole.Count(0xBF01), 0u);
    }
    if (in.bytes == MenuVob) {
      EXPECT_GT(whole.Count(0xBD20), 0u);
    }
    ExpectSameFrames(whole, DemuxNav(head, FixedPieces(1)));
  }
}

// Cut anywhere, a stream gives the frames of the whole one up to the cut: all but the last
// unchanged, and together a prefix of the whole stream's bytes (a start code cut after its
// prefix stays with the last frame rather than being lost).
TEST(NewStreamDemuxCut, TruncatedStreamGivesAPrefixOfTheFrames) {
  for (const TInput& in : kInputs) {
    const Bytes& clean = in.bytes();
    const TDemuxRun full = DemuxNav(clean);
    std::mt19937 rng(11);
    for (int i = 0; i < 8; ++i) {
      // Half the cuts at a sector boundary plus a small offset, half anywhere.
      size_t cut = std::uniform_int_distribution<size_t>(1, clean.size() - 1)(rng);
      if (i % 2) cut = std::min(clean.size() - 1, cut / 2048 * 2048 + size_t(i));
      SCOPED_TRACE(testing::Message() << in.name << ", cut at " << cut);
      const TDemuxRun part = DemuxNav(Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(cut)), FixedPieces(2048));
      for (const auto& [id, frames] : part.frames) {
        ASSERT_LE(frames.size(), full.Count(id)) << std::hex << id;
        const std::vector<TOutFrame>& all = full.frames.at(id);
        for (size_t k = 0; k + 1 < frames.size(); ++k) {
          ASSERT_TRUE(frames[k].bytes == all[k].bytes) << std::hex << id << " frame " << k;
        }
        const Bytes got = part.Joined(id), whole = full.Joined(id);
        ASSERT_LE(got.size(), whole.size()) << std::hex << id;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << std::hex << id << " last frame";
      }
    }
  }
}

// A sector of noise in the middle: every frame that a run of the input cut just before that
// sector gives whole (all but each stream's last) comes out unchanged, and further on the
// streams go on, losing at most a few frames.
TEST(NewStreamDemuxLocal, ADamagedSectorSparesFramesAwayFromIt) {
  for (const TInput& in : kInputs) {
    const Bytes& clean = in.bytes();
    const TDemuxRun full = DemuxNav(clean);
    std::mt19937 rng(23);
    for (int i = 0; i < 4; ++i) {
      const size_t sectors = clean.size() / 2048;
      const size_t s = std::uniform_int_distribution<size_t>(sectors / 3, 2 * sectors / 3)(rng);
      Bytes damaged = clean;
      for (size_t k = 0; k < 2048; ++k) damaged[s * 2048 + k] = uint8_t(rng());
      SCOPED_TRACE(testing::Message() << in.name << ", sector " << s);
      const TDemuxRun before = DemuxNav(Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(s * 2048)));
      TDemuxRun run = DemuxNav(damaged, RandomPieces(uint32_t(i), 3000));
      ASSERT_FALSE(run.stuck);
      for (const auto& [id, frames] : before.frames) {
        const std::vector<TOutFrame>& got = run.frames[id];
        ASSERT_GE(got.size() + 1, frames.size()) << std::hex << id;
        for (size_t k = 0; k + 1 < frames.size(); ++k) {
          ASSERT_TRUE(got[k].bytes == frames[k].bytes) << std::hex << id << " frame " << k;
          ASSERT_EQ(got[k].ticks, frames[k].ticks) << std::hex << id << " frame " << k;
        }
      }
      for (const auto& [id, frames] : full.frames) {
        const size_t got = run.Count(id);
        EXPECT_LE(frames.size(), got + 3 + frames.size() / 10) << std::hex << id;
      }
    }
  }
}

// Damage inside the navigation packs only (their PCI and DSI bytes, lengths within the pack
// and sub-stream identifiers): navigation objects still answer every read, and not one video,
// audio or subpicture frame changes.
TEST(NewStreamDemuxNav, DamagedNavigationPacksCostNoOtherFrame) {
  for (const Bytes& (*input)() : {TitleVob, MenuVob}) {
    const Bytes& clean = input();
    const TDemuxRun full = DemuxNav(clean);
    std::vector<size_t> navSectors;
    for (size_t s = 0; (s + 1) * 2048 <= clean.size(); ++s) {
      const uint8_t* p = &clean[s * 2048];
      if (p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB && p[38] == 0 && p[39] == 0 && p[40] == 1 && p[41] == 0xBF)
        navSectors.push_back(s);
    }
    ASSERT_GT(navSectors.size(), 3u);
    std::mt19937 rng(77);
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(round);
      Bytes damaged = clean;
      for (size_t s : navSectors) {
        uint8_t* p = &damaged[s * 2048];
        switch (round % 6) {
          case 0:  // flipped bytes in the PCI and DSI data
            for (int k = 0; k < 40; ++k) p[45 + rng() % (2048 - 45)] ^= uint8_t(1 + rng() % 255);
            break;
          case 1: {  // PCI packet length cut or stretched, within the pack
            const uint32_t length = uint32_t(rng() % (2048 - 44));
            p[42] = uint8_t(length >> 8), p[43] = uint8_t(length);
            break;
          }
          case 2:  // sub-stream identifiers changed
            p[44] = uint8_t(rng());
            p[38 + 986 + 6] = uint8_t(rng());
            break;
          case 3:  // all zero after the system header
            std::fill(p + 38, p + 2048, uint8_t(0));
            break;
          case 4:  // noise
            for (size_t k = 44; k < 2048; ++k) p[k] = uint8_t(rng());
            break;
          case 5:  // the packets claim to be of the other navigation kinds
            p[44] = uint8_t(round % 12 < 6 ? 0x50 : 0x01);
            p[38 + 986 + 6] = uint8_t(round % 12 < 6 ? 0x50 : 0x00);
            break;
        }
      }
      TDemuxRun run = DemuxNav(damaged, round % 4 < 2 ? FixedPieces(2048) : RandomPieces(uint32_t(round), 5000));
      ASSERT_FALSE(run.stuck);
      for (const auto& [id, frames] : full.frames) {
        if ((id >> 8) == 0xBF) continue;
        SCOPED_TRACE(testing::Message() << "stream " << std::hex << id);
        ASSERT_EQ(run.Count(id), frames.size());
        for (size_t k = 0; k < frames.size(); ++k) {
          ASSERT_TRUE(run.frames.at(id)[k].bytes == frames[k].bytes) << "frame " << k;
          ASSERT_EQ(run.frames.at(id)[k].ticks, frames[k].ticks) << "frame " << k;
        }
      }
    }
  }
}

// Noise between the packs of a valid DVD stream keeps live memory bounded however long it runs.
TEST(NewStreamDemuxBounds, NoiseBetweenNavPacksHoldsBoundedMemory) {
  const Bytes& clean = TitleVob();
  std::mt19937 rng(2);
  Bytes noise(1 << 20);
  for (uint8_t& b : noise) b = uint8_t(rng());
  // A start-code-like run now and then, so that the demultiplexer has something to chase.
  for (size_t i = 0; i + 4 < noise.size(); i += 997) {
    noise[i] = 0, noise[i + 1] = 0, noise[i + 2] = 1, noise[i + 3] = uint8_t(0xB9 + rng() % 0x47);
  }
  ComPtr<IQELPSDemuxer> d = MakeDemuxer();
  TDemuxRun run;
  auto send = [&](const Bytes& b) {
    ComPtr<ISampleData> s = BytesSample(b.data(), b.size());
    int32_t created = 0;
    EXPECT_EQ(d->SendData(s.Get(), &created), S_OK);
    DrainAll(d.Get(), run, {});
  };
  send(Bytes(clean.begin(), clean.begin() + 200 * 2048));
  const int64_t base = LiveHeapBytes();
  int64_t peak = 0;
  for (int i = 0; i < 24; ++i) {
    send(noise);
    peak = std::max(peak, LiveHeapBytes() - base);
  }
  EXPECT_LT(peak, int64_t(12) << 20);
  const size_t before = run.Count(0xE000);
  send(Bytes(clean.begin() + 200 * 2048, clean.end()));
  EXPECT_EQ(d->SendData(nullptr, nullptr), S_OK);
  DrainAll(d.Get(), run, {});
  EXPECT_GT(run.Count(0xE000), before) << "video after the noise is lost";
}

}  // namespace
}  // namespace qelps::test
