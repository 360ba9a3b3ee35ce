// Navigation packs of the DVD multiplexer's VOBs, read by libdvdread's PCI and DSI readers and
// checked against the VOB's own sectors; ffmpeg, ffprobe and dvdauthor accept the VOB, the NAV
// packs dvdauthor writes into its copy agree with ours on the fields both compute by the same
// rule, and our demultiplexer gives back every stream byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "DvdNavReport.h"
#include "RoundTripHost.h"
#include "support/AudioFixtures.h"
#include "support/DvdMuxHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

constexpr uint32_t kNone = 0x3FFFFFFF;
constexpr uint32_t kExists = 0x80000000;
constexpr uint32_t kDistance = 0x3FFFFFFF;

int64_t Step(int k) {
  static const int64_t kLong[] = {900000, 2700000, 5400000, 10800000};
  return k < 15 ? int64_t(k + 1) * 45000 : kLong[k - 15];
}

struct TVideoCase {
  const char* name;
  const char* ffmpegArgs;  // rate, size, GOP structure
  double frameMs;
  int64_t timeCodeTicks;   // 90 kHz ticks of one frame of the cell time code
  const char* format;      // for dvdauthor
};

const TVideoCase kPalOpen{"pal_gop15_open",
                          "testsrc=size=720x576:rate=25 -t 6 -c:v mpeg2video -g 15 -bf 2 -aspect 4:3 -b:v 5M",
                          40.0, 3600, "PAL"};
const TVideoCase kNtscClosed{"ntsc_gop18_closed",
                             "testsrc=size=720x480:rate=30000/1001 -t 6 -c:v mpeg2video -g 18 -bf 2 -flags +cgop -sc_threshold 1000000000 "
                             "-aspect 4:3 -b:v 5M",
                             1001.0 / 30.0, 3003, "NTSC"};

std::vector<uint8_t> VideoFixture(const TVideoCase& v) {
  return ReadFileBytes(MakeFixture(std::string("dvd_6s_") + v.name + ".m2v",
                                   std::string("ffmpeg -nostdin -v error -f lavfi -i ") + v.ffmpegArgs +
                                       " -f mpeg2video {out}"));
}

std::vector<uint8_t> AudioFixture6s(const std::string& kind) {
  const std::string sine = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 5.8 ";
  if (kind == "ac3") return ReadFileBytes(MakeFixture("dvd_5s8.ac3", sine + "-c:a ac3 -b:a 192k -f ac3 {out}"));
  if (kind == "mp2") return ReadFileBytes(MakeFixture("dvd_5s8.mp2", sine + "-c:a mp2 -b:a 192k -f mp2 {out}"));
  return ReadFileBytes(MakeFixture("dvd_5s8.lpcm", sine + "-f s16be {out}"));
}

struct TMuxCase {
  const char* name;
  const TVideoCase* video;
  std::vector<std::pair<uint16_t, std::string>> audio;
  int cellEveryGops;
};

// The VOBU holding time t among the cell's VOBUs [first, last], or -1.
int VobuAt(const std::vector<TNavRecord>& n, size_t first, size_t last, int64_t t) {
  for (size_t i = first; i <= last; ++i) {
    if (int64_t(n[i].U("vobu_s_ptm")) <= t && t < int64_t(n[i].U("vobu_e_ptm"))) return int(i);
  }
  return -1;
}

uint64_t SectorOf(const TNavRecord& r) { return r.U("sector"); }

// The frame count a cell elapsed time stands for at the time code's rate.
int64_t TimeCodeFrames(uint64_t bcd) {
  auto d = [](uint64_t b) { return int64_t((b >> 4) * 10 + (b & 15)); };
  const int64_t rate = (bcd & 0xC0) == 0xC0 ? 30 : 25;
  return ((d(bcd >> 24 & 0xFF) * 60 + d(bcd >> 16 & 0xFF)) * 60 + d(bcd >> 8 & 0xFF)) * rate + d(bcd & 0x3F);
}

