// The VOB set reader on a DVD folder authored by dvdauthor whose information files (and
// their backups) were damaged: flipped bytes, cuts at sector and field boundaries, noise,
// files swapped. Every call answers, a listing names only sets it can read, each listed set
// reads to its end without error under the plain preset, and the title set's bytes that are
// read are the authored ones.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/VobSet.h"

#include <limits>
#include <map>
#include "robustness/RobustInputs.h"
#include "support/DiscFolder.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

namespace fs = std::filesystem;

struct TIfoDamage {
  const char* name;
  void (*apply)(Bytes& ifo, std::mt19937& rng);
};

const TIfoDamage kIfoDamage[] = {
    {"Flip", [](Bytes& b, std::mt19937& r) { for (int k = 0; k < 30; ++k) b[r() % b.size()] ^= uint8_t(1 + r() % 255); }},
    {"FlipTables", [](Bytes& b, std::mt19937& r) {
       // Only past the management table: the identifiers stay, the tables are wrong.
       for (int k = 0; k < 60 && b.size() > 2048; ++k) b[2048 + r() % (b.size() - 2048)] ^= uint8_t(1 + r() % 255);
     }},
    {"FlipPointers", [](Bytes& b, std::mt19937& r) {
       for (size_t at : {0x0Cu, 0x1Cu, 0x3Eu, 0xC0u, 0xC4u, 0xD8u, 0xE0u}) b[at + r() % 4] = uint8_t(r());
     }},
    {"CutAtASector", [](Bytes& b, std::mt19937& r) { b.resize(2048 * (r() % (b.size() / 2048 + 1))); }},
    {"CutAnywhere", [](Bytes& b, std::mt19937& r) { b.resize(r() % b.size()); }},
    {"Noise", [](Bytes& b, std::mt19937& r) { for (size_t k = 12; k < b.size(); ++k) b[k] = uint8_t(r()); }},
    {"AllOnes", [](Bytes& b, std::mt19937&) { std::fill(b.begin() + 12, b.end(), uint8_t(0xFF)); }},
    {"Empty", [](Bytes& b, std::mt19937&) { b.clear(); }},
};

TEST(VobSetDamage, DamagedInformationFilesGiveReadableSetsOrNone) {
  QELPS_REQUIRE_PEER("dvdauthor");
  Bytes title;
  const std::string folder = AuthoredDvd("robust", &title);
  ASSERT_FALSE(folder.empty());
  const std::string dvd = folder + "/VIDEO_TS";
  std::vector<std::string> infos;
  for (const auto& e : fs::directory_iterator(dvd)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".IFO" || ext == ".BUP") infos.push_back(e.path().string());
  }
  ASSERT_GE(infos.size(), 4u);
  std::map<std::string, Bytes> original;
  for (const std::string& f : infos) original[f] = ReadFileBytes(f);
  setenv("QELPS_LOG_DIR", MakeTempDir("vobsetlogs").c_str(), 1);
  std::mt19937 rng(12);
  for (const TIfoDamage& d : kIfoDamage) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(testing::Message() << d.name << " round " << round);
      // Damage one or more information files (backups too, half the time).
      for (const std::string& f : infos) {
        Bytes b = original[f];
        const bool backup = f.size() > 4 && f.compare(f.size() - 4, 4, ".BUP") == 0;
        if (!b.empty() && rng() % 2 && (!backup || round % 2)) d.apply(b, rng);
        ASSERT_TRUE(WriteFileBytes(f, b));
      }
      ComPtr<IQELVobSetReader> reader;
      ASSERT_EQ(QelCreateVobSetReader(reader.Out()), S_OK);
      int32_t count = -1;
      const HRESULT listed = reader->ListFolder(dvd.c_str(), &count);
      ASSERT_TRUE(listed == S_OK || listed == S_FALSE);
      if (listed == S_FALSE) {
        EXPECT_EQ(count, 0);
        continue;
      }
      for (int32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        int32_t kind = -1, files = -1;
        uint32_t sectors = 0, addressed = 0;
        ASSERT_EQ(reader->GetSet(i, &name, &kind, &files, &sectors, &addressed), S_OK);
        ASSERT_NE(name, nullptr);
        const std::string path = dvd + "/" + name;
        if (files <= 0) continue;
        ASSERT_EQ(reader->OpenSet(path.c_str()), S_OK) << name;
        ASSERT_EQ(reader->SetPreset(2), S_OK);
        int64_t size = -1;
        ASSERT_EQ(reader->GetSize(&size), S_OK);
        ASSERT_GE(size, 0);
        ASSERT_LE(size, int64_t{sectors} * 2048);
        Bytes bytes(static_cast<size_t>(size));
        for (int64_t at = 0; at < size; at += 1 << 20) {
          const int32_t n = int32_t(std::min<int64_t>(1 << 20, size - at));
          ASSERT_EQ(reader->Read(at, bytes.data() + at, n), S_OK) << name << " at " << at;
        }
        // The title reads as dvdauthor wrote it, as far as it is read.
        if (std::string(name) == "VTS_01_1.VOB") {
          ASSERT_LE(bytes.size(), title.size());
          EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), title.begin()));
        }
        EXPECT_NE(reader->Read(size, bytes.data(), 1), S_OK);
        EXPECT_NE(reader->Read(-1, bytes.data(), 1), S_OK);
      }
      const char* name = nullptr;
      int32_t kind = 0, files = 0;
      uint32_t sectors = 0, addressed = 0;
      EXPECT_EQ(reader->GetSet(count, &name, &kind, &files, &sectors, &addressed), E_INVALIDARG);
      EXPECT_EQ(reader->GetSet(-1, &name, &kind, &files, &sectors, &addressed), E_INVALIDARG);
    }
  }
  unsetenv("QELPS_LOG_DIR");
}

