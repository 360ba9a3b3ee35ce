// DVD folders authored by dvdauthor, read as VOB sets: listing, reading across split title
// files, and our disc structure reader against libdvdread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "RoundTripHost.h"
#include "platform/disc/CDiscFileSystem.h"
#include "platform/disc/CDiscStructure.h"
#include "storage/CStreamStorage.h"
#include "storage/CVobSet.h"
#include "support/DiscFolder.h"
#include "support/Peers.h"

namespace qelps {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunCommand;

// Prepares the DVD folder shared by the tests below: root_ is the disc root handed to the peer,
// dvd_ the VIDEO_TS folder under it that our classes read. The log folder lies beside VIDEO_TS, so
// nothing logged turns up among the files being listed.
class AuthoredDvdFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    QELPS_REQUIRE_PEER("ffmpeg");
    QELPS_REQUIRE_PEER("dvdauthor");
    root_ = test::AuthoredDvd("vobset_interop", &title_);
    // A fatal failure here keeps the test body from running, so the tests can rely on the folder
    // being there.
    ASSERT_FALSE(root_.empty());
    dvd_ = root_ + "/VIDEO_TS";
    logs_ = root_ + "/logs";
    fs::create_directories(logs_);
  }

  std::string root_;
  std::string dvd_;
  std::string logs_;
  // The whole title as one run of bytes, filled in by AuthoredDvd; the reference for what the
  // split files must add up to.
  std::vector<uint8_t> title_;
};

TEST_F(AuthoredDvdFolder, ListsOpensAndReadsTheSplitTitleAsTheConcatenatedFiles) {
  CVobSet list(std::make_shared<CDiscFileSystem>(), logs_);
  ASSERT_TRUE(list.BuildList(dvd_));
  std::vector<std::pair<std::string, int32_t>> sets;
  for (int32_t i = 0; i < list.SetCount(); ++i) sets.push_back({*list.SetName(i), list.SetKind(i)});
  // A split title appears once, under its first file: VTS_01_1.VOB stands for all three of its
  // parts.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"VIDEO_TS.VOB", 0}, {"VTS_01_0.VOB", 1}, {"VTS_01_1.VOB", 2}, {"VTS_02_1.VOB", 2}};
  EXPECT_EQ(sets, expected);
  // Every cell the information files address lies inside the set's files.
  for (int32_t i = 0; i < list.SetCount(); ++i) {
    // Each set is opened through a fresh object, while list itself stays unopened and only
    // supplies names, kinds and addressed sizes.
    CVobSet set(std::make_shared<CDiscFileSystem>(), logs_);
    ASSERT_TRUE(set.BuildList(dvd_));
    ASSERT_TRUE(set.OpenSet(i)) << *list.SetName(i);
    EXPECT_GE(set.SetSectors(), list.SetAddressedSectors(i)) << *list.SetName(i);
    // Without this, a set whose addressed size came out as zero would pass the comparison above
    // trivially.
    EXPECT_GT(list.SetAddressedSectors(i), 0u) << *list.SetName(i);
  }

  // The environment is shared by the whole process, so the variable is set just around the open;
  // the log is looked for in this folder at the end.
  ASSERT_EQ(setenv("QELPS_LOG_DIR", logs_.c_str(), 1), 0);
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  ASSERT_EQ(storage->OpenFile((dvd_ + "/VTS_01_1.VOB").c_str(), 16), 0);
  unsetenv("QELPS_LOG_DIR");
  ASSERT_EQ(storage->GetFile(0)->GetVobSet()->FileCount(), 3);
  ASSERT_EQ(storage->GetSize(), static_cast<int64_t>(title_.size()));
  std::vector<uint8_t> read(title_.size());
  // One read spans the full size, so with three files it has to cross two file boundaries.
  ASSERT_EQ(storage->ReadBytes(read.data(), 0, static_cast<int64_t>(read.size())), 0);
  EXPECT_TRUE(read == title_);

  // The demultiplexer, fed the set block by block as the storage holds it, finds the same
  // frames as in the whole file.
  test::TDemuxOptions pieces;
  pieces.piece = test::FixedPieces(static_cast<size_t>(storage->GetFile(0)->GetBlockSize()));
  const test::TDemuxRun fromSet = test::Demux(read, pieces);
  const test::TDemuxRun fromFile = test::Demux(title_);
  ASSERT_FALSE(fromFile.ids.empty());
  EXPECT_EQ(fromSet.ids, fromFile.ids);
  for (uint16_t id : fromFile.ids) {
    const auto ia = fromSet.frames.find(id);
    const auto ib = fromFile.frames.find(id);
    // An id may be reported without any frames, but then both runs must lack them. This also
    // guards the dereferences below, since past this point neither iterator is the end.
    ASSERT_EQ(ia == fromSet.frames.end(), ib == fromFile.frames.end()) << std::hex << id;
    if (ib == fromFile.frames.end()) continue;
    const std::vector<test::TOutFrame>& a = ia->second;
    const std::vector<test::TOutFrame>& b = ib->second;
    ASSERT_EQ(a.size(), b.size()) << std::hex << id;
    for (size_t i = 0; i < a.size(); ++i) {
      // std::hex sticks to the stream, so std::dec is needed before the frame index.
      EXPECT_EQ(a[i].bytes, b[i].bytes) << std::hex << id << " frame " << std::dec << i;
      EXPECT_EQ(a[i].ticks, b[i].ticks) << std::hex << id << " frame " << std::dec << i;
    }
  }
  EXPECT_GT(fromFile.Count(0xE000), 50u);
  storage->Clear();
  EXPECT_TRUE(fs::exists(logs_ + "/VTS_01_1.VOB.log"));
}

