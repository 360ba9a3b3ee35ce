// Navigation packs and subpictures of VOBs authored by dvdauthor (menus with buttons made by
// spumux, titles of several cells with a spumux subtitle stream; PAL and NTSC), read by our
// demultiplexer and by real third-party readers: libdvdread's navRead_PCI/navRead_DSI (through
// the small C program NavDvdreadDump.c) and ffmpeg.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/Peers.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

using test::CommandResult;
using test::MakeFixture;
using test::ReadFileBytes;
using test::RunCommand;

// Reads each authored VOB twice, once with our demultiplexer and once with a third-party reader,
// and demands equal results. For navigation data both sides are brought to the same form, a map
// from field name to decimal or hex text: PeerFields parses the dump program's lines, OurFields
// queries our objects, and Compare walks the peer's map. Packs are matched by position, so the
// counts must agree before any field is compared. Subpicture units are checked against the bytes
// and time stamps that ffmpeg and ffprobe report.
struct TVob {
  const char* name;
  const char* standard;
  const char* which;
};
const TVob kVobs[] = {
    {"nav_pal_menu.vob", "pal", "menu"},
    {"nav_pal_title.vob", "pal", "title"},
    {"nav_ntsc_menu.vob", "ntsc", "menu"},
    {"nav_ntsc_title.vob", "ntsc", "title"},
};

// For the first row the command reads sh '<source dir>/tests/interop/MakeDvdVob.sh' pal menu
// {out}. The script path is in single quotes so that a source directory with spaces works.
std::string MakeVob(const TVob& v) {
  return MakeFixture(v.name, std::string("sh '") + QELPS_SOURCE_DIR + "/tests/interop/MakeDvdVob.sh' " + v.standard +
                                 " " + v.which + " {out}");
}

using TFields = std::map<std::string, std::string>;

// pci[k] and dsi[k] come from the same NAV pack, because the dump prints the two lines in turn.
struct TNavRecord {
  std::vector<TFields> pci, dsi;
};

// What libdvdread decodes, pack by pack.
TNavRecord PeerFields(const std::string& vob) {
  TNavRecord r;
  const CommandResult out = RunCommand(std::string("'") + QELPS_NAV_DUMP + "' '" + vob + "'");
  // An ASSERT macro would not compile here, since it returns without a value; the size checks in
  // the test stop a run whose dump yielded nothing.
  EXPECT_EQ(out.exitCode, 0) << out.err;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, pack, word;
    // The pack number is read only to step over it; records are matched by their order.
    words >> kind >> pack;
    TFields fields;
    while (words >> word) {
      const auto eq = word.find('=');
      // Button[3].StartX=120 is stored as the value 120 under the key Button[3].StartX. The peer's
      // names contain no equals sign, so the first one is the separator.
      fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    (kind == "PCI" ? r.pci : r.dsi).push_back(std::move(fields));
  }
  return r;
}

// The objects our demultiplexer hands out, and its subpicture units.
struct TOurs {
  std::vector<ComPtr<IQELDVDPCIPacket>> pci;
  std::vector<ComPtr<IQELDVDDSIPacket>> dsi;
  // units[k] and unitTimes[k] belong together; drain fills both in the same step.
  std::vector<std::vector<uint8_t>> units;
  std::vector<double> unitTimes;
};