// The field rules on one VOB, as libdvdread reads its NAV packs.
void CheckNavPacks(const std::vector<uint8_t>& vob, const std::vector<TNavRecord>& n, const TVideoCase& video,
                   const std::vector<uint16_t>& audioIds) {
  const TVobLayout layout = ScanVob(vob);
  ASSERT_FALSE(n.empty());
  ASSERT_EQ(SectorOf(n[0]), 0u) << "the VOB starts with a NAV pack";
  // Cells: runs of NAV packs with the same VOB and cell number.
  std::vector<size_t> cellFirst(n.size()), cellLast(n.size());
  for (size_t i = 0; i < n.size(); ++i) {
    const bool same = i > 0 && n[i].U("c_idn") == n[i - 1].U("c_idn") && n[i].U("vob_idn") == n[i - 1].U("vob_idn");
    cellFirst[i] = same ? cellFirst[i - 1] : i;
  }
  for (size_t i = n.size(); i-- > 0;) cellLast[i] = i + 1 < n.size() && cellFirst[i + 1] == cellFirst[i] ? cellLast[i + 1] : i;

  for (size_t i = 0; i < n.size(); ++i) {
    SCOPED_TRACE("NAV pack " + std::to_string(i) + " at sector " + std::to_string(SectorOf(n[i])));
    const uint64_t s = SectorOf(n[i]);
    const uint64_t end = i + 1 < n.size() ? SectorOf(n[i + 1]) - 1 : layout.sectors.size() - 1;
    EXPECT_EQ(n[i].U("pci_lbn"), s);
    EXPECT_EQ(n[i].U("dsi_lbn"), s);
    EXPECT_EQ(s + n[i].U("vobu_ea"), end) << "VOBU end address";
    for (uint64_t k = s + 1; k <= end; ++k) EXPECT_FALSE(layout.sectors[k].nav);

    const bool firstOfCell = cellFirst[i] == i, lastOfCell = cellLast[i] == i;
    EXPECT_EQ(n[i].U("next_vobu"), lastOfCell ? kNone : (SectorOf(n[i + 1]) - s) | kExists);
    EXPECT_EQ(n[i].U("next_video"), lastOfCell ? 0xBFFFFFFF : (SectorOf(n[i + 1]) - s) | kExists);
    EXPECT_EQ(n[i].U("prev_vobu"), firstOfCell ? kNone : (s - SectorOf(n[i - 1])) | kExists);
    EXPECT_EQ(n[i].U("prev_video"), firstOfCell ? 0xBFFFFFFF : (s - SectorOf(n[i - 1])) | kExists);

    // Times tile the time line; the cell time counts from the cell's first VOBU.
    const int64_t start = int64_t(n[i].U("vobu_s_ptm")), stop = int64_t(n[i].U("vobu_e_ptm"));
    EXPECT_GT(stop, start);
    if (i + 1 < n.size()) {
      EXPECT_EQ(int64_t(n[i + 1].U("vobu_s_ptm")), stop) << "gap or overlap";
    }
    EXPECT_EQ(n[i].U("e_eltm"), n[i].U("c_eltm"));
    const int64_t elapsed = start - int64_t(n[cellFirst[i]].U("vobu_s_ptm"));
    EXPECT_EQ(TimeCodeFrames(n[i].U("c_eltm")), elapsed / video.timeCodeTicks);
    if (firstOfCell) {
      EXPECT_EQ(n[i].U("c_eltm") & 0xFFFFFF3F, 0u);
    }
    EXPECT_EQ(n[i].U("vob_v_s_ptm"), n[0].U("vobu_s_ptm"));
    // The VOB's end, or "not known yet" in VOBUs written before it (those of earlier cells).
    if (lastOfCell && cellLast[i] + 1 == n.size()) {
      EXPECT_EQ(n[i].U("vob_v_e_ptm"), n.back().U("vobu_e_ptm"));
    } else if (n[i].U("vob_v_e_ptm") != 0xFFFFFFFFu) {
      EXPECT_EQ(n[i].U("vob_v_e_ptm"), n.back().U("vobu_e_ptm"));
    }

    // Reference pictures: the first three I or P pictures that begin in the VOBU end in the
    // packs named.
    std::vector<uint64_t> refEnds;
    for (size_t p = 0; p < layout.pictures.size() && refEnds.size() < 3; ++p) {
      const size_t first = layout.pictureFirstSector[p];
      if (first < s || first > end) continue;
      if (layout.pictures[p].type == 1 || layout.pictures[p].type == 2) refEnds.push_back(layout.pictures[p].lastSector - s);
    }
    for (size_t r = 0; r < 3; ++r) {
      EXPECT_EQ(n[i].U("ref" + std::to_string(r + 1)), r < refEnds.size() ? refEnds[r] : 0) << "reference " << r + 1;
    }

    // Search offsets: the VOBU holding the target time or the next one, inside the cell.
    for (int k = 0; k < 19; ++k) {
      SCOPED_TRACE("time step " + std::to_string(k));
      const uint64_t fwd = n[i].U("fwd" + std::to_string(k));
      const int holder = VobuAt(n, cellFirst[i], cellLast[i], start + Step(k));
      if (holder < 0 || (holder == int(i) && lastOfCell)) {
        EXPECT_EQ(fwd, kNone);
      } else {
        ASSERT_NE(fwd, kNone);
        EXPECT_TRUE(fwd & kExists);
        const uint64_t target = s + (fwd & kDistance);
        const bool holds = target == SectorOf(n[size_t(holder)]);
        const bool next = size_t(holder) + 1 <= cellLast[i] && target == SectorOf(n[size_t(holder) + 1]);
        EXPECT_TRUE(holds || next) << "forward " << (fwd & kDistance);
      }
      const uint64_t bwd = n[i].U("bwd" + std::to_string(k));
      const int back = VobuAt(n, cellFirst[i], cellLast[i], start - Step(k));
      if (start - Step(k) < int64_t(n[cellFirst[i]].U("vobu_s_ptm"))) {
        EXPECT_EQ(bwd, kNone);
      } else {
        ASSERT_NE(bwd, kNone);
        const uint64_t target = s - (bwd & kDistance);
        const bool holds = back >= 0 && target == SectorOf(n[size_t(back)]);
        const bool before = back > int(cellFirst[i]) && target == SectorOf(n[size_t(back) - 1]);
        EXPECT_TRUE(holds || before) << "backward " << (bwd & kDistance);
      }
    }

    // Audio synchronisation offsets name a pack of that stream.
    for (uint16_t id : audioIds) {
      const int slot = (id >> 8) == 0xBD ? (id & 7) : ((id >> 8) & 7);
      const uint64_t a = n[i].U("a_sync" + std::to_string(slot));
      if (a == 0) continue;
      const uint64_t at = (a & 0x8000) ? s - (a & 0x7FFF) : s + a;
      ASSERT_LT(at, layout.sectors.size());
      const TSectorInfo& pack = layout.sectors[at];
      EXPECT_EQ(pack.streamId, id >> 8) << "audio " << std::hex << id;
      if ((id >> 8) == 0xBD) {
        EXPECT_EQ(pack.subStream, id & 0xFF);
      }
    }
  }
}

