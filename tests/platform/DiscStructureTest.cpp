/*
 * Checks how a folder of DVD information files becomes a tree of domains and cell lists. The
 * fixture tests write synthetic files into a fresh temporary folder, open it through
 * CDiscStructure, then walk from the structure to the manager or a title set and on to its cells.
 * Files go in before Open is called, and whether a disc was found comes back in the readable flag,
 * not in the result code. The last test needs no folder and checks only how base names are formed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/disc/CDiscFileSystem.h"
#include "platform/disc/CDiscStructure.h"
#include "support/DiscFolder.h"
#include "support/Peers.h"

namespace qelps {
namespace {

using test::BuildIfo;
using test::TIfoSpec;

// GoogleTest builds a new fixture for each test, so no files carry over. files_ is a member
// because structures are created from it; the tests hold those in locals, which end before the
// fixture does.
class DiscStructure : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("disc_structure"); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // ASSERT_TRUE leaves only this helper: a failed write marks the test as failed, but its body
    // goes on.
    ASSERT_TRUE(test::WriteFileBytes(dir_ + "/" + name, bytes));
  }
  // Opens the folder; readable receives the flag.
  RefPtr<CDiscStructure> Open(int32_t& readable) {
    RefPtr<CDiscStructure> disc = CDiscStructure::Create(files_);
    EXPECT_EQ(disc->Open(dir_, readable), S_OK);
    return disc;
  }

  std::string dir_;
  CDiscFileSystem files_;
};

TEST_F(DiscStructure, PiecesOfOneCellFormOneEntryAndTheEndSectorCoversThemAll) {
  Write("VIDEO_TS.IFO", BuildIfo(TIfoSpec{true, 1, {}, {}}));
  // Cell 1 of VOB 1 in two pieces (an interleaved block), then cell 2 and VOB 2's cell 1.
  Write("vts_01_0.ifo", BuildIfo(TIfoSpec{false, 0, {}, {{1, 1, 0, 9}, {1, 1, 20, 29}, {1, 2, 10, 19}, {2, 1, 30, 99}}}));
  int32_t readable = 0;
  RefPtr<CDiscStructure> disc = Open(readable);
  ASSERT_NE(readable, 0);
  RefPtr<CDiscDomain> manager;
  RefPtr<CDiscCellList> cells;
  ASSERT_EQ(disc->GetManager(manager), S_OK);
  ASSERT_EQ(manager->GetMenuCells(cells), S_OK);
  // The manager was built without cells, so its list exists but is empty, and its end sector is 0.
  EXPECT_EQ(cells->GetCount(), 0);
  EXPECT_EQ(cells->GetEndSector(), 0u);
  RefPtr<CDiscDomain> set;
  ASSERT_EQ(disc->GetTitleSet(0, set), S_OK);  // file names are found in any case
  ASSERT_TRUE(set->IsReadable());
  ASSERT_EQ(set->GetTitleCells(cells), S_OK);
  ASSERT_EQ(cells->GetCount(), 3);
  // Entries and ranges are counted apart: the four pieces give three entries, since both pieces of
  // VOB 1 cell 1 share the first.
  EXPECT_EQ(cells->GetRangeCount(), 4);
  EXPECT_EQ(cells->GetItem(0)->ranges.size(), 2u);
  EXPECT_EQ(cells->GetItem(0)->ranges[1].first, 20u);
  EXPECT_EQ(cells->GetItem(2)->vobId, 2);
  EXPECT_EQ(cells->GetItem(3), nullptr);
  // Exclusive end: the last piece covers sectors 30 to 99, so the value is 99 + 1.
  EXPECT_EQ(cells->GetEndSector(), 100u);
  EXPECT_EQ(disc->GetTitleSet(1, set), E_INVALIDARG);
  // set still held title set 0 before the refused call, so this shows that a failure clears the
  // output.
  EXPECT_FALSE(set);
}

TEST_F(DiscStructure, BackupsStandInForBrokenFilesAndAnUnusableTitleSetIsEmpty) {
  const std::vector<uint8_t> manager = BuildIfo(TIfoSpec{true, 3, {{1, 1, 0, 4}}, {}});
  // Cut to 200 bytes, the main file no longer parses, which forces the switch to the complete
  // backup.
  Write("VIDEO_TS.IFO", std::vector<uint8_t>(manager.begin(), manager.begin() + 200));
  Write("VIDEO_TS.BUP", manager);
  Write("VTS_01_0.IFO", std::vector<uint8_t>(4096, 0x55));  // neither file usable
  Write("VTS_01_0.BUP", {});
  Write("VTS_02_0.IFO", BuildIfo(TIfoSpec{false, 0, {}, {{1, 1, 0, 7}}}));
  int32_t readable = 0;
  RefPtr<CDiscStructure> disc = Open(readable);
  ASSERT_NE(readable, 0);
  RefPtr<CDiscDomain> domain;
  ASSERT_EQ(disc->GetManager(domain), S_OK);
  EXPECT_TRUE(domain->BackupUsed());
  int32_t count = 0;
  ASSERT_EQ(disc->GetTitleSetCount(count), S_OK);
  // The count comes from the manager's data, not from the files found: title set 3 has none and is
  // still counted.
  ASSERT_EQ(count, 3);
  const std::vector<std::pair<bool, int32_t>> expected = {{false, 0}, {true, 1}, {false, 0}};  // readable, title cells
  for (int32_t v = 0; v < count; ++v) {
    RefPtr<CDiscCellList> cells;
    ASSERT_EQ(disc->GetTitleSet(v, domain), S_OK);
    ASSERT_EQ(domain->GetTitleCells(cells), S_OK);
    EXPECT_EQ(domain->IsReadable(), expected[static_cast<size_t>(v)].first) << v;
    EXPECT_EQ(cells->GetCount(), expected[static_cast<size_t>(v)].second) << v;
    // Set 1 has a backup file, but an empty one, so it does not count as used.
    EXPECT_FALSE(domain->BackupUsed()) << v;
  }
}

TEST_F(DiscStructure, AFolderWithoutADvdIsRefused) {
  Write("VIDEO_TS.VOB", std::vector<uint8_t>(4096, 0));
  // Starts nonzero so that the 0 below can only come from Open.
  int32_t readable = 1;
  RefPtr<CDiscStructure> disc = Open(readable);
  EXPECT_EQ(readable, 0);
  EXPECT_EQ(disc->GetManagerResult(), kIfoUnreadable);
  RefPtr<CDiscDomain> domain;
  EXPECT_EQ(disc->GetManager(domain), E_FAIL);
  EXPECT_EQ(disc->GetTitleSet(0, domain), E_FAIL);
  EXPECT_EQ(disc->Open(dir_ + "/missing", readable), S_OK);
  EXPECT_EQ(readable, 0);
}

TEST(DiscStructureNames, TitleSetBaseNamesHaveTwoDigits) {
  // The index counts from zero and the name from one, padded to two digits: 8 gives 09, 9 gives
  // 10.
  EXPECT_EQ(CDiscStructure::TitleSetBase(0), "VTS_01");
  EXPECT_EQ(CDiscStructure::TitleSetBase(8), "VTS_09");
  EXPECT_EQ(CDiscStructure::TitleSetBase(9), "VTS_10");
  EXPECT_EQ(CDiscStructure::TitleSetBase(98), "VTS_99");
}

}  // namespace
}  // namespace qelps