// Sends the file in pieces and empties the three outputs after each one, so objects are collected
// in stream order.
TOurs Demux(const std::vector<uint8_t>& input) {
  TOurs ours;
  ComPtr<IQELPSDemuxer> d;
  QelCreateInstance(CLSID_QELPSDemuxer, d.Out());
  auto drain = [&] {
    // Each loop ends at the first result other than S_OK or at the first call that delivers no
    // object, so having no data is not an error here.
    for (ComPtr<IUnknown> o; d->ReceiveData(kStreamIdPci, o.Out()) == S_OK && o;)
      ours.pci.push_back(QueryAs<IQELDVDPCIPacket>(o.Get()));
    for (ComPtr<IUnknown> o; d->ReceiveData(kStreamIdDsi, o.Out()) == S_OK && o;)
      ours.dsi.push_back(QueryAs<IQELDVDDSIPacket>(o.Get()));
    for (ComPtr<IUnknown> o; d->ReceiveData(0xBD20, o.Out()) == S_OK && o;) {
      auto s = QueryAs<ISampleData>(o.Get());
      uint8_t* buffer = nullptr;
      int32_t size = 0;
      // If no time is delivered, -1 stays and shows up as a mismatch in the comparison with
      // ffprobe.
      double time = -1;
      s->get_Buffer(&buffer);
      s->get_DataSize(&size);
      s->get_Time(&time);
      // The bytes are copied because the buffer belongs to the sample, which is not kept after
      // this pass.
      ours.units.emplace_back(buffer, buffer + size);
      ours.unitTimes.push_back(time);
    }
  };
  // 65536 bytes are 32 sectors. A file of 150000 bytes goes in as 65536, 65536 and 18928, so a
  // subpicture unit can begin in one piece and end in the next.
  for (std::size_t at = 0; at < input.size(); at += 65536) {
    ComPtr<ISampleData> sample;
    QelCreateInstance(CLSID_SampleData, sample.Out());
    const std::size_t n = std::min<std::size_t>(65536, input.size() - at);
    sample->Allocate(int32_t(n));
    uint8_t* buffer = nullptr;
    sample->get_Buffer(&buffer);
    std::copy_n(input.begin() + std::ptrdiff_t(at), n, buffer);
    int32_t added = 0;
    d->SendData(sample.Get(), &added);
    drain();
  }
  int32_t added = 0;
  // The null sample comes after the last piece, and the drain that follows collects anything this
  // call still releases.
  d->SendData(nullptr, &added);
  drain();
  return ours;
}

// Takes ownership: the array is destroyed here, so the caller must not use it again. A null array
// gives an empty string, which cannot equal the 16 digits the dump prints for a command.
std::string Hex(SAFEARRAY* a) {
  std::string s;
  // Two hex digits and the terminating zero.
  char two[3];
  for (uint32_t k = 0; a && k < SafeArrayCount(a); ++k) {
    std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t*>(a->pvData)[k]);
    s += two;
  }
  SafeArrayDestroy(a);
  return s;
}

// 16-bit values are promoted to int by std::to_string and so print as numbers.
template <class T>
std::string Text(T v) {
  return std::to_string(v);
}