class DvdNavInterop : public ::testing::TestWithParam<TMuxCase> {};

TEST_P(DvdNavInterop, FieldsPeersAndRoundTrip) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  QELPS_REQUIRE_PEER("dvdauthor");
  const TMuxCase& c = GetParam();
  const std::vector<uint8_t> m2v = VideoFixture(*c.video);
  ASSERT_FALSE(m2v.empty());
  std::vector<TMuxAudioInput> audio(c.audio.size());
  std::vector<uint16_t> audioIds;
  for (size_t i = 0; i < c.audio.size(); ++i) {
    ASSERT_TRUE(PrepareAudioInput(c.audio[i].first, AudioFixture6s(c.audio[i].second), 0, audio[i]));
    audioIds.push_back(c.audio[i].first);
  }
  TDvdMuxOptions o;
  o.frameMs = c.video->frameMs;
  o.cellEveryGops = c.cellEveryGops;
  const TDvdMuxResult r = MuxDvd(m2v, audio, o);
  ASSERT_FALSE(r.vob.empty());
  ASSERT_EQ(r.vob.size() % 2048, 0u);
  const std::string dir = MakeTempDir(std::string("dvdnav_") + c.name);
  const std::string path = dir + "/ours.vob";
  ASSERT_TRUE(WriteFileBytes(path, r.vob));

  const std::vector<TNavRecord> ours = ReadNavPacks(path);
  CheckNavPacks(r.vob, ours, *c.video, audioIds);

  // Cells: one event per cell, the last one included; the VOBU tables agree with the packs.
  int32_t cells = 0;
  ASSERT_EQ(r.mux->get_CELLsCount(&cells), S_OK);
  ASSERT_EQ(r.sink->cells.size(), size_t(cells));
  size_t nav = 0;
  for (int32_t cell = 0; cell < cells; ++cell) {
    EXPECT_EQ(r.sink->cells[size_t(cell)], std::make_pair(1, cell + 1));
    int32_t vobus = 0;
    ASSERT_EQ(r.mux->get_VOBUsCount(cell, &vobus), S_OK);
    ASSERT_GT(vobus, 0);
    for (int32_t v = 0; v < vobus; ++v, ++nav) {
      ASSERT_LT(nav, ours.size());
      int64_t ptm = 0;
      int32_t sector = 0, count = 0;
      r.mux->get_VOBUStartPTM(cell, v, &ptm);
      r.mux->get_VOBUStartSector(cell, v, &sector);
      r.mux->get_VOBUSectorsCount(cell, v, &count);
      EXPECT_EQ(uint64_t(ptm), ours[nav].U("vobu_s_ptm"));
      EXPECT_EQ(uint64_t(sector), SectorOf(ours[nav]));
      EXPECT_EQ(uint64_t(count), ours[nav].U("vobu_ea") + 1);
      EXPECT_EQ(ours[nav].U("c_idn"), uint64_t(cell + 1));
    }
  }
  EXPECT_EQ(nav, ours.size());

  // Peers decode it silently.
  const CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  EXPECT_EQ(decode.err, "");
  const CommandResult probe = RunCommand("ffprobe -v error '" + path + "'");
  EXPECT_EQ(probe.err, "");

  // dvdauthor builds a title set from it without complaint about the system layer, and the
  // NAV packs of its copy agree with ours where both follow the same rule.
  const std::string env = std::string("VIDEO_FORMAT=") + c.video->format + " ";
  const CommandResult author = RunCommand(env + "dvdauthor -o '" + dir + "/dvd' -t '" + path + "' 2>&1");
  ASSERT_EQ(author.exitCode, 0) << author.out;
  for (const char* word : {"SCR", "NAV", "system header", "ERR"}) {
    for (size_t at = author.out.find(word); at != std::string::npos; at = author.out.find(word, at + 1)) {
      const size_t line = author.out.rfind('\n', at) + 1;
      const std::string text = author.out.substr(line, author.out.find('\n', at) - line);
      EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
      EXPECT_EQ(text.find("ERR"), std::string::npos) << text;
    }
  }
  const std::vector<TNavRecord> theirs = ReadNavPacks(dir + "/dvd/VIDEO_TS/VTS_01_1.VOB");
  ASSERT_EQ(theirs.size(), ours.size());
  // dvdauthor makes one cell of the whole VOB: fields that depend on the cell are compared
  // only when ours has one cell too.
  const bool oneCell = cells == 1;
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("NAV pack " + std::to_string(i));
    for (const char* f : {"sector", "vobu_ea", "vobu_s_ptm", "vobu_e_ptm", "vob_v_s_ptm", "vobu_cat",
                          "vobu_se_e_ptm"}) {
      EXPECT_EQ(ours[i].U(f), theirs[i].U(f)) << f;
    }
    // A VOBU with fewer reference pictures keeps 0 where dvdauthor repeats an end address.
    for (const char* f : {"ref1", "ref2", "ref3"}) {
      if (ours[i].U(f) != 0) {
        EXPECT_EQ(ours[i].U(f), theirs[i].U(f)) << f;
      }
    }
    if (ours[i].U("vob_v_e_ptm") != 0xFFFFFFFFu) {
      EXPECT_EQ(ours[i].U("vob_v_e_ptm"), theirs[i].U("vob_v_e_ptm"));
    }
    if (!oneCell) continue;
    for (const char* f : {"e_eltm", "c_eltm", "next_vobu", "prev_vobu", "next_video", "prev_video"}) {
      EXPECT_EQ(ours[i].U(f), theirs[i].U(f)) << f;
    }
    for (int k = 0; k < 19; ++k) {
      const std::string b = "bwd" + std::to_string(k);
      EXPECT_EQ(ours[i].U(b), theirs[i].U(b)) << b;
      // Forward targets: ours are at most one VOBU later than dvdauthor's.
      const std::string f = "fwd" + std::to_string(k);
      const uint64_t a = ours[i].U(f), t = theirs[i].U(f);
      if (a == t) continue;
      const uint64_t ta = a == kNone ? ~0ull : SectorOf(ours[i]) + (a & kDistance);
      const uint64_t tt = t == kNone ? ~0ull : SectorOf(ours[i]) + (t & kDistance);
      size_t ia = ours.size(), it = ours.size();
      for (size_t j = 0; j < ours.size(); ++j) {
        if (SectorOf(ours[j]) == ta) ia = j;
        if (SectorOf(ours[j]) == tt) it = j;
      }
      EXPECT_TRUE(ia < ours.size() && it < ours.size() && ia <= it + 1 && it <= ia + 1)
          << f << " ours " << a << " dvdauthor " << t;
    }
  }

  // Our demultiplexer gives every stream back byte for byte.
  TDemuxRun back = Demux(r.vob);
  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  const std::vector<uint8_t> es(m2v.begin() + std::ptrdiff_t(pictures.front().offset), m2v.end());
  for (uint16_t id : audioIds) ASSERT_TRUE(back.frames.count(id)) << std::hex << id;
  ASSERT_TRUE(back.frames.count(0xE000));
  std::vector<uint8_t> video;
  for (const TOutFrame& f : back.frames.at(0xE000)) video.insert(video.end(), f.bytes.begin(), f.bytes.end());
  EXPECT_TRUE(video == es) << video.size() << " of " << es.size();
  for (size_t i = 0; i < audio.size(); ++i) {
    std::vector<uint8_t> got;
    for (const TOutFrame& f : back.frames.at(audio[i].streamId)) got.insert(got.end(), f.bytes.begin(), f.bytes.end());
    const size_t whole = (audio[i].streamId & 0xFFF8) == 0xBDA0 ? got.size() : audio[i].es.size();
    ASSERT_LE(whole, audio[i].es.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), audio[i].es.begin()) && got.size() == whole)
        << std::hex << audio[i].streamId << std::dec << " " << got.size() << " of " << audio[i].es.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vobs, DvdNavInterop,
    ::testing::Values(TMuxCase{"PalOpenGopAc3Lpcm", &kPalOpen, {{0xBD80, "ac3"}, {0xBDA1, "lpcm"}}, 4},
                      TMuxCase{"NtscClosedGopMp2", &kNtscClosed, {{0xC000, "mp2"}}, 0},
                      TMuxCase{"NtscClosedGopAc3Cells", &kNtscClosed, {{0xBD80, "ac3"}, {0xC100, "mp2"}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qelps::test
