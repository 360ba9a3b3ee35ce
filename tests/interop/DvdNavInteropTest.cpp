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
#include "qelps/NavData.h"
#include "support/AudioFixtures.h"
#include "support/DvdMuxHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// These short names serve the comparison with dvdauthor: kNone marks a search entry that has no
// target, and kDistance masks off the flag bits so that only the distance in sectors stays.
constexpr uint32_t kNone = kNavNone;
constexpr uint32_t kDistance = kNavDistance;

uint64_t SectorOf(const TNavRecord& r) { return r.U("sector"); }

// frameMs and timeCodeTicks state the same frame duration in two units and must be changed
// together: 40.0 ms times 90 is 3600 ticks, and 1001/30 ms times 90 is 3003. The first goes to the
// multiplexer, the second to the check of the cell time codes.
struct TVideoCase {
  const char* name;
  const char* ffmpegArgs;  // rate, size, GOP structure
  double frameMs;
  int64_t timeCodeTicks;   // 90 kHz ticks of one frame of the cell time code
  const char* format;      // for dvdauthor
};

// Six seconds at 25 frames per second are 150 frames, so a GOP length of 15 gives VOBUs of about
// 0.6 s, longer than the shortest search step of half a second.
const TVideoCase kPalOpen{"pal_gop15_open",
                          "testsrc=size=720x576:rate=25 -t 6 -c:v mpeg2video -g 15 -bf 2 -aspect 4:3 -b:v 5M",
                          40.0, 3600, "PAL"};
// The huge scene change threshold keeps ffmpeg from starting extra GOPs at scene cuts, which its
// MPEG-2 encoder does not accept together with closed GOPs.
const TVideoCase kNtscClosed{"ntsc_gop18_closed",
                             "testsrc=size=720x480:rate=30000/1001 -t 6 -c:v mpeg2video -g 18 -bf 2 -flags +cgop -sc_threshold 1000000000 "
                             "-aspect 4:3 -b:v 5M",
                             1001.0 / 30.0, 3003, "NTSC"};

// The fixture's file name comes from the case name alone, so two cases with different ffmpeg
// arguments need different names.
std::vector<uint8_t> VideoFixture(const TVideoCase& v) {
  return ReadFileBytes(MakeFixture(std::string("dvd_6s_") + v.name + ".m2v",
                                   std::string("ffmpeg -nostdin -v error -f lavfi -i ") + v.ffmpegArgs +
                                       " -f mpeg2video {out}"));
}

// Audio lasts 5.8 s against 6 s of video, so the last VOBUs can lack audio. A kind other than
// "ac3" or "mp2" falls through to raw big-endian 16-bit samples, the byte order of DVD LPCM.
std::vector<uint8_t> AudioFixture6s(const std::string& kind) {
  const std::string sine = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t 5.8 ";
  if (kind == "ac3") return ReadFileBytes(MakeFixture("dvd_5s8.ac3", sine + "-c:a ac3 -b:a 192k -f ac3 {out}"));
  if (kind == "mp2") return ReadFileBytes(MakeFixture("dvd_5s8.mp2", sine + "-c:a mp2 -b:a 192k -f mp2 {out}"));
  return ReadFileBytes(MakeFixture("dvd_5s8.lpcm", sine + "-f s16be {out}"));
}

// Each audio entry pairs a stream id with the kind of fixture to load. The id's high byte is the
// PES stream id; for 0xBD the low byte is the sub-stream, so 0xBDA1 is sub-stream 0xA1 of private
// stream 1.
struct TMuxCase {
  const char* name;
  const TVideoCase* video;
  std::vector<std::pair<uint16_t, std::string>> audio;
  int cellEveryGops;
};

class DvdNavInterop : public ::testing::TestWithParam<TMuxCase> {};

