/*
 * Checks storages whose blocks stand for regions of files on disk. Opening only lays out the
 * blocks; their bytes are loaded when a reader or a read call locks them and can be dropped again
 * once unlocked. The tests open pattern files with different kind values, read or write through
 * the storage and a bit reader, and then compare with the file read directly. Others let a file
 * grow through the storage, or cut it short after opening so that loading a block fails. A result
 * of 3 stands for a file error.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitstream/CBitStream.h"
#include "storage/CStreamFileInfo.h"
#include "storage/CStreamStorage.h"

namespace qelps {
namespace {

// The block size the storage is expected to use, 8192 bytes with 4096-byte pages. It is computed
// at run time because the page size depends on the machine, and the block counts and boundary
// positions below are built on it.
const int32_t kBlock = 2 * static_cast<int32_t>(sysconf(_SC_PAGESIZE));

// Gives each test a fresh folder of its own. Files have to be named through Path, which records
// them for removal: rmdir removes only an empty folder, so an unrecorded file would leave the
// folder behind.
class FileSource : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/qelps-storage-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : made_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string Path(const std::string& name) {
    made_.push_back(dir_ + "/" + name);
    return made_.back();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = Path(name);
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  static std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    // i * 7 alone repeats every 256 bytes and would make all blocks equal. The second term shifts
    // it: byte 0 is 0 and byte 256 is 1, so a block loaded from the wrong offset is noticed.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
  }

  std::string dir_;
  std::vector<std::string> made_;
};

TEST_F(FileSource, EveryReadKindCoversTheFileInBlocks) {
  const std::vector<uint8_t> content = Pattern(static_cast<size_t>(kBlock) * 3 + 100);
  const std::string path = Write("input.bin", content);
  for (int32_t kind : {0, 1, 4, 5, 17}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    RefPtr<CStreamStorage> s = CStreamStorage::Create();
    ASSERT_EQ(s->OpenFile(path.c_str(), kind), 0);
    ASSERT_EQ(s->GetBlockCount(), 4);
    EXPECT_EQ(s->GetSize(), static_cast<int64_t>(content.size()));
    EXPECT_EQ(s->GetBlock(3)->GetSize(), 100);
    // Opening loads nothing; the first block stays unloaded until something locks it.
    EXPECT_EQ(s->GetBlock(0)->GetState(), CStreamAllocBlock::kStateFileUnloaded);
    {
      // A reader walks the file across every block boundary.
      RefPtr<CBitStream> r = CBitStream::Create(s.Get());
      std::vector<uint8_t> seen;
      uint32_t v = 0;
      // Starting two bytes before the boundary makes the 32-bit read take two bytes from each
      // block, most significant byte first.
      ASSERT_EQ(r->SetPosition(0, kBlock - 2), 0);
      ASSERT_EQ(r->ReadUInt32(v), 0);
      EXPECT_EQ(v, (uint32_t{content[kBlock - 2]} << 24) | (uint32_t{content[kBlock - 1]} << 16) |
                       (uint32_t{content[kBlock]} << 8) | content[kBlock + 1]);
      ASSERT_EQ(r->SetPosition(0, 0), 0);
      std::vector<uint8_t> all(content.size());
      int32_t count = 0;
      ASSERT_EQ(r->ReadBytes(all.data(), static_cast<int32_t>(all.size()), count), 0);
      EXPECT_EQ(count, static_cast<int32_t>(content.size()));
      EXPECT_EQ(all, content);
      // Only the reader's two pinned blocks and the storage's two cached ones stay loaded.
      EXPECT_LE(s->GetFile(0)->GetLoadedCount(), 4);
    }
    if (kind == 17) {
      // File systems that offer unbuffered reads keep them for the short last block too.
      struct stat st {};
      ASSERT_EQ(::stat(path.c_str(), &st), 0);
      // Some file systems refuse O_DIRECT at open, so the probe decides whether the check applies
      // on this machine.
      const int probe = ::open(path.c_str(), O_RDONLY | O_DIRECT);
      if (probe >= 0) {
        ::close(probe);
        EXPECT_TRUE(s->GetFile(0)->IsUnbuffered());
      }
    }
    std::vector<uint8_t> copy(content.size());
    ASSERT_EQ(s->CopyAll(copy.data()), 0);
    EXPECT_EQ(copy, content);
    s->DiscardBefore(0);  // unlocks the storage's own cache
    EXPECT_EQ(s->GetFile(0)->GetLoadedCount(), 0);
  }
}

TEST_F(FileSource, MissingEmptyAndUnopenable) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  // A missing file, a folder and a null path all fail with 3 and leave no file source behind. An
  // empty file, further down, is a valid source that has no blocks.
  EXPECT_EQ(s->OpenFile(Path("missing.bin").c_str(), 1), 3);
  EXPECT_EQ(s->OpenFile(dir_.c_str(), 0), 3);
  EXPECT_EQ(s->OpenFile(nullptr, 0), 3);
  EXPECT_EQ(s->GetFileCount(), 0);
  const std::string empty = Write("empty.bin", {});
  ASSERT_EQ(s->OpenFile(empty.c_str(), 1), 0);
  EXPECT_EQ(s->GetFileCount(), 1);
  EXPECT_EQ(s->GetBlockCount(), 0);
  EXPECT_EQ(s->GetSize(), 0);
  RefPtr<CBitStream> r = CBitStream::Create(s.Get());
  uint8_t b = 0;
  EXPECT_EQ(r->ReadByte(b), 1);
}

TEST_F(FileSource, PathIsOpenedAsGiven) {
  // The name holds a space, quotes, a star and a command substitution, which would change the path
  // if a shell or pattern expansion ever touched it.
  const std::string odd = Write("a b;$(echo x)*'\".bin", {1, 2, 3});
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  ASSERT_EQ(s->OpenFile(odd.c_str(), 0), 0);
  EXPECT_EQ(s->GetSize(), 3);
}

TEST_F(FileSource, WritesReachTheFileOnlyForWritableKinds) {
  // Kinds 4 and 5 carry changes to the file; with 0 and 1 they live only in the loaded blocks.
  struct Case {
    int32_t kind;
    bool persists;
  };
  for (const Case c : {Case{4, true}, Case{5, true}, Case{1, false}, Case{0, false}}) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    std::vector<uint8_t> content = Pattern(static_cast<size_t>(kBlock) + 10);
    const std::string path = Write("w" + std::to_string(c.kind) + ".bin", content);
    {
      // The reader and storage end with this scope, so the comparison below sees the file after
      // both have let go of it.
      RefPtr<CStreamStorage> s = CStreamStorage::Create();
      ASSERT_EQ(s->OpenFile(path.c_str(), c.kind), 0);
      RefPtr<CBitStream> r = CBitStream::Create(s.Get());
      // 0xBE goes into the last byte of the first block and 0xEF into the first byte of the
      // second.
      ASSERT_EQ(r->SetPosition(0, kBlock - 1), 0);
      ASSERT_EQ(r->WriteUInt16(0xBEEF), 0);  // across the two blocks
      uint16_t v = 0;
      ASSERT_EQ(r->MoveBytes(-2), 0);
      ASSERT_EQ(r->PeekUInt16(v), 0);
      EXPECT_EQ(v, 0xBEEF);  // while loaded the bytes are changed in every kind
      const uint8_t tail[] = {0x55};
      // The file is kBlock + 10 bytes long, so this is its last byte. The call succeeds for the
      // read-only kinds too, although their file stays as it was.
      EXPECT_EQ(s->WriteBytes(tail, kBlock + 9, 1), 0);
    }
    if (c.persists) {
      content[kBlock - 1] = 0xBE;
      content[kBlock] = 0xEF;
      content[kBlock + 9] = 0x55;
    }
    EXPECT_EQ(Slurp(path), content);
  }
}

TEST_F(FileSource, CreatedFileGrowsInBlocks) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  int32_t written = -1;
  EXPECT_EQ(s->AppendToFile("x", 1, written), 2);  // no file source yet
  const std::string path = Path("made.bin");
  ASSERT_EQ(s->CreateFile(path.c_str(), 5), 0);
  EXPECT_EQ(s->GetSize(), 0);
  const std::vector<uint8_t> first = Pattern(100);
  ASSERT_EQ(s->AppendToFile(first.data(), 100, written), 0);
  EXPECT_EQ(written, 100);
  const std::vector<uint8_t> second = Pattern(static_cast<size_t>(kBlock) + 50);
  ASSERT_EQ(s->AppendToFile(second.data(), static_cast<int32_t>(second.size()), written), 0);
  // Blocks end on multiples of the block size, so the last one of each append is partial.
  ASSERT_EQ(s->GetBlockCount(), 3);
  EXPECT_EQ(s->GetBlock(0)->GetSize(), 100);
  // The second append brings kBlock + 50 bytes. The first kBlock - 100 of them run up to the block
  // multiple, which leaves 150 for the third block.
  EXPECT_EQ(s->GetBlock(1)->GetSize(), kBlock - 100);
  EXPECT_EQ(s->GetBlock(2)->GetSize(), 150);
  int64_t added = 0;
  // The added region reads as zeros, which is why the expected bytes are padded with zeros below.
  ASSERT_EQ(s->ExtendFile(kBlock, added), 0);
  EXPECT_EQ(added, kBlock);
  EXPECT_EQ(s->GetSize(), 100 + kBlock + 50 + kBlock);
  RefPtr<CBitStream> r = CBitStream::Create(s.Get());
  ASSERT_EQ(r->SetPosition(0, s->GetSize() - 1), 0);
  // The result is 1 although the byte is stored, as the final comparison shows: after the write
  // the reader stands at the end, where no block follows.
  ASSERT_EQ(r->WriteByte(0x7A), 1);  // the last byte of the file
  // The reader and then the blocks are released first, so that the file is compared after the
  // storage has finished with it.
  r.Reset();
  s->Clear();
  std::vector<uint8_t> expect = first;
  expect.insert(expect.end(), second.begin(), second.end());
  expect.resize(expect.size() + static_cast<size_t>(kBlock), 0);
  expect.back() = 0x7A;
  EXPECT_EQ(Slurp(path), expect);
}

TEST_F(FileSource, WriteToDescriptor) {
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  const std::vector<uint8_t> a = Pattern(10);
  s->Append(a.data(), 6);
  s->Append(a.data() + 6, 4);
  const std::string path = Path("out.bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(s->WriteRangeToFile(fd, 4, 4), 0);
  // Bytes 8 to 11 would pass the end at 10. Nothing is written for a refused range: the expected
  // file holds only the first 4 bytes and the full 10.
  EXPECT_EQ(s->WriteRangeToFile(fd, 8, 4), 1);
  ASSERT_EQ(s->WriteAllToFile(fd), 0);
  ::close(fd);
  std::vector<uint8_t> expect(a.begin() + 4, a.begin() + 8);
  expect.insert(expect.end(), a.begin(), a.end());
  EXPECT_EQ(Slurp(path), expect);
  EXPECT_EQ(s->WriteAllToFile(-1), 3);
}

TEST_F(FileSource, TolerantKindFillsUnreadableRegions) {
  const std::vector<uint8_t> content = Pattern(static_cast<size_t>(kBlock) * 3);
  const std::string path = Write("bad.bin", content);
  RefPtr<CStreamStorage> s = CStreamStorage::Create();
  ASSERT_EQ(s->OpenFile(path.c_str(), 17), 0);
  // The file loses most of its last two blocks after opening: their reads come back short.
  ASSERT_EQ(::truncate(path.c_str(), kBlock + 100), 0);
  RefPtr<CBitStream> r = CBitStream::Create(s.Get());
  uint8_t b = 0;
  ASSERT_EQ(r->ReadByte(b), 0);
  EXPECT_EQ(b, content[0]);
  // Nothing is tolerated until the thresholds allow it.
  EXPECT_EQ(r->SetPosition(0, kBlock), 3);
  // The failed read is remembered for the unit even though the lock was refused and the block
  // stayed unloaded.
  EXPECT_TRUE(s->GetFile(0)->IsUnitUnreadable(1));
  EXPECT_EQ(s->GetBlock(1)->GetState(), CStreamAllocBlock::kStateFileUnloaded);
  // Two units in total, runs shorter than three units.
  s->SetUnreadableLimit(2 * kBlock);
  s->SetUnreadableRunLimit(3 * kBlock);
  // Only 100 bytes of this block are left in the file, so the four bytes read here are two real
  // ones followed by two filled ones.
  ASSERT_EQ(r->SetPosition(0, kBlock + 98), 0);
  uint32_t v = 0;
  ASSERT_EQ(r->ReadUInt32(v), 0);  // what could be read is kept, the rest is 0xFF
  EXPECT_EQ(v, (uint32_t{content[kBlock + 98]} << 24) | (uint32_t{content[kBlock + 99]} << 16) | 0xFFFFu);
  ASSERT_EQ(r->SetPosition(0, 2 * kBlock), 0);
  EXPECT_TRUE(s->GetFile(0)->IsUnitUnreadable(2));
  EXPECT_FALSE(s->GetFile(0)->IsUnitUnreadable(0));
  // The second block was read twice, once refused and once tolerated, yet counts as one unit.
  EXPECT_EQ(s->GetFile(0)->GetUnreadableUnits(), 2);
  // A run of two reaching the run limit fails.
  s->SetUnreadableRunLimit(2 * kBlock);
  r->Rewind();
  // Rewinding moves the reader away and this call drops the storage's own locks, so the last block
  // has to be loaded again and meets the new limit.
  s->DiscardBefore(0);
  EXPECT_EQ(r->SetPosition(0, 2 * kBlock + 5), 3);
  EXPECT_EQ(r->SetPosition(0, 7), 0);
  ASSERT_EQ(r->ReadByte(b), 0);
  EXPECT_EQ(b, content[7]);
  // Failed locks leave no lock behind.
  r.Reset();
  // No block ends before -1, so the call serves only to unlock the storage's cache before the
  // counts are checked.
  s->DiscardBefore(-1);
  EXPECT_EQ(s->GetFile(0)->GetLoadedCount(), 0);
  for (int32_t i = 0; i < s->GetBlockCount(); ++i) EXPECT_EQ(s->GetBlock(i)->GetLockCount(), 0) << i;
}

TEST_F(FileSource, ShrunkFileFailsTheLockForOtherKinds) {
  for (int32_t kind : {0, 1, 4, 5}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    const std::string path = Write("short" + std::to_string(kind) + ".bin",
                                   Pattern(static_cast<size_t>(kBlock) * 2));
    RefPtr<CStreamStorage> s = CStreamStorage::Create();
    ASSERT_EQ(s->OpenFile(path.c_str(), kind), 0);
    ASSERT_EQ(::truncate(path.c_str(), kBlock + 10), 0);
    RefPtr<CBitStream> r = CBitStream::Create(s.Get());
    // The position lies within the 10 bytes that remain, but a block locks only if it can be
    // loaded whole. Touching a mapped page past the end of a file would raise SIGBUS, so the
    // shortage has to come back as an error.
    EXPECT_EQ(r->SetPosition(0, kBlock + 1), 3);  // no fault on a mapping past the end
    uint8_t b = 0;
    EXPECT_EQ(s->ReadBytes(&b, kBlock + 1, 1), 3);
    ASSERT_EQ(s->ReadBytes(&b, 1, 1), 0);
  }
}

}  // namespace
}  // namespace qelps