// The peer's data lines ("= ..."), without the marker; its library prints other lines too.
std::vector<std::string> PeerLines(const std::string& out) {
  std::istringstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 matches only at the start of the line: "= vts 1 1 2 0 99" becomes "vts
    // 1 1 2 0 99".
    if (line.rfind("= ", 0) == 0) lines.push_back(line.substr(2));
  }
  return lines;
}

// One line per cell address table entry, in the peer's format.
std::vector<std::string> OurCellLines(const std::string& dvd, int32_t& titleSets) {
  // Declared before disc, which is built on it, so it is destroyed after it.
  CDiscFileSystem files;
  CDiscStructure disc(files);
  // disc lives on the stack; this extra reference keeps the count from reaching zero when others
  // take and release theirs.
  disc.AddRef();
  int32_t readable = 0;
  std::vector<std::string> lines;
  // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
  // returns a value.
  EXPECT_EQ(disc.Open(dvd, readable), S_OK);
  EXPECT_NE(readable, 0);
  disc.GetTitleSetCount(titleSets);
  // A cell with several sector ranges gives one line for each, repeating its ids. VOB 1, cell 2 of
  // title set 1 with sectors 0 to 99 gives "vts 1 1 2 0 99".
  const auto add = [&](const char* name, int32_t set, const RefPtr<CDiscCellList>& cells) {
    for (int32_t c = 0; c < cells->GetCount(); ++c) {
      for (const TDiscSectorRange& r : cells->GetItem(c)->ranges) {
        std::ostringstream line;
        // int{} makes the cell id print as a number even if its type is character-sized.
        line << name << ' ' << set << ' ' << cells->GetItem(c)->vobId << ' ' << int{cells->GetItem(c)->cellId}
             << ' ' << r.first << ' ' << r.last;
        lines.push_back(line.str());
      }
    }
  };
  RefPtr<CDiscDomain> domain;
  RefPtr<CDiscCellList> cells;
  // The lines are later compared position by position, so this order matters: the manager's menu
  // first, then menu and title cells for each title set. The manager is written as set 0, and
  // index v as set v + 1.
  disc.GetManager(domain);
  domain->GetMenuCells(cells);
  add("vmgm", 0, cells);
  for (int32_t v = 0; v < titleSets; ++v) {
    disc.GetTitleSet(v, domain);
    domain->GetMenuCells(cells);
    add("vtsm", v + 1, cells);
    domain->GetTitleCells(cells);
    add("vts", v + 1, cells);
  }
  return lines;
}

TEST_F(AuthoredDvdFolder, CellTablesMatchLibdvdread) {
  const std::string peer = QELPS_DVDREAD_CELLS;
  ASSERT_FALSE(peer.empty()) << "required peer libdvdread missing (dvdread_cells not built)";
  const test::CommandResult r = RunCommand("'" + peer + "' '" + root_ + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int32_t titleSets = 0;
  std::vector<std::string> ours = OurCellLines(dvd_, titleSets);
  EXPECT_EQ(titleSets, 2);
  // The peer's first data line is the title set count, which OurCellLines returns separately, so
  // it is put in front before comparing.
  ours.insert(ours.begin(), "titlesets " + std::to_string(titleSets));
  EXPECT_EQ(ours, PeerLines(r.out));
  // The menus and both titles have cells; title 1 has its two chapters' cells.
  EXPECT_GE(ours.size(), 5u);
}

// Our reader and libdvdread agree on a damaged information file too: the backup is read.
TEST_F(AuthoredDvdFolder, BrokenInformationFileIsReadFromItsBackupLikeLibdvdread) {
  const std::string peer = QELPS_DVDREAD_CELLS;
  ASSERT_FALSE(peer.empty()) << "required peer libdvdread missing (dvdread_cells not built)";
  // Taken while the file is still intact, as the reference for both readers after the damage.
  const std::string before = RunCommand("'" + peer + "' '" + root_ + "'").out;
  std::vector<uint8_t> ifo = ReadFileBytes(dvd_ + "/VTS_01_0.IFO");
  // Only the first 12 bytes change; the file keeps its length and the rest of its content.
  std::fill(ifo.begin(), ifo.begin() + 12, 'x');  // identifier gone
  test::WriteFileBytes(dvd_ + "/VTS_01_0.IFO", ifo);
  const test::CommandResult r = RunCommand("'" + peer + "' '" + root_ + "'");
  ASSERT_EQ(r.exitCode, 0);
  // The peer must first give its undamaged listing again; only then does matching it below show
  // that our reader recovered the same cells.
  EXPECT_EQ(PeerLines(r.out), PeerLines(before));
  int32_t titleSets = 0;
  std::vector<std::string> ours = OurCellLines(dvd_, titleSets);
  ours.insert(ours.begin(), "titlesets " + std::to_string(titleSets));
  EXPECT_EQ(ours, PeerLines(r.out));
}

}  // namespace
}  // namespace qelps
