/*
 * Checks the reading of DVD VOB sets: finding them through the information files, joining a
 * title's numbered files into one run of sectors, and handling unreadable sectors by preset. The
 * fixture writes a small DVD folder whose sectors carry stamps, so delivered data can be traced
 * back to its sector. A file system that fails chosen sectors and counts reads past a file's end
 * sits below the sets. Tests work on a set directly, through a storage or through the public
 * reader. Expected log records back up the results, and the log is complete only once the set is
 * closed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/DiscFolder.h"
#include "support/Peers.h"
#include "platform/disc/CDiscFileSystem.h"
#include "storage/CStreamStorage.h"
#include "storage/CVobLog.h"
#include "storage/CVobSet.h"
#include "qelps/VobSet.h"

namespace qelps {
namespace {

namespace fs = std::filesystem;
using test::CFaultyDiscFileSystem;
using test::ReadLogRecords;
using test::StampedSectors;
using test::TCellSpec;
using test::TIfoSpec;
using test::WriteStampedVob;

constexpr int32_t kSector = 2048;

// A DVD folder with a manager menu, title set 1 (menu and a title in three files, the last
// one named in lower case and the middle one ending in a partial sector) and title set 2 (a
// title of 1200 sectors in one file). Sector stamps count through each set.
class VobSetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("vobset");
    logs_ = dir_ + "/logs";
    fs::create_directories(logs_);
    dvd_ = dir_ + "/VIDEO_TS";
    fs::create_directories(dvd_);
    WriteIfo("VIDEO_TS.IFO", TIfoSpec{true, 2, {{1, 1, 0, 9}}, {}});
    WriteStampedVob(dvd_ + "/VIDEO_TS.VOB", 1000, 10);
    // The last two numbers of each entry are its first and last sector: the menu covers 0 to 4,
    // and the title's two cells 0 to 29 and 30 to 59, which makes 60 addressed sectors.
    WriteIfo("VTS_01_0.IFO", TIfoSpec{false, 0, {{1, 1, 0, 4}}, {{1, 1, 0, 29}, {1, 2, 30, 59}}});
    WriteStampedVob(dvd_ + "/VTS_01_0.VOB", 2000, 5);
    WriteStampedVob(dvd_ + "/VTS_01_1.VOB", 0, 20);
    // Each file's stamps start where the previous one ended, 0 + 20 and then 20 + 25 = 45, so the
    // joined title compares equal to one run of stamps from 0 to 59.
    WriteStampedVob(dvd_ + "/VTS_01_2.VOB", 20, 25);
    AppendBytes(dvd_ + "/VTS_01_2.VOB", 100);  // a partial sector: not part of the set
    WriteStampedVob(dvd_ + "/vts_01_3.vob", 45, 15);
    WriteIfo("VTS_02_0.IFO", TIfoSpec{false, 0, {}, {{1, 1, 0, 1199}}});
    WriteStampedVob(dvd_ + "/VTS_02_1.VOB", 0, 1200);
    files_ = std::make_shared<CFaultyDiscFileSystem>();
  }

  void WriteIfo(const std::string& name, const TIfoSpec& spec) {
    ASSERT_TRUE(test::WriteFileBytes(dvd_ + "/" + name, test::BuildIfo(spec)));
  }
  static void AppendBytes(const std::string& path, size_t count) {
    std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    bytes.resize(bytes.size() + count, 0xAB);
    test::WriteFileBytes(path, bytes);
  }
  // The set named name, listed and opened directly.
  std::unique_ptr<CVobSet> OpenDirect(const std::string& name) {
    // Listing must come before opening, since a set is opened by its index in the list. If the
    // name is not listed, a failure is recorded and the unopened set is returned, so callers never
    // receive null.
    auto set = std::make_unique<CVobSet>(files_, logs_);
    EXPECT_TRUE(set->BuildList(dvd_));
    for (int32_t i = 0; i < set->SetCount(); ++i) {
      if (*set->SetName(i) == name) {
        EXPECT_TRUE(set->OpenSet(i));
        return set;
      }
    }
    ADD_FAILURE() << name << " not listed";
    return set;
  }
  // Close the set before calling this. Records are buffered until then, so an earlier read may
  // miss some.
  std::vector<std::string> Log(const std::string& setName) { return ReadLogRecords(logs_ + "/" + setName + ".log"); }
  static std::vector<uint8_t> Zeros(int32_t sectors) { return std::vector<uint8_t>(static_cast<size_t>(sectors) * kSector, 0); }
  static std::vector<uint8_t> Range(const std::vector<uint8_t>& bytes, int32_t firstSector, int32_t sectors) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(firstSector) * kSector,
                                bytes.begin() + static_cast<std::ptrdiff_t>(firstSector + sectors) * kSector);
  }

  std::string dir_;
  std::string dvd_;
  std::string logs_;
  std::shared_ptr<CFaultyDiscFileSystem> files_;
};

TEST_F(VobSetFolder, ListsTheManagerMenuTitleSetMenusAndTitlesInDiscOrder) {
  CVobSet set(files_, logs_);
  ASSERT_TRUE(set.BuildList(dvd_));
  ASSERT_EQ(set.SetCount(), 4);
  // The second number is the kind: 0 for the manager menu, 1 for a title set menu and 2 for a
  // title. Title set 2 has no menu, so it adds one entry and the list ends at four.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"VIDEO_TS.VOB", 0}, {"VTS_01_0.VOB", 1}, {"VTS_01_1.VOB", 2}, {"VTS_02_1.VOB", 2}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(*set.SetName(i), expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(set.SetKind(i), expected[static_cast<size_t>(i)].second);
  }
  EXPECT_EQ(set.SetName(4), nullptr);
  EXPECT_EQ(set.SetName(-1), nullptr);
  EXPECT_EQ(set.SetAddressedSectors(2), 60u);
  EXPECT_EQ(files_->ReadsPastEnd(), 0);
}

TEST_F(VobSetFolder, StorageReadsATitleSetNamedInAnyCaseAsTheConcatenatedFiles) {
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  ASSERT_EQ(storage->OpenVobSet((dvd_ + "/vts_01_1.vob").c_str(), files_, logs_), 0);
  // _1, _2 (whole sectors only) and the lower-case _3, up to the first missing file.
  ASSERT_EQ(storage->GetSize(), 60 * kSector);
  std::vector<uint8_t> read(60 * kSector);
  ASSERT_EQ(storage->ReadBytes(read.data(), 0, 60 * kSector), 0);
  EXPECT_TRUE(read == StampedSectors(0, 60));
  uint8_t byte = 0;
  EXPECT_EQ(storage->ReadBytes(&byte, 60 * kSector, 1), CStreamStorage::kOutside);
  const CVobSet* set = storage->GetFile(0)->GetVobSet();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->FileCount(), 3);
  // The 100 bytes after the last whole sector of this file are not counted.
  EXPECT_EQ(set->FileSectors(1), 25u);
  // The name is reported in upper case although the file on disk is named in lower case.
  EXPECT_EQ(set->FileName(2), dvd_ + "/VTS_01_3.VOB");
  storage->Clear();  // closes the set and its log
  const std::vector<std::string> log = Log("VTS_01_1.VOB");
  ASSERT_GE(log.size(), 7u);
  // The first record holds the set's index in the list. A file is logged before it is known to
  // exist, so the missing fourth one, which ends the set, has a record as well.
  const std::vector<std::string> opening = {
      "VOB FILE NUMBER: \t\t2",
      "VOB FILE SIZE: \t\t0",
      "FILE OPEN: \t\t" + dvd_ + "/VTS_01_1.VOB",
      "FILE OPEN: \t\t" + dvd_ + "/VTS_01_2.VOB",
      "FILE OPEN: \t\t" + dvd_ + "/VTS_01_3.VOB",
      "FILE OPEN: \t\t" + dvd_ + "/VTS_01_4.VOB"};
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6), opening);
  EXPECT_EQ(log.back(), "CLOSE VOB SET: OK!");
  EXPECT_EQ(files_->ReadsPastEnd(), 0);
}

TEST_F(VobSetFolder, MenuSetsAreOneFileEach) {
  WriteStampedVob(dvd_ + "/VTS_01_2.VOB", 0, 3);  // would follow _0 if menus continued
  for (const std::string name : {"VIDEO_TS.VOB", "VTS_01_0.VOB"}) {
    std::unique_ptr<CVobSet> set = OpenDirect(name);
    EXPECT_EQ(set->FileCount(), 1) << name;
    EXPECT_EQ(set->SetSectors(), name == "VIDEO_TS.VOB" ? 10u : 5u) << name;
  }
}

TEST_F(VobSetFolder, SeekFindsTheFileClampsAtTheEndAndAlwaysLogsBothRecords) {
  std::unique_ptr<CVobSet> set = OpenDirect("VTS_01_1.VOB");
  const std::vector<uint8_t> all = StampedSectors(0, 60);
  std::vector<uint8_t> buffer(8 * kSector);
  int32_t got = 0;
  // A sector on a file boundary: the read ends the earlier file and continues in the next.
  EXPECT_EQ(set->Seek(20), 20u);
  // The second file holds sectors 20 to 44, so all 8 sectors come from it.
  ASSERT_TRUE(set->ReadVOB(buffer.data(), 8, got));
  EXPECT_EQ(got, 8);
  EXPECT_TRUE(std::vector<uint8_t>(buffer.begin(), buffer.end()) == Range(all, 20, 8));
  // Within a file, a read stops at the file's end.
  EXPECT_EQ(set->Seek(42), 42u);
  // From 42 only sectors 42, 43 and 44 are left in the second file. The call succeeds with 3, so a
  // caller must go by the returned count and read again for the rest.
  ASSERT_TRUE(set->ReadVOB(buffer.data(), 8, got));
  EXPECT_EQ(got, 3);
  EXPECT_TRUE(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3 * kSector) == Range(all, 42, 3));
  // The read before has already left the set at 45. The seek changes nothing but still writes its
  // two records.
  EXPECT_EQ(set->Seek(45), 45u);  // the current sector
  EXPECT_EQ(set->Seek(5000), 60u);
  EXPECT_FALSE(set->ReadVOB(buffer.data(), 8, got));
  EXPECT_EQ(got, 0);
  // A zero count and a null buffer are refused before anything is logged: the expected records
  // show a single read entry after the last seek, the one made at the end of the set.
  EXPECT_FALSE(set->ReadVOB(buffer.data(), 0, got));
  EXPECT_FALSE(set->ReadVOB(nullptr, 1, got));
  set->CloseSet();
  const std::vector<std::string> log = Log("VTS_01_1.VOB");
  const std::vector<std::string> expected = {
      "SEEK TO: \t\t20", "POINTER POSITION AFTER SEEK: \t\t20", "ReadVOB In\n", "ReadVOB Out\n",
      "SEEK TO: \t\t42", "POINTER POSITION AFTER SEEK: \t\t42", "ReadVOB In\n", "ReadVOB Out\n",
      "SEEK TO: \t\t45", "POINTER POSITION AFTER SEEK: \t\t45",
      "SEEK TO: \t\t5000", "POINTER POSITION AFTER SEEK: \t\t60", "ReadVOB In\n",
      "CLOSE VOB SET: OK!"};
  ASSERT_GE(log.size(), expected.size());
  // Only the end of the log is compared, because the records of opening the set come first.
  EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<std::ptrdiff_t>(expected.size()), log.end()), expected);
}

// The log's bytes, written out here unit by unit: UTF-16LE records, each closed by the two
// single bytes 0x0D 0x0A, and the one 8-bit record without them.
TEST_F(VobSetFolder, LogRecordsHaveTheExactBytes) {
  // The folder name needs a two-byte and a four-byte UTF-8 sequence. In the log the first becomes
  // one UTF-16 unit and the second a surrogate pair.
  const std::string folder = dir_ + "/dvd \xC3\xA9\xF0\x9F\x8E\xAC";  // "dvd é🎬"
  fs::rename(dvd_, folder);
  dvd_ = folder;
  files_->FailSector("VIDEO_TS.VOB", 1, kDiscErrorData);
  std::unique_ptr<CVobSet> set = OpenDirect("VIDEO_TS.VOB");
  set->SetPreset(2);
  std::vector<uint8_t> buffer(8 * kSector);
  int32_t got = 0;
  // Takes sectors 0 and 1, the second of them bad; preset 2 still lets the read succeed. The next
  // read takes 2 to 9 and reaches the end, so the seek to 9 steps back by one sector.
  ASSERT_TRUE(set->ReadVOB(buffer.data(), 2, got));
  set->SetPreset(4);
  ASSERT_TRUE(set->ReadVOB(buffer.data(), 8, got));
  set->Seek(9);
  ASSERT_TRUE(set->ReadVOB(buffer.data(), 1, got));
  // The read before consumed the last sector, so this one starts at the end and fails.
  ASSERT_FALSE(set->ReadVOB(buffer.data(), 1, got));
  set->CloseSet();

  std::vector<uint8_t> expected;
  const auto wide = [&](const std::u16string& text) {
    for (char16_t unit : text) {
      expected.push_back(static_cast<uint8_t>(unit & 0xFF));
      expected.push_back(static_cast<uint8_t>(unit >> 8));
    }
  };
  const auto record = [&](const std::u16string& text) {
    wide(text);
    expected.push_back(0x0D);
    expected.push_back(0x0A);
  };
  std::u16string folder16;
  // Widening byte by byte is correct only while the temporary folder's path is plain ASCII. The
  // part with other characters is added as a UTF-16 literal below.
  for (char c : dir_) folder16 += static_cast<char16_t>(static_cast<unsigned char>(c));
  folder16 += u"/dvd \u00E9\U0001F3AC/VIDEO_TS.VOB";
  record(u"VOB FILE NUMBER: \t\t0");
  record(u"VOB FILE SIZE: \t\t0");
  record(u"FILE OPEN: \t\t" + folder16);
  record(u"SET PRESET: \t\t2");
  record(u"ReadVOB In\n");
  record(u"ERROR READING SECTOR (CRC): \t\t1");
  record(u"ReadVOB Out\n");
  record(u"SET PRESET: \t\t4");
  record(u"ReadVOB In\n");
  record(u"ReadVOB Out\n");
  record(u"SEEK TO: \t\t9");
  record(u"POINTER POSITION AFTER SEEK: \t\t9");
  record(u"ReadVOB In\n");
  record(u"ReadVOB Out\n");
  record(u"ReadVOB In\n");  // at the end of the set: a failure without a record of its own
  record(u"CLOSE VOB SET: OK!");
  // The whole file is compared, so the log must start directly with the first record, without a
  // byte order mark.
  EXPECT_EQ(test::ReadFileBytes(logs_ + "/VIDEO_TS.VOB.log"), expected);
}

// The 8-bit record and the play rule's records, byte for byte.
TEST_F(VobSetFolder, PlayFailureRecordsHaveTheExactBytes) {
  files_->FailSector("VIDEO_TS.VOB", 0, kDiscErrorData);
  std::unique_ptr<CVobSet> set = OpenDirect("VIDEO_TS.VOB");
  set->SetPreset(4);
  std::vector<uint8_t> buffer(2 * kSector);
  int32_t got = 0;
  // Preset 4 takes one read with errors. This one succeeds and uses it up, so the next is refused
  // without another sector error being logged.
  ASSERT_TRUE(set->ReadVOB(buffer.data(), 2, got));
  ASSERT_FALSE(set->ReadVOB(buffer.data(), 2, got));
  const std::vector<uint8_t> actual = test::ReadFileBytes(logs_ + "/VIDEO_TS.VOB.log");
  set->CloseSet();
  const std::vector<uint8_t> closed = test::ReadFileBytes(logs_ + "/VIDEO_TS.VOB.log");
  std::vector<uint8_t> expected;
  const auto record = [&](const std::u16string& text) {
    for (char16_t unit : text) {
      expected.push_back(static_cast<uint8_t>(unit & 0xFF));
      expected.push_back(static_cast<uint8_t>(unit >> 8));
    }
    expected.push_back(0x0D);
    expected.push_back(0x0A);
  };
  record(u"SET PRESET: \t\t4");
  record(u"ReadVOB In\n");
  record(u"ERROR READING SECTOR (CRC): \t\t0");
  record(u"IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: \t\t1");
  record(u"ReadVOB Out\n");
  record(u"ReadVOB In\n");
  record(u"TOO MACH ERRORS ON READING VOB (PLAY PRESET).  RETURN READING ERROR!");
  // This record is written as single bytes with no line end, so the closing record follows
  // directly after its last letter.
  for (char c : std::string("ReadVOB return FALSE")) expected.push_back(static_cast<uint8_t>(c));
  record(u"CLOSE VOB SET: OK!");
  ASSERT_GT(closed.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(closed.end() - static_cast<std::ptrdiff_t>(expected.size()), closed.end()), expected);
  EXPECT_TRUE(actual.size() <= closed.size());  // buffered until the set is closed
}

// One read and its expected outcome. The count delivered can be smaller than the count asked for
// even when the read succeeds.
struct TReadStep {
  // The default of -1 continues from wherever the step before stopped.
  int32_t seek = -1;  // Seek first when >= 0
  int32_t count = 0;
  bool ok = false;
  int32_t got = 0;
};

// One preset with the sectors made to fail and the reads to perform. Sectors not listed as zeros
// must arrive with their own stamp.
struct TPresetCase {
  const char* name;
  int32_t preset;
  std::vector<std::pair<uint32_t, int32_t>> bad;  // sector of VTS_02_1.VOB, error
  std::vector<TReadStep> steps;
  std::vector<uint32_t> zeroSectors;  // delivered as zeros
  // Other records may stand between these. A record listed twice must also occur twice.
  std::vector<std::string> records;   // appear in the log in this order
};

// General error records show this error code and not the sector: the case that fails sector 1
// expects 5 in its record. Data error records show the sector number.
constexpr int32_t kGeneral = 5;  // a system error other than a data error

class VobSetPresets : public VobSetFolder, public ::testing::WithParamInterface<TPresetCase> {};

TEST_P(VobSetPresets, EachPresetHasItsRule) {
  const TPresetCase& c = GetParam();
  // The faults are in place before the set is opened and read.
  for (const auto& [sector, error] : c.bad) files_->FailSector("VTS_02_1.VOB", sector, error);
  std::unique_ptr<CVobSet> set = OpenDirect("VTS_02_1.VOB");
  set->SetPreset(c.preset);
  const std::vector<uint8_t> all = StampedSectors(0, 1200);
  std::vector<uint8_t> buffer(1200 * kSector);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const TReadStep& step = c.steps[i];
    if (step.seek >= 0) set->Seek(static_cast<uint32_t>(step.seek));
    // Taken after the seek and before the read, because the read moves the position and the
    // delivered sectors are numbered from here.
    const uint32_t at = set->CurrentSector();
    int32_t got = -1;
    EXPECT_EQ(set->ReadVOB(buffer.data(), step.count, got), step.ok) << "step " << i;
    EXPECT_EQ(got, step.got) << "step " << i;
    // Every delivered sector is checked by itself, which shows exactly where zeros begin and end.
    // If the read left the count at -1, nothing is compared.
    for (int32_t s = 0; s < got; ++s) {
      const uint32_t sector = at + static_cast<uint32_t>(s);
      const bool zero = std::find(c.zeroSectors.begin(), c.zeroSectors.end(), sector) != c.zeroSectors.end();
      const std::vector<uint8_t> want = zero ? Zeros(1) : Range(all, static_cast<int32_t>(sector), 1);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), buffer.begin() + static_cast<std::ptrdiff_t>(s) * kSector))
          << "sector " << sector << " at step " << i;
    }
  }
  set->CloseSet();
  const std::vector<std::string> log = Log("VTS_02_1.VOB");
  // The position in the log only moves forward, and it steps past each match so that one record
  // cannot satisfy two expectations.
  size_t at = 0;
  for (const std::string& record : c.records) {
    while (at < log.size() && log[at] != record) ++at;
    ASSERT_LT(at, log.size()) << "missing or out of order: " << record;
    ++at;
  }
}

// Lists consecutive sectors with a data error: CrcRun(10, 1024) covers 10 to 1033.
std::vector<std::pair<uint32_t, int32_t>> CrcRun(uint32_t first, uint32_t count) {
  std::vector<std::pair<uint32_t, int32_t>> bad;
  for (uint32_t s = 0; s < count; ++s) bad.push_back({first + s, kDiscErrorData});
  return bad;
}

std::vector<uint32_t> Sectors(uint32_t first, uint32_t count) {
  std::vector<uint32_t> v;
  for (uint32_t s = 0; s < count; ++s) v.push_back(first + s);
  return v;
}

// With preset 1 and errors from sector 10 on, the 1025th in a row is sector 10 + 1024 = 1034. That
// read stops there with 1035 sectors, the next one fails, and a seek to 1100 makes reading
// possible again. With preset 4 a seek to 4, where the set already stands, does not give the spent
// try back, while a seek to 0 does. A general error raises the play count to 129, past the 128
// that preset 0 takes, so the following read fails.
INSTANTIATE_TEST_SUITE_P(
    Rules, VobSetPresets,
    ::testing::Values(
        TPresetCase{"PlainNeverFails", 2, {{3, kDiscErrorData}, {5, kDiscErrorData}, {6, kGeneral}},
                    {{-1, 8, true, 8}, {-1, 8, true, 8}}, {3, 5, 6},
                    {"SET PRESET: \t\t2", "ERROR READING SECTOR (CRC): \t\t3", "ERROR READING SECTOR (CRC): \t\t5",
                     "ERROR READING SECTOR (GENERAL): \t\t5", "ReadVOB Out\n", "ReadVOB Out\n"}},
        TPresetCase{"PlayOnceFailsTheSecondReadUntilASeek", 4, {{2, kDiscErrorData}},
                    {{-1, 4, true, 4}, {-1, 4, false, 0}, {4, 4, false, 0}, {0, 4, true, 4}},
                    {2, 3},
                    {"SET PRESET: \t\t4", "ERROR READING SECTOR (CRC): \t\t2",
                     "IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: \t\t1", "ReadVOB Out\n",
                     "TOO MACH ERRORS ON READING VOB (PLAY PRESET).  RETURN READING ERROR!", "8:ReadVOB return FALSE",
                     "SEEK TO: \t\t4", "TOO MACH ERRORS ON READING VOB (PLAY PRESET).  RETURN READING ERROR!",
                     "SEEK TO: \t\t0", "IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: \t\t1"}},
        // The bad sector is the last one asked for: it still counts as a try.
        TPresetCase{"PlayOnceCountsAnErrorInTheLastSector", 4, {{3, kDiscErrorData}},
                    {{-1, 4, true, 4}, {-1, 4, false, 0}}, {3},
                    {"IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: \t\t1",
                     "TOO MACH ERRORS ON READING VOB (PLAY PRESET).  RETURN READING ERROR!"}},
        // The rest of a read after a bad sector is passed over and delivered as zeros.
        TPresetCase{"PlayPassesOverTheRestAndAClearReadResetsTheTries", 0, {{1, kDiscErrorData}},
                    {{-1, 4, true, 4}, {-1, 4, true, 4}}, {1, 2, 3},
                    {"SET PRESET: \t\t0", "IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: \t\t1",
                     "ReadVOB Out\n", "ReadVOB In\n", "ReadVOB Out\n"}},
        TPresetCase{"GeneralErrorFailsTheNextPlayRead", 0, {{1, kGeneral}},
                    {{-1, 4, true, 4}, {-1, 4, false, 0}}, {1, 2, 3},
                    {"ERROR READING SECTOR (GENERAL): \t\t5",
                     "IGNORING ERRORS ON READING VOB (PLAY PRESET). TRY COUNT: \t\t129",
                     "TOO MACH ERRORS ON READING VOB (PLAY PRESET).  RETURN READING ERROR!"}},
        TPresetCase{"ShrinkToleratesRunsOf1024", 1, CrcRun(10, 1024),
                    {{-1, 1200, true, 1200}}, Sectors(10, 1024),
                    {"ERROR READING SECTOR (CRC): \t\t1033", "ReadVOB Out\n"}},
        TPresetCase{"ShrinkStopsAtThe1025thConsecutiveError", 1, CrcRun(10, 1100),
                    {{-1, 1200, true, 1035}, {-1, 100, false, 0}, {1100, 100, true, 100}},
                    Sectors(10, 1100),
                    {"ERROR READING SECTOR (CRC): \t\t1034",
                     "TOO MARCH ERRORS ON READING SECTORS (SHRINK PRESET).  RETURN READING ERROR!", "ReadVOB Out\n",
                     "TOO MACH ERRORS ON READING VOB (SHRINK PRESET).  RETURN READING ERROR!",
                     "8:ReadVOB return FALSE", "SEEK TO: \t\t1100", "ReadVOB Out\n"}},
        TPresetCase{"ShrinkStopsAtAGeneralError", 1, {{4, kGeneral}},
                    {{-1, 8, true, 5}, {-1, 8, false, 0}}, {4},
                    {"ERROR READING SECTOR (GENERAL): \t\t5",
                     "TOO MARCH ERRORS ON READING SECTORS (SHRINK PRESET).  RETURN READING ERROR!",
                     "TOO MACH ERRORS ON READING VOB (SHRINK PRESET).  RETURN READING ERROR!"}}),
    [](const ::testing::TestParamInfo<TPresetCase>& info) { return std::string(info.param.name); });

// The play presets differ in the number of reads with errors they take in a row.
TEST_F(VobSetFolder, PlayPresetsAllowTheirNumberOfFailingReadsInARow) {
  // Presets set in turn, and the failing reads the last one then takes: a kind without a
  // limit of its own keeps the one before it.
  const std::vector<std::pair<std::vector<int32_t>, int32_t>> cases = {
      {{0}, 128}, {{3}, 5}, {{4}, 1}, {{3, 7}, 5}, {{4, 2, 9}, 1}, {{4, 0}, 128}};
  for (const auto& [presets, limit] : cases) {
    // Each case gets its own file system and set, so failed tries from one case cannot carry over
    // into the next.
    auto files = std::make_shared<CFaultyDiscFileSystem>();
    // 200 bad sectors are more than the largest limit of 128 plus the final read, so each
    // single-sector read here meets an error.
    files->FailSectors("VTS_02_1.VOB", 0, 200, kDiscErrorData);
    CVobSet set(files, logs_);
    ASSERT_TRUE(set.BuildList(dvd_));
    // Index 3 is the title of set 2, the last entry of the list.
    ASSERT_TRUE(set.OpenSet(3));
    for (int32_t preset : presets) set.SetPreset(preset);
    std::vector<uint8_t> buffer(kSector);
    int32_t got = 0;
    // Each read adds one failed try and still succeeds. With preset 3, reads one to five pass and
    // the sixth is refused.
    for (int32_t i = 0; i < limit; ++i) {
      ASSERT_TRUE(set.ReadVOB(buffer.data(), 1, got)) << presets.back() << " read " << i;
    }
    EXPECT_FALSE(set.ReadVOB(buffer.data(), 1, got)) << presets.back();
  }
}

TEST_F(VobSetFolder, StoragePresetReachesTheSetAndAFailedReadFailsTheBlock) {
  files_->FailSector("VTS_01_1.VOB", 1, kDiscErrorData);
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  ASSERT_EQ(storage->OpenVobSet((dvd_ + "/VTS_01_1.VOB").c_str(), files_, logs_), 0);
  ASSERT_EQ(storage->SetPreset(4), 0);
  EXPECT_EQ(storage->GetFile(0)->GetVobSet()->GetPreset(), 4);
  const int32_t block = storage->GetFile(0)->GetBlockSize();
  const int32_t perBlock = block / kSector;
  // The bad sector 1 has to lie in the first block, which needs at least two sectors per block.
  ASSERT_GE(perBlock, 2);
  const std::vector<uint8_t> all = StampedSectors(0, 60);
  std::vector<uint8_t> read(static_cast<size_t>(block));
  ASSERT_EQ(storage->ReadBytes(read.data(), 0, block), 0);
  // The bad sector and the rest of the read after it are delivered as zeros.
  std::vector<uint8_t> want = Range(all, 0, 1);
  // Only sector 0 arrives intact, so the zeros cover the remaining perBlock - 1 sectors of the
  // block.
  const std::vector<uint8_t> zero = Zeros(perBlock - 1);
  want.insert(want.end(), zero.begin(), zero.end());
  EXPECT_TRUE(read == want);
  // The next block meets the spent try; a block elsewhere is a seek, which resets it.
  EXPECT_EQ(storage->ReadBytes(read.data(), block, block), CStreamStorage::kFileError);
  // The set stands at the start of the second block after the failed read. The third block lies
  // elsewhere, so the storage has to seek and the try count starts afresh. Going on with the
  // second block would not help, since a seek to the current sector resets nothing.
  ASSERT_EQ(storage->ReadBytes(read.data(), 2 * block, block), 0);
  EXPECT_TRUE(read == Range(all, 2 * perBlock, perBlock));
}

TEST_F(VobSetFolder, StorageOpenFileUsesTheLogFolderSetting) {
  const std::string other = dir_ + "/other-logs";
  fs::create_directories(other);
  // The variable is set before opening because OpenFile takes no log folder and uses the default
  // directory.
  ASSERT_EQ(setenv("QELPS_LOG_DIR", other.c_str(), 1), 0);
  EXPECT_EQ(CVobLog::DefaultDirectory(), other);
  {
    RefPtr<CStreamStorage> storage = CStreamStorage::Create();
    ASSERT_EQ(storage->OpenFile((dvd_ + "/VTS_02_1.VOB").c_str(), 16), 0);
    EXPECT_EQ(storage->GetSize(), 1200 * kSector);
    // The log file exists as soon as the set is open, even though its records may still be
    // buffered.
    EXPECT_TRUE(fs::exists(other + "/VTS_02_1.VOB.log"));
  }
  unsetenv("QELPS_LOG_DIR");
  // Without the variable the default falls back to the system's temporary folder.
  EXPECT_EQ(CVobLog::DefaultDirectory(), fs::temp_directory_path().string());
  EXPECT_EQ(ReadLogRecords(other + "/VTS_02_1.VOB.log").back(), "CLOSE VOB SET: OK!");
}

TEST_F(VobSetFolder, LogReplacesAnOldLogAndNeverWritesThroughALink) {
  const std::string victim = dir_ + "/victim.txt";
  test::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
  // The link stands exactly where the log will be created. Opening it for writing would overwrite
  // the target, so the link itself has to be replaced by a new file.
  fs::create_symlink(victim, logs_ + "/VTS_01_0.VOB.log");
  // Old content that is longer than the new log. If the log were appended to it, the first record
  // read back would not be the set number.
  test::WriteFileBytes(logs_ + "/VIDEO_TS.VOB.log", std::vector<uint8_t>(5000, 'x'));
  OpenDirect("VTS_01_0.VOB")->CloseSet();
  OpenDirect("VIDEO_TS.VOB")->CloseSet();
  EXPECT_EQ(test::ReadFileBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(logs_ + "/VTS_01_0.VOB.log"));
  EXPECT_EQ(ReadLogRecords(logs_ + "/VTS_01_0.VOB.log").front(), "VOB FILE NUMBER: \t\t1");
  EXPECT_EQ(ReadLogRecords(logs_ + "/VIDEO_TS.VOB.log").front(), "VOB FILE NUMBER: \t\t0");
  // A log folder that does not exist disables the log, not the reading.
  CVobSet set(files_, dir_ + "/missing");
  ASSERT_TRUE(set.BuildList(dvd_));
  ASSERT_TRUE(set.OpenSet(0));
  std::vector<uint8_t> buffer(kSector);
  int32_t got = 0;
  EXPECT_TRUE(set.ReadVOB(buffer.data(), 1, got));
  EXPECT_FALSE(set.Log()->IsOpen());
}

// One kind of damage done to the intact folder and the result of opening a set afterwards.
struct TDamageCase {
  const char* name;
  std::function<void(const std::string& dvd)> damage;
  const char* open;     // file name given to the storage
  // 0 means the set opened. In these cases 2 means that the name leads to no listed set, and 3
  // that the set is listed but its first file is missing or holds no whole sector.
  int32_t result;       // of OpenFile
  int32_t sectors;      // of the opened set
};

class VobSetDamage : public VobSetFolder, public ::testing::WithParamInterface<TDamageCase> {};

// Reads the whole file and writes it back at the new size; a size above the current one would pad
// it with zeros.
void Truncate(const std::string& path, size_t size) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  bytes.resize(size);
  test::WriteFileBytes(path, bytes);
}

// Writes the value most significant byte first, so 200 at 0x3C becomes 00 00 00 C8. The file must
// already hold all four bytes, because nothing here extends it.
void Poke32(const std::string& path, size_t at, uint32_t value) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(path);
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
  test::WriteFileBytes(path, bytes);
}

TEST_P(VobSetDamage, GivesAClearResultAndReadsOnlyInsideTheFiles) {
  const TDamageCase& c = GetParam();
  // The damage is done after the fixture has written the intact folder and before anything lists
  // it.
  c.damage(dvd_);
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  ASSERT_EQ(storage->OpenVobSet((dvd_ + "/" + c.open).c_str(), files_, logs_), c.result);
  if (c.result == 0) {
    ASSERT_EQ(storage->GetSize(), int64_t{c.sectors} * kSector);
    std::vector<uint8_t> read(static_cast<size_t>(c.sectors) * kSector);
    ASSERT_EQ(storage->ReadBytes(read.data(), 0, static_cast<int64_t>(read.size())), 0);
    // The expected stamps start at 0, which fits the titles opened here. The menu sets have other
    // stamps and would not match.
    EXPECT_TRUE(read == StampedSectors(0, static_cast<uint32_t>(c.sectors)));
  } else {
    // A refused set must leave the storage empty, with no blocks left over from the attempt.
    EXPECT_EQ(storage->GetSize(), 0);
    EXPECT_EQ(storage->GetBlockCount(), 0);
  }
  EXPECT_EQ(files_->ReadsPastEnd(), 0);
}

// The title cell table of a built information file starts at 2 * 2048. The cell case writes to 2 *
// 2048 + 8 + 12 + 4, which skips the table's 8-byte header and the first 12-byte cell to reach the
// start sector of the second. That cell then starts at 100 and ends at 59. For the files
// themselves, 2047 bytes hold no whole sector, so such a first file fails the opening, while a
// short second file only ends the set after 20 sectors.
INSTANTIATE_TEST_SUITE_P(
    BadInput, VobSetDamage,
    ::testing::Values(
        TDamageCase{"NoInformationFiles",
                    [](const std::string& d) {
                      for (const char* f : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_02_0.IFO"}) fs::remove(d + "/" + f);
                    },
                    "VTS_01_1.VOB", 2, 0},
        TDamageCase{"ManagerTruncated", [](const std::string& d) { Truncate(d + "/VIDEO_TS.IFO", 100); },
                    "VTS_01_1.VOB", 2, 0},
        TDamageCase{"ManagerEmpty", [](const std::string& d) { Truncate(d + "/VIDEO_TS.IFO", 0); },
                    "VTS_01_1.VOB", 2, 0},
        TDamageCase{"ManagerIdentifierWrong", [](const std::string& d) { Poke32(d + "/VIDEO_TS.IFO", 0, 0x12345678); },
                    "VTS_01_1.VOB", 2, 0},
        TDamageCase{"ManagerTitleSetCountImpossible",
                    [](const std::string& d) { Poke32(d + "/VIDEO_TS.IFO", 0x3C, 200); }, "VTS_01_1.VOB", 2, 0},
        TDamageCase{"ManagerBrokenButBackupGood",
                    [](const std::string& d) {
                      // The copy is made before the original is cut, so the backup is intact and
                      // the full title of 60 sectors can still be found through it.
                      fs::copy_file(d + "/VIDEO_TS.IFO", d + "/VIDEO_TS.BUP");
                      Truncate(d + "/VIDEO_TS.IFO", 1000);
                    },
                    "VTS_01_1.VOB", 0, 60},
        TDamageCase{"TitleCellTableBeyondTheFile",
                    [](const std::string& d) { Truncate(d + "/VTS_01_0.IFO", 2 * 2048 + 20); }, "VTS_01_1.VOB", 2, 0},
        TDamageCase{"TitleCellTablePointerBeyondTheFile",
                    [](const std::string& d) { Poke32(d + "/VTS_01_0.IFO", 0xE0, 0xFFFFFFFF); }, "VTS_01_1.VOB", 2, 0},
        TDamageCase{"TitleCellTableEndImpossible",
                    [](const std::string& d) { Poke32(d + "/VTS_01_0.IFO", 2 * 2048 + 4, 0xFFFFFFF0); },
                    "VTS_01_1.VOB", 2, 0},
        TDamageCase{"TitleCellTableTooShort",
                    [](const std::string& d) { Poke32(d + "/VTS_01_0.IFO", 2 * 2048 + 4, 3); }, "VTS_01_1.VOB", 2, 0},
        TDamageCase{"CellEndsBeforeItStarts",
                    [](const std::string& d) { Poke32(d + "/VTS_01_0.IFO", 2 * 2048 + 8 + 12 + 4, 100); }, "VTS_01_1.VOB", 2, 0},
        // A damaged title set does not hide the ones after it.
        TDamageCase{"LaterTitleSetAfterADamagedOne",
                    [](const std::string& d) { Truncate(d + "/VTS_01_0.IFO", 10); }, "VTS_02_1.VOB", 0, 1200},
        TDamageCase{"NameNotListed", [](const std::string&) {}, "VTS_03_1.VOB", 2, 0},
        TDamageCase{"SecondFileOfASetIsNoSet", [](const std::string&) {}, "VTS_01_2.VOB", 2, 0},
        TDamageCase{"FirstFileMissing", [](const std::string& d) { fs::remove(d + "/VTS_01_1.VOB"); },
                    "VTS_01_1.VOB", 3, 0},
        TDamageCase{"FirstFileShorterThanASector", [](const std::string& d) { Truncate(d + "/VTS_01_1.VOB", 2047); },
                    "VTS_01_1.VOB", 3, 0},
        TDamageCase{"GapEndsTheSet", [](const std::string& d) { fs::remove(d + "/VTS_01_2.VOB"); },
                    "VTS_01_1.VOB", 0, 20},
        TDamageCase{"ShortFileEndsTheSet", [](const std::string& d) { Truncate(d + "/VTS_01_2.VOB", 2000); },
                    "VTS_01_1.VOB", 0, 20},
        TDamageCase{"FolderGivenAsTheSet", [](const std::string&) {}, "", 2, 0}),
    [](const ::testing::TestParamInfo<TDamageCase>& info) { return std::string(info.param.name); });

// Information files full of noise behind a valid identifier: a result, no read outside.
TEST_F(VobSetFolder, NoiseInInformationFilesIsRefusedOrReadInsideTheFile) {
  const std::vector<uint8_t> good = test::BuildIfo(TIfoSpec{false, 0, {{1, 1, 0, 4}}, {{1, 1, 0, 29}, {1, 2, 30, 59}}});
  std::mt19937 random(17);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes = good;
    // The length may be anything from empty to complete, so the file can end inside any of its
    // tables.
    bytes.resize(random() % (bytes.size() + 1));
    // The first 12 bytes stay as they are, so a file long enough to hold them still passes the
    // identifier check and the noise reaches the parsing behind it.
    for (size_t i = 12; i < bytes.size(); ++i) {
      if (random() % 8 == 0) bytes[i] = static_cast<uint8_t>(random());
    }
    test::WriteFileBytes(dvd_ + "/VTS_01_0.IFO", bytes);
    CVobSet set(files_, logs_);
    ASSERT_TRUE(set.BuildList(dvd_)) << round;  // the manager and title set 2 are intact
    // The manager menu and the title of set 2 remain listed whatever happens to title set 1, which
    // may add entries of its own.
    EXPECT_GE(set.SetCount(), 2) << round;
  }
  EXPECT_EQ(files_->ReadsPastEnd(), 0);
}

TEST_F(VobSetFolder, PublicReaderListsTheFolderAndReadsOneSet) {
  fs::remove(dvd_ + "/vts_01_3.vob");  // the structure addresses sectors the files no longer hold
  ComPtr<IQELVobSetReader> reader;
  ASSERT_EQ(QelCreateVobSetReader(reader.Out()), S_OK);
  int32_t count = -1;
  // A folder without a DVD structure is not an error: the call returns S_FALSE and sets the count
  // to 0.
  EXPECT_EQ(reader->ListFolder((dir_ + "/logs").c_str(), &count), S_FALSE);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(reader->ListFolder(dvd_.c_str(), &count), S_OK);
  ASSERT_EQ(count, 4);
  const char* name = nullptr;
  int32_t kind = -1, files = -1;
  uint32_t sectors = 0, addressed = 0;
  ASSERT_EQ(reader->GetSet(2, &name, &kind, &files, &sectors, &addressed), S_OK);
  EXPECT_STREQ(name, "VTS_01_1.VOB");
  EXPECT_EQ(kind, kVobSetTitle);
  // Files 1 and 2 remain and hold 20 + 25 = 45 sectors. The information file still describes 60,
  // so the two numbers together show that the title is incomplete.
  EXPECT_EQ(files, 2);
  EXPECT_EQ(sectors, 45u);
  EXPECT_EQ(addressed, 60u);
  const char* path = nullptr;
  ASSERT_EQ(reader->GetSetFile(2, 1, &path, &sectors), S_OK);
  EXPECT_EQ(std::string(path), dvd_ + "/VTS_01_2.VOB");
  EXPECT_EQ(sectors, 25u);
  // The set has two files, so the valid file indexes are 0 and 1.
  EXPECT_EQ(reader->GetSetFile(2, 2, &path, &sectors), E_INVALIDARG);
  EXPECT_EQ(reader->GetSet(4, &name, &kind, &files, &sectors, &addressed), E_INVALIDARG);
  EXPECT_FALSE(fs::exists(logs_ + "/VTS_01_1.VOB.log"));  // listing writes no log

  ASSERT_EQ(setenv("QELPS_LOG_DIR", logs_.c_str(), 1), 0);
  // A set is opened by the name of its first file; a later file of the same title is refused.
  EXPECT_EQ(reader->OpenSet((dvd_ + "/VTS_01_2.VOB").c_str()), E_INVALIDARG);
  ASSERT_EQ(reader->OpenSet((dvd_ + "/VTS_01_1.VOB").c_str()), S_OK);
  // The folder setting matters only while the set is being opened. The log checked at the end is
  // still the one in this folder.
  unsetenv("QELPS_LOG_DIR");
  ASSERT_EQ(reader->SetPreset(2), S_OK);
  int64_t size = 0;
  ASSERT_EQ(reader->GetSize(&size), S_OK);
  ASSERT_EQ(size, 45 * kSector);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ASSERT_EQ(reader->Read(0, bytes.data(), static_cast<int32_t>(size)), S_OK);
  EXPECT_TRUE(bytes == StampedSectors(0, 45));
  // The last byte is valid but the second one lies past the end, so the whole read is refused.
  EXPECT_EQ(reader->Read(size - 1, bytes.data(), 2), E_INVALIDARG);
  reader.Reset();  // closes the set
  const std::vector<std::string> log = ReadLogRecords(logs_ + "/VTS_01_1.VOB.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "CLOSE VOB SET: OK!");
  EXPECT_NE(std::find(log.begin(), log.end(), "SET PRESET: \t\t2"), log.end());
}

}  // namespace
}  // namespace qelps