// Our PCI object's values under the names the peer program prints.
TFields OurFields(IQELDVDPCIPacket* p) {
  // One variable for each output type the getters need, reused from field to field.
  TFields f;
  uint32_t u = 0;
  int32_t s = 0;
  int16_t h = 0;
  uint16_t w = 0;
  // The comma operator finishes the getter before the right side reads the variable; the lines
  // below depend on the same order.
  p->get_LBA(&u), f["LBA"] = Text(u);
  // The getter's type is signed but the dump prints unsigned: without the cast 0x8000 would read
  // -32768 here and 32768 there.
  p->get_APSFlags(&h), f["APSFlags"] = Text(uint16_t(h));
  p->get_UserOperationsFlags(&u), f["UserOperationsFlags"] = Text(u);
  p->get_VOBUStartPTS(&u), f["VOBUStartPTS"] = Text(u);
  p->get_VOBUEndPTS(&u), f["VOBUEndPTS"] = Text(u);
  p->get_VOBUEndSeqPTS(&u), f["VOBUEndSeqPTS"] = Text(u);
  p->get_CellTime(&u), f["CellTime"] = Text(u);
  for (int a = 0; a < kNavAngles; ++a)
    p->GetNonSeamlessAngleRelativeOffset(a, &u), f["NonSeamlessAngleRelativeOffset[" + Text(a) + "]"] = Text(u);
  ComPtr<IQELDVDHighlightPacket> hl;
  p->GetDVDHighlightPacket(hl.Out());
  // The dump prints highlight fields for every pack, so leaving them out here makes Compare report
  // each one as missing.
  if (!hl) return f;
  hl->get_HighlightStatus(&w), f["HighlightStatus"] = Text(w);
  hl->get_HighlightStartPTS(&u), f["HighlightStartPTS"] = Text(u);
  hl->get_HighlightEndPTS(&u), f["HighlightEndPTS"] = Text(u);
  hl->get_ButtonSelectionEndPTS(&u), f["ButtonSelectionEndPTS"] = Text(u);
  hl->get_ButtonsGroupCount(&s), f["ButtonsGroupCount"] = Text(s);
  for (int g = 0; g < kNavButtonGroups; ++g)
    hl->ButtonGroupTypeGetAt(g, &s), f["ButtonGroupType[" + Text(g) + "]"] = Text(s);
  hl->get_StartButtonNumber(&s), f["StartButtonNumber"] = Text(s);
  hl->get_ButtonsCount(&s), f["ButtonsCount"] = Text(s);
  hl->get_NumSelectedButtonsCount(&s), f["NumSelectedButtonsCount"] = Text(s);
  hl->get_ForceSelectButtonNumber(&s), f["ForceSelectButtonNumber"] = Text(s);
  hl->get_ForceActionButtonNumber(&s), f["ForceActionButtonNumber"] = Text(s);
  for (int t = 0; t < kNavColorTables; ++t)
    for (int v = 0; v < kNavColorValues; ++v) {
      const std::string at = "[" + Text(t) + "][" + Text(v) + "]";
      hl->GetSelectionColor(t, v, &s), f["SelectionColor" + at] = Text(s);
      hl->GetSelectionContr(t, v, &s), f["SelectionContr" + at] = Text(s);
      hl->GetActionColor(t, v, &s), f["ActionColor" + at] = Text(s);
      hl->GetActionContr(t, v, &s), f["ActionContr" + at] = Text(s);
    }
  for (int b = 0; b < kNavButtons; ++b) {
    ComPtr<IQELDVDButtonInfo> n;
    hl->ButtonInfoGetAt(b, n.Out());
    // A missing button is likewise caught by Compare, through its absent names.
    if (!n) continue;
    const std::string at = "Button[" + Text(b) + "].";
    VARIANT_BOOL flag = 0;
    SAFEARRAY* cmd = nullptr;
    n->get_ColorTable(&s), f[at + "ColorTable"] = Text(s);
    n->get_StartX(&s), f[at + "StartX"] = Text(s);
    n->get_EndX(&s), f[at + "EndX"] = Text(s);
    // A true VARIANT_BOOL is normally -1, while the dump prints 1, so the flag is mapped and not
    // printed as a number.
    n->get_AutoAction(&flag), f[at + "AutoAction"] = flag ? "1" : "0";
    n->get_StartY(&s), f[at + "StartY"] = Text(s);
    n->get_EndY(&s), f[at + "EndY"] = Text(s);
    n->get_Up(&s), f[at + "Up"] = Text(s);
    n->get_Down(&s), f[at + "Down"] = Text(s);
    n->get_Left(&s), f[at + "Left"] = Text(s);
    n->get_Right(&s), f[at + "Right"] = Text(s);
    // Hex also frees the array that the getter handed over.
    n->get_VMCommand(&cmd), f[at + "VMCommand"] = Hex(cmd);
  }
  return f;
}

