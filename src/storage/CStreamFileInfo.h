#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/RefPtr.h"
#include "storage/CStreamAllocBlock.h"

namespace qelps {

class CVobSet;
class IDiscFileSystem;

// One file source of a storage: the open file, how its blocks are loaded, and for the
// tolerant kind the map of unreadable units. Its blocks (state 10 when not loaded) link to it
// and keep it alive, so a storage may be cleared while other storages still reference them.
class CStreamFileInfo : public CStreamAllocBlock {
 public:
  // File kinds of OpenFile/CreateFile.
  static constexpr int32_t kKindCopyOnWrite = 1;  // read, copy-on-write mapping
  static constexpr int32_t kKindReadWriteMapped = 4;
  static constexpr int32_t kKindReadWrite = 5;  // read and write, no mapping
  static constexpr int32_t kKindVobSet = 16;
  static constexpr int32_t kKindTolerant = 17;  // read without system buffering, bad regions tolerated
  // Any other kind reads without a mapping.

  // The byte a unit of the tolerant map holds when the unit could not be read.
  static constexpr uint8_t kUnitUnreadable = 0xFF;
  // Spare entries at the end of the unit map.
  static constexpr int32_t kUnitMapSpare = 1024;

  // Opens an existing file (opened exactly as named). 0 done; 3 cannot be opened or sized.
  // Throws std::bad_alloc.
  static int32_t Open(const char* path, int32_t kind, RefPtr<CStreamFileInfo>& out);
  // Creates or replaces a file for reading and writing. 0 done; 3 cannot be created.
  static int32_t Create(const char* path, int32_t kind, RefPtr<CStreamFileInfo>& out);
  // Opens the DVD VOB set whose first file is path (its name compared without regard to
  // case with the sets of its folder), read through files, logging into logDirectory.
  // 0 done; 2 no listed set has that name; 3 the set cannot be opened; 5 the reader cannot
  // be created.
  static int32_t OpenVobSet(const char* path, std::shared_ptr<IDiscFileSystem> files,
                            const std::string& logDirectory, RefPtr<CStreamFileInfo>& out);

  int32_t GetKind() const noexcept { return kind_; }
  int64_t GetFileSize() const noexcept { return fileSize_; }
  // 2 x the system's allocation granularity.
  int32_t GetBlockSize() const noexcept { return blockSize_; }
  bool IsMapped() const noexcept { return kind_ == kKindCopyOnWrite || kind_ == kKindReadWriteMapped; }
  bool IsWritable() const noexcept { return kind_ == kKindReadWriteMapped || kind_ == kKindReadWrite; }
  int32_t GetLoadedCount() const noexcept { return loadedCount_; }
  // Reads bypass the system's buffers (tolerant kind, where the file system allows it).
  bool IsUnbuffered() const noexcept { return direct_; }
  // The VOB set read by a kind-16 source (null for the other kinds).
  CVobSet* GetVobSet() const noexcept { return vobSet_.get(); }

  // Tolerant kind: unreadable units seen so far and whether a unit (block-size run of the
  // file, counted from its start) was marked unreadable.
  int64_t GetUnreadableUnits() const noexcept { return unreadableUnits_; }
  bool IsUnitUnreadable(int64_t unit) const noexcept;
  // Thresholds, given in bytes and kept in units (rounded up). A lock that meets an
  // unreadable unit fails when the total of unreadable units exceeds the first, or when
  // the run of consecutive unreadable units around it reaches the second; a zero threshold
  // tolerates nothing. Both are 0 when the file is opened.
  void SetUnreadableLimit(int64_t bytes) noexcept;
  void SetUnreadableRunLimit(int64_t bytes) noexcept;

  // Blocks covering [fileOffset, fileOffset + bytes) of the file, each ending at the next
  // multiple of the block size at most. Throws std::bad_alloc.
  std::vector<RefPtr<CStreamAllocBlock>> MakeBlocks(int64_t fileOffset, int64_t bytes);

  // Writes bytes at the end of the file; written receives the count. 0 done; 3 failed.
  int32_t AppendBytes(const void* data, int32_t bytes, int32_t& written);
  // Grows the file by bytes (zero-filled). 0 done; 3 failed.
  int32_t Extend(int64_t bytes);

  void OnBlockLoaded(CStreamAllocBlock* block) override;
  void OnBlockUnloaded(CStreamAllocBlock* block) override;

 protected:
  ~CStreamFileInfo() override;

 private:
  friend class CStreamAllocBlock;
  CStreamFileInfo() noexcept;

  // Loads a state-10 block (state 8 or 9 afterwards). 0 done; 3 failed.
  int32_t LoadBlock(CStreamAllocBlock* block);
  // Unloads a loaded block, writing a heap copy back for writable kinds. 0 done; 3 the
  // write-back failed (the block is unloaded all the same).
  int32_t UnloadBlock(CStreamAllocBlock* block);
  int32_t ReadInto(uint8_t* buffer, int64_t offset, int32_t count, int32_t& got);
  int32_t ReadTolerant(CStreamAllocBlock* block, uint8_t* buffer, int32_t got);
  // Fills a block of a VOB set source from its first sector on. 0 done; 3 a read failed.
  int32_t ReadVobSet(CStreamAllocBlock* block, uint8_t* buffer);
  int64_t RunAround(int64_t unit) const noexcept;

  int fd_ = -1;
  bool direct_ = false;  // opened without system buffering
  int32_t kind_ = 0;
  int64_t fileSize_ = 0;
  int32_t blockSize_ = 0;
  int32_t pageSize_ = 0;
  int32_t loadedCount_ = 0;  // blocks currently loaded
  std::vector<uint8_t> unitMap_;
  int64_t unreadableUnits_ = 0;
  int64_t unreadableLimit_ = 0;  // units
  int64_t runLimit_ = 0;         // units
  std::unique_ptr<CVobSet> vobSet_;
};

}  // namespace qelps