// Calls with null pointers, before any listing, with a set from another folder, and far past
// the end: each answers with a result and the reader still works after them.
TEST(VobSetDamage, WrongCallsAnswer) {
  QELPS_REQUIRE_PEER("dvdauthor");
  Bytes title;
  const std::string folder = AuthoredDvd("robustcalls", &title);
  ASSERT_FALSE(folder.empty());
  const std::string dvd = folder + "/VIDEO_TS";
  ComPtr<IQELVobSetReader> reader;
  ASSERT_EQ(QelCreateVobSetReader(reader.Out()), S_OK);
  uint8_t buffer[16];
  int64_t size = -1;
  const char* name = nullptr;
  const char* path = nullptr;
  int32_t kind = 0, files = 0, count = 0;
  uint32_t sectors = 0, addressed = 0;
  EXPECT_NE(reader->Read(0, buffer, 1), S_OK) << "nothing open";
  EXPECT_EQ(reader->GetSize(&size), S_OK);
  EXPECT_EQ(size, 0);
  EXPECT_NE(reader->GetSize(nullptr), S_OK);
  EXPECT_NE(reader->GetSet(0, &name, &kind, &files, &sectors, &addressed), S_OK) << "nothing listed";
  EXPECT_NE(reader->ListFolder(nullptr, &count), S_OK);
  EXPECT_NE(reader->ListFolder(dvd.c_str(), nullptr), S_OK);
  EXPECT_NE(reader->OpenSet(nullptr), S_OK);
  EXPECT_NE(reader->OpenSet(""), S_OK);
  EXPECT_NE(reader->OpenSet("/proc/nonexistent-qelps/VTS_01_1.VOB"), S_OK);
  ASSERT_EQ(reader->ListFolder(dvd.c_str(), &count), S_OK);
  ASSERT_GT(count, 0);
  EXPECT_NE(reader->GetSet(0, nullptr, nullptr, nullptr, nullptr, nullptr), S_FALSE);
  EXPECT_NE(reader->GetSetFile(0, -1, &path, &sectors), S_OK);
  EXPECT_NE(reader->GetSetFile(0, 0, nullptr, nullptr), S_FALSE);
  setenv("QELPS_LOG_DIR", MakeTempDir("vobsetcalls").c_str(), 1);
  ASSERT_EQ(reader->OpenSet((dvd + "/VTS_01_1.VOB").c_str()), S_OK);
  unsetenv("QELPS_LOG_DIR");
  ASSERT_EQ(reader->GetSize(&size), S_OK);
  ASSERT_EQ(size_t(size), title.size());
  for (int64_t at : {int64_t{-1}, size, size - 1, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    EXPECT_NE(reader->Read(at, buffer, 16), S_OK) << at;
  }
  EXPECT_NE(reader->Read(0, buffer, -1), S_OK);
  EXPECT_NE(reader->Read(0, nullptr, 16), S_OK);
  EXPECT_EQ(reader->Read(0, nullptr, 0), S_OK);
  // Presets of no known kind read as play with the limit in force.
  for (int32_t preset : {-1, 5, 1 << 30}) {
    EXPECT_EQ(reader->SetPreset(preset), S_OK);
    ASSERT_EQ(reader->Read(size - 16, buffer, 16), S_OK);
    EXPECT_TRUE(std::equal(buffer, buffer + 16, title.end() - 16));
  }
}

}  // namespace
}  // namespace qelps::test