TEST_P(DvdNavInterop, FieldsPeersAndRoundTrip) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  QELPS_REQUIRE_PEER("dvdauthor");
  const TMuxCase& c = GetParam();
  const std::vector<uint8_t> m2v = VideoFixture(*c.video);
  ASSERT_FALSE(m2v.empty());
  // Sized up front and filled by index, so audio, audioIds and the case's own list stay in the
  // same order.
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
  // Addresses in NAV packs count 2048-byte sectors, so a partial sector at the end would make the
  // later sector arithmetic meaningless.
  ASSERT_EQ(r.vob.size() % 2048, 0u);
  const std::string dir = MakeTempDir(std::string("dvdnav_") + c.name);
  const std::string path = dir + "/ours.vob";
  ASSERT_TRUE(WriteFileBytes(path, r.vob));

  const std::vector<TNavRecord> ours = ReadNavPacks(path);
  // A failed ASSERT inside CheckNavPacks leaves only that function; the test carries on with the
  // cell and peer checks below.
  CheckNavPacks(r.vob, ours, c.video->timeCodeTicks, audioIds);

  // Cells: one event per cell, the last one included; the VOBU tables agree with the packs.
  int32_t cells = 0;
  ASSERT_EQ(r.mux->get_CELLsCount(&cells), S_OK);
  ASSERT_EQ(r.sink->cells.size(), size_t(cells));
  // nav is not reset per cell: it runs through the packs in file order while cell and v walk the
  // multiplexer's tables, so both orders have to match.
  size_t nav = 0;
  for (int32_t cell = 0; cell < cells; ++cell) {
    // The getters number cells from 0, while the events and the c_idn field number them from 1.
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
      // vobu_ea is the address of the VOBU's last sector relative to its NAV pack, hence one less
      // than the count: a VOBU of 200 sectors stores 199.
      EXPECT_EQ(uint64_t(count), ours[nav].U("vobu_ea") + 1);
      EXPECT_EQ(ours[nav].U("c_idn"), uint64_t(cell + 1));
    }
  }
  // Catches NAV packs in the file that the tables do not list; the bound inside the loop catches
  // the opposite case.
  EXPECT_EQ(nav, ours.size());

  // Peers decode it silently.
  const CommandResult decode = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
  EXPECT_EQ(decode.exitCode, 0);
  // ffmpeg can conceal a damaged picture and still exit with 0, so the error text has to be empty
  // as well.
  EXPECT_EQ(decode.err, "");
  const CommandResult probe = RunCommand("ffprobe -v error '" + path + "'");
  EXPECT_EQ(probe.err, "");

  // dvdauthor builds a title set from it without complaint about the system layer, and the
  // NAV packs of its copy agree with ours where both follow the same rule.
  const std::string env = std::string("VIDEO_FORMAT=") + c.video->format + " ";
  // dvdauthor takes the video standard from VIDEO_FORMAT. Its messages are redirected into
  // standard output because the scan below reads only author.out.
  const CommandResult author = RunCommand(env + "dvdauthor -o '" + dir + "/dvd' -t '" + path + "' 2>&1");
  ASSERT_EQ(author.exitCode, 0) << author.out;
  // Each hit is widened to its whole line, and that line fails if it also holds WARN or ERR.
  // Warnings on other subjects pass, while a line with ERR in it fails in any case.
  for (const char* word : {"SCR", "NAV", "system header", "ERR"}) {
    for (size_t at = author.out.find(word); at != std::string::npos; at = author.out.find(word, at + 1)) {
      // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the text. On
      // an unterminated last line the length is oversized and substr cuts it at the end.
      const size_t line = author.out.rfind('\n', at) + 1;
      const std::string text = author.out.substr(line, author.out.find('\n', at) - line);
      EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
      EXPECT_EQ(text.find("ERR"), std::string::npos) << text;
    }
  }
  const std::vector<TNavRecord> theirs = ReadNavPacks(dir + "/dvd/VIDEO_TS/VTS_01_1.VOB");
  // The loop below pairs packs by index, so with unequal counts it would compare unrelated VOBUs
  // or run past the end.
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
    // All ones means the VOB's end was not known when this pack was written, so there is nothing
    // to compare.
    if (ours[i].U("vob_v_e_ptm") != 0xFFFFFFFFu) {
      EXPECT_EQ(ours[i].U("vob_v_e_ptm"), theirs[i].U("vob_v_e_ptm"));
    }
    if (!oneCell) continue;
    for (const char* f : {"e_eltm", "c_eltm", "next_vobu", "prev_vobu", "next_video", "prev_video"}) {
      EXPECT_EQ(ours[i].U(f), theirs[i].U(f)) << f;
    }
    for (int k = 0; k < 19; ++k) {
      // Backward targets agree; the bit 30 flag (not the previous step's neighbour) is a choice.
      const std::string b = "bwd" + std::to_string(k);
      EXPECT_EQ(ours[i].U(b) & ~uint64_t{0x40000000}, theirs[i].U(b) & ~uint64_t{0x40000000}) << b;
      // Forward targets: ours are at most one VOBU later than dvdauthor's.
      const std::string f = "fwd" + std::to_string(k);
      const uint64_t a = ours[i].U(f), t = theirs[i].U(f);
      if (a == t) continue;
      // Distances become absolute sectors so that they can be matched to packs. An entry without a
      // target becomes all ones, which matches no sector; its index stays at ours.size() and the
      // check fails if only one side has a target.
      const uint64_t ta = a == kNone ? ~0ull : SectorOf(ours[i]) + (a & kDistance);
      const uint64_t tt = t == kNone ? ~0ull : SectorOf(ours[i]) + (t & kDistance);
      size_t ia = ours.size(), it = ours.size();
      for (size_t j = 0; j < ours.size(); ++j) {
        if (SectorOf(ours[j]) == ta) ia = j;
        if (SectorOf(ours[j]) == tt) it = j;
      }
      // Both targets must be real NAV packs and equal or adjacent in pack order: indices 7 and 8
      // pass, 7 and 9 do not.
      EXPECT_TRUE(ia < ours.size() && it < ours.size() && ia <= it + 1 && it <= ia + 1)
          << f << " ours " << a << " dvdauthor " << t;
    }
  }

  // Our demultiplexer gives every stream back byte for byte, and its PCI and DSI objects the
  // values libdvdread read.
  TDemuxOptions keep;
  // The packet interfaces are queried from the samples themselves, so these must outlive the
  // demultiplexer run.
  keep.keepSamples = true;
  TDemuxRun back = Demux(r.vob, keep);
  // Every NAV pack yields one PCI and one DSI packet, so index i means the same VOBU in both lists
  // and in ours.
  ASSERT_EQ(back.frames[0xBF00].size(), ours.size());
  ASSERT_EQ(back.frames[0xBF01].size(), ours.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE("demultiplexed NAV pack " + std::to_string(i));
    ComPtr<IQELDVDPCIPacket> pci = QueryAs<IQELDVDPCIPacket>(back.frames[0xBF00][i].sample);
    ComPtr<IQELDVDDSIPacket> dsi = QueryAs<IQELDVDDSIPacket>(back.frames[0xBF01][i].sample);
    ASSERT_TRUE(pci && dsi);
    const TNavRecord& n = ours[i];
    // Each getter runs before its value is compared.
    auto eq = [&](auto get, const char* field) {
      uint64_t got = 0;
      EXPECT_EQ(get(got), S_OK);
      EXPECT_EQ(got, n.U(field)) << field;
    };
    // Adapts a 32-bit getter to the 64-bit output eq works with. The returned lambda outlives the
    // parameter, so it captures call by copy.
    auto u32 = [](auto&& call) {
      return [call](uint64_t& out) {
        uint32_t v = 0;
        const HRESULT hr = call(&v);
        out = v;
        return hr;
      };
    };
    eq(u32([&](uint32_t* v) { return pci->get_LBA(v); }), "pci_lbn");
    eq(u32([&](uint32_t* v) { return pci->get_VOBUStartPTS(v); }), "vobu_s_ptm");
    eq(u32([&](uint32_t* v) { return pci->get_VOBUEndPTS(v); }), "vobu_e_ptm");
    eq(u32([&](uint32_t* v) { return pci->get_VOBUEndSeqPTS(v); }), "vobu_se_e_ptm");
    eq(u32([&](uint32_t* v) { return pci->get_CellTime(v); }), "e_eltm");
    eq(u32([&](uint32_t* v) { return dsi->get_SCR(v); }), "scr");
    eq(u32([&](uint32_t* v) { return dsi->get_LBA(v); }), "dsi_lbn");
    eq(u32([&](uint32_t* v) { return dsi->get_VOBUSize(v); }), "vobu_ea");
    eq(u32([&](uint32_t* v) { return dsi->get_Ref1EndBlock(v); }), "ref1");
    eq(u32([&](uint32_t* v) { return dsi->get_Ref2EndBlock(v); }), "ref2");
    eq(u32([&](uint32_t* v) { return dsi->get_Ref3EndBlock(v); }), "ref3");
    // The conversion extends the sign, so a negative number from the getter becomes a huge value
    // and fails instead of matching its 32-bit pattern.
    auto i32 = [](auto&& call) {
      return [call](uint64_t& out) {
        int32_t v = 0;
        const HRESULT hr = call(&v);
        out = uint64_t(v);
        return hr;
      };
    };
    eq(i32([&](int32_t* v) { return dsi->get_VOBNumber(v); }), "vob_idn");
    eq(i32([&](int32_t* v) { return dsi->get_CELLNumber(v); }), "c_idn");
    eq(u32([&](uint32_t* v) { return dsi->get_CellTime(v); }), "c_eltm");
    eq(u32([&](uint32_t* v) { return dsi->get_VOBStartPTS(v); }), "vob_v_s_ptm");
    eq(u32([&](uint32_t* v) { return dsi->get_VOBEndPTS(v); }), "vob_v_e_ptm");
    eq(u32([&](uint32_t* v) { return dsi->get_NextVOBUVideoOffset(v); }), "next_video");
    eq(u32([&](uint32_t* v) { return dsi->get_PrevVOBUVideoOffset(v); }), "prev_video");
    eq(u32([&](uint32_t* v) { return dsi->get_NextVOBUPossibleVideo(v); }), "next_vobu");
    eq(u32([&](uint32_t* v) { return dsi->get_PrevVOBUPossibleVideo(v); }), "prev_vobu");
    for (int k = 0; k < 19; ++k) {
      // The temporary string behind c_str() lives until the end of the full expression, which
      // covers the whole call to eq.
      eq(u32([&](uint32_t* v) { return dsi->get_NextVOBUOffset(k, v); }), ("fwd" + std::to_string(k)).c_str());
      eq(u32([&](uint32_t* v) { return dsi->get_PrevVOBUOffset(k, v); }), ("bwd" + std::to_string(k)).c_str());
    }
    // All eight audio slots are compared, including those the case has no stream for, since
    // libdvdread reports a value for each.
    for (int a = 0; a < 8; ++a) {
      eq([&](uint64_t& out) {
        uint16_t w = 0;
        const HRESULT hr = dsi->get_VOBUAudioOffset(a, &w);
        out = w;
        return hr;
      }, ("a_sync" + std::to_string(a)).c_str());
    }
  }
  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  // The expected video starts at the first picture's offset as SplitM2v reports it; bytes before
  // that are not expected back.
  const std::vector<uint8_t> es(m2v.begin() + std::ptrdiff_t(pictures.front().offset), m2v.end());
  // These asserts come before the at() calls below, which would throw for a stream that is absent.
  for (uint16_t id : audioIds) ASSERT_TRUE(back.frames.count(id)) << std::hex << id;
  ASSERT_TRUE(back.frames.count(0xE000));
  std::vector<uint8_t> video;
  for (const TOutFrame& f : back.frames.at(0xE000)) video.insert(video.end(), f.bytes.begin(), f.bytes.end());
  EXPECT_TRUE(video == es) << video.size() << " of " << es.size();
  for (size_t i = 0; i < audio.size(); ++i) {
    std::vector<uint8_t> got;
    for (const TOutFrame& f : back.frames.at(audio[i].streamId)) got.insert(got.end(), f.bytes.begin(), f.bytes.end());
    // Ids 0xBDA0 to 0xBDA7 are LPCM, for which a prefix of the input is enough: whole is then the
    // length received. Every other kind must come back at its full length.
    const size_t whole = (audio[i].streamId & 0xFFF8) == 0xBDA0 ? got.size() : audio[i].es.size();
    ASSERT_LE(whole, audio[i].es.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), audio[i].es.begin()) && got.size() == whole)
        << std::hex << audio[i].streamId << std::dec << " " << got.size() << " of " << audio[i].es.size();
  }
}

// The cases vary open and closed GOPs, both video standards, one or two audio streams and the cell
// length. The last one mixes 0xBD80 in slot 0 with 0xC100 in slot 1. The names become test names,
// so they must be unique and contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Vobs, DvdNavInterop,
    ::testing::Values(TMuxCase{"PalOpenGopAc3Lpcm", &kPalOpen, {{0xBD80, "ac3"}, {0xBDA1, "lpcm"}}, 4},
                      TMuxCase{"PalOpenGopMp2OneCell", &kPalOpen, {{0xC000, "mp2"}}, 0},
                      TMuxCase{"NtscClosedGopMp2", &kNtscClosed, {{0xC000, "mp2"}}, 0},
                      TMuxCase{"NtscClosedGopAc3Cells", &kNtscClosed, {{0xBD80, "ac3"}, {0xC100, "mp2"}}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qelps::test