TFields OurFields(IQELDVDDSIPacket* d) {
  TFields f;
  uint32_t u = 0;
  int32_t s = 0;
  uint16_t w = 0;
  d->get_SCR(&u), f["SCR"] = Text(u);
  d->get_LBA(&u), f["LBA"] = Text(u);
  d->get_VOBUSize(&u), f["VOBUSize"] = Text(u);
  d->get_Ref1EndBlock(&u), f["Ref1EndBlock"] = Text(u);
  d->get_Ref2EndBlock(&u), f["Ref2EndBlock"] = Text(u);
  d->get_Ref3EndBlock(&u), f["Ref3EndBlock"] = Text(u);
  d->get_VOBNumber(&s), f["VOBNumber"] = Text(s);
  d->get_CELLNumber(&s), f["CELLNumber"] = Text(s);
  d->get_CellTime(&u), f["CellTime"] = Text(u);
  d->get_InterleavedUnitFlag(&w), f["InterleavedUnitFlag"] = Text(w);
  d->get_ILVUSize(&u), f["ILVUSize"] = Text(u);
  d->get_ILVUNextOffset(&u), f["ILVUNextOffset"] = Text(u);
  d->get_ILVUNextSize(&w), f["ILVUNextSize"] = Text(w);
  d->get_VOBStartPTS(&u), f["VOBStartPTS"] = Text(u);
  d->get_VOBEndPTS(&u), f["VOBEndPTS"] = Text(u);
  // The dump prints VOBUAudioOffset much later than the gap fields, but the maps are looked up by
  // name, so the order of filling does not matter.
  for (int k = 0; k < kNavAudioStreams; ++k) {
    const std::string at = "[" + Text(k) + "]";
    d->get_AudioGap1PTS(k, &u), f["AudioGap1PTS" + at] = Text(u);
    d->get_AudioGap2PTS(k, &u), f["AudioGap2PTS" + at] = Text(u);
    d->get_AudioGap1Duration(k, &u), f["AudioGap1Duration" + at] = Text(u);
    d->get_AudioGap2Duration(k, &u), f["AudioGap2Duration" + at] = Text(u);
    d->get_VOBUAudioOffset(k, &w), f["VOBUAudioOffset" + at] = Text(w);
  }
  for (int a = 0; a < kNavAngles; ++a) {
    d->get_AngleILVUOffset(a, &u), f["AngleILVUOffset[" + Text(a) + "]"] = Text(u);
    d->get_AngleILVUSize(a, &w), f["AngleILVUSize[" + Text(a) + "]"] = Text(w);
  }
  d->get_NextVOBUVideoOffset(&u), f["NextVOBUVideoOffset"] = Text(u);
  d->get_NextVOBUPossibleVideo(&u), f["NextVOBUPossibleVideo"] = Text(u);
  d->get_PrevVOBUPossibleVideo(&u), f["PrevVOBUPossibleVideo"] = Text(u);
  d->get_PrevVOBUVideoOffset(&u), f["PrevVOBUVideoOffset"] = Text(u);
  for (int k = 0; k < kNavSearchSteps; ++k) {
    // Index 0 must be the nearest step in both directions, which is why the dump reverses
    // libdvdread's forward table.
    d->get_NextVOBUOffset(k, &u), f["NextVOBUOffset[" + Text(k) + "]"] = Text(u);
    d->get_PrevVOBUOffset(k, &u), f["PrevVOBUOffset[" + Text(k) + "]"] = Text(u);
  }
  for (int k = 0; k < kNavSubpictureStreams; ++k) d->get_VOBUSPOffset(k, &u), f["VOBUSPOffset[" + Text(k) + "]"] = Text(u);
  return f;
}

// Compares every field the peer decoded; answers how many were compared.
std::size_t Compare(const TFields& peer, const TFields& ours, const std::string& where) {
  // The check runs one way: a field that only our side reports is not noticed. Values are compared
  // as text, so 7 and 07 would differ.
  std::size_t compared = 0;
  for (const auto& [name, value] : peer) {
    auto it = ours.find(name);
    if (it == ours.end()) {
      // Records the failure and goes on, so that one run lists every missing or differing field.
      ADD_FAILURE() << where << ": we report no " << name;
      continue;
    }
    EXPECT_EQ(it->second, value) << where << ": " << name;
    ++compared;
  }
  return compared;
}

TEST(NavInterop, EveryFieldLibdvdreadDecodesEqualsOurObjects) {
  QELPS_REQUIRE_PEER("dvdauthor");
  QELPS_REQUIRE_PEER("spumux");
  QELPS_REQUIRE_PEER("ffmpeg");
  for (const TVob& v : kVobs) {
    SCOPED_TRACE(v.name);
    const std::string file = MakeVob(v);
    ASSERT_FALSE(file.empty());
    const TNavRecord peer = PeerFields(file);
    const TOurs ours = Demux(ReadFileBytes(file));
    // Without this an empty dump would pass with nothing compared, and the pci[0] lookups below
    // would read past the end.
    ASSERT_GT(peer.pci.size(), 3u);
    // The three size checks are fatal because the loop uses one index for all four vectors.
    ASSERT_EQ(peer.pci.size(), peer.dsi.size());
    ASSERT_EQ(ours.pci.size(), peer.pci.size());
    ASSERT_EQ(ours.dsi.size(), peer.dsi.size());
    std::size_t fields = 0;
    for (std::size_t k = 0; k < peer.pci.size(); ++k) {
      fields += Compare(peer.pci[k], OurFields(ours.pci[k].Get()), "PCI " + std::to_string(k));
      fields += Compare(peer.dsi[k], OurFields(ours.dsi[k].Get()), "DSI " + std::to_string(k));
    }
    std::printf("%s: %zu NAV packs, %zu PCI and %zu DSI fields per pack, %zu values compared\n", v.name,
                peer.pci.size(), peer.pci[0].size(), peer.dsi[0].size(), fields);
    // The fixtures hold what the comparison is meant to cover.
    if (std::string(v.which) == "menu") {
      EXPECT_EQ(peer.pci[0].at("ButtonsCount"), "2");
      // Sixteen zeros stand for eight zero bytes. Index 1 is the second button, so the menu is
      // known to carry a real command for the comparison.
      EXPECT_NE(peer.pci[0].at("Button[1].VMCommand"), "0000000000000000");
    } else {
      // The last pack lies in cell 3, so the title does run over several cells.
      EXPECT_EQ(peer.dsi.back().at("CELLNumber"), "3");
    }
  }
}

TEST(NavInterop, SubpictureUnitsAreWholeTimedAndWhatFfmpegCopies) {
  QELPS_REQUIRE_PEER("dvdauthor");
  QELPS_REQUIRE_PEER("spumux");
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  for (const TVob& v : kVobs) {
    SCOPED_TRACE(v.name);
    const std::string file = MakeVob(v);
    ASSERT_FALSE(file.empty());
    const TOurs ours = Demux(ReadFileBytes(file));
    ASSERT_FALSE(ours.units.empty());
    std::vector<uint8_t> joined;
    for (const auto& u : ours.units) {
      // Makes sure the two size bytes read next exist.
      ASSERT_GE(u.size(), 4u);
      // A unit starts with its own length, high byte first: 0x0A 0x3C means 10 * 256 + 60 = 2620
      // bytes. A unit cut short, or one run into the next, fails here.
      EXPECT_EQ(std::size_t(u[0] << 8 | u[1]), u.size());
      // ffmpeg writes its packets back to back without boundaries, so our units are joined before
      // comparing.
      joined.insert(joined.end(), u.begin(), u.end());
    }
    const CommandResult copy =
        RunCommand("ffmpeg -hide_banner -nostdin -v error -i '" + file + "' -map 0:s:0 -c copy -f data -");
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(joined, std::vector<uint8_t>(copy.out.begin(), copy.out.end()));
    // Each unit carries the time stamp of the packet it begins in.
    const CommandResult probe = RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts -of csv=p=0 '" +
                                           file + "'");
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    // ffprobe prints 90 kHz ticks and our samples carry milliseconds: 180000 / 90 = 2000.
    std::vector<double> times;
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) times.push_back(std::stod(line) / 90.0);
    // Checks that there is one packet per unit before the two lists are compared by index.
    ASSERT_EQ(times.size(), ours.unitTimes.size());
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_DOUBLE_EQ(ours.unitTimes[k], times[k]) << k;
  }
}

}  // namespace
}  // namespace qelps
