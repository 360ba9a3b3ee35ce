#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CMutex.h"
#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "storage/CStreamAllocBlock.h"
#include "storage/CStreamBlockPool.h"
#include "storage/CStreamFileInfo.h"

namespace qelps {

class IStreamReader;

// The byte container of the library: an ordered list of blocks forming one run of bytes
// addressed by absolute 64-bit positions. Data is appended, never inserted; it is read
// through readers that register with the storage, and discarded from the front. Positions
// never shift: discarding keeps GetSize and the positions of the remaining blocks.
//
// Not thread-safe: owners use a storage under their own object lock. Lock/Unlock offer the
// storage's mutex to callers that need one. Reference counted (count 0 when made; hold it
// in a RefPtr).
class CStreamStorage : public CRefCounted {
 public:
  // Results.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kOutside = 1;      // position or range outside the data
  static constexpr int32_t kNotFound = 2;     // no such thing (file source, VOB set, reader)
  static constexpr int32_t kFileError = 3;    // a file cannot be opened, read or written
  static constexpr int32_t kCreateFailed = 5; // an object cannot be created
  static constexpr int32_t kOutOfMemory = E_OUTOFMEMORY;  // the block list cannot grow

  CStreamStorage() = default;
  static RefPtr<CStreamStorage> Create() { return MakeRef<CStreamStorage>(); }

  // The end position: every byte appended since the last Clear, discarded ones included.
  int64_t GetSize() const noexcept { return size_; }
  uint32_t GetSize32() const noexcept { return static_cast<uint32_t>(size_); }
  // Position of the first byte still held (GetSize when no block is held).
  int64_t GetStart() const noexcept;

  int32_t Lock();
  int32_t Unlock();

  // Appends. Sizes <= 0 add nothing and answer 0; kOutOfMemory leaves the storage as it was.
  // copy: a heap copy. No copy with an owner: the bytes are referenced and kept alive by one
  // reference on owner. No copy and no owner: the storage takes data, which must come from
  // new uint8_t[] (freed by the storage also when the append fails).
  int32_t Append(const void* data, int32_t bytes, bool copy = true, IUnknown* owner = nullptr);
  // Copies of the bytes in blocks ending on multiples of `alignment` (> 0), so that aligned
  // units of the input (DVD sectors) each lie in one block. kOutOfMemory keeps the blocks
  // appended before the failure.
  int32_t AppendAligned(const void* data, int64_t bytes, int32_t alignment);
  // Takes over a heap buffer.
  int32_t AppendTaken(std::unique_ptr<uint8_t[]> data, int32_t bytes);
  // A new zero-filled block; address (optional) receives its bytes.
  int32_t AppendNew(int32_t bytes, uint8_t** address = nullptr);
  // The bytes copied into a new byte array the block owns.
  int32_t AppendCopyAsArray(const void* data, int32_t bytes);
  // References an existing byte array, which the block then owns (destroyed with it, also
  // when the append fails).
  int32_t AppendArray(SAFEARRAY* array, int32_t bytes);
  // References bytes the storage does not own; they must outlive every block referencing
  // them and be writable if readers write.
  int32_t AppendStatic(void* data, int32_t bytes);
  // Writes to the last file source and appends blocks for the bytes written. 2 without a
  // file source; 3 on a write failure (blocks cover what was written).
  int32_t AppendToFile(const void* data, int32_t bytes, int32_t& written);
  // Grows the last file source by bytes (zero-filled) and appends blocks for them.
  int32_t ExtendFile(int64_t bytes, int64_t& added);
  // Opens an existing file, opened exactly as named, as a new file source and appends blocks
  // of at most the block size covering it. Kind 16 opens the DVD VOB set whose first file is
  // path, logging into CVobLog::DefaultDirectory(): 2 no set of its folder has that name, 3
  // the set cannot be opened. Otherwise 3 the file cannot be opened; 5 the source cannot be
  // created.
  int32_t OpenFile(const char* path, int32_t kind);
  // Creates (or replaces) a file for reading and writing as a new, empty file source.
  int32_t CreateFile(const char* path, int32_t kind);
  // Opens a DVD VOB set (kind 16 of OpenFile) reading its files through files and logging
  // into logDirectory: the way tests read a folder through a file system double. Results as
  // OpenFile.
  int32_t OpenVobSet(const char* path, std::shared_ptr<IDiscFileSystem> files,
                     const std::string& logDirectory);
  // Passes the reading preset to every VOB set of the storage.
  int32_t SetPreset(int32_t kind);

  // Reference blocks sharing the bytes of another storage (or of this one) without copying.
  int32_t AppendStorage(CStreamStorage* other);
  // [start, start + length) of other; 1 when the range is not held by other.
  int32_t AppendRange(CStreamStorage* other, int64_t start, int64_t length);
  // Block index of other as a whole; 1 for an index out of range.
  int32_t AppendBlockOf(CStreamStorage* other, int32_t index);
  // size bytes of block source from offset on, by reference; 1 when the range is not inside
  // the block.
  int32_t AppendReference(CStreamAllocBlock* source, int64_t offset, int32_t size);

  // Blocks this storage makes for copies and referenced memory (Append, AppendAligned) and
  // references to blocks of no pool come from pool (null: the heap).
  void SetBlockPool(CStreamBlockPool* pool) noexcept { pool_ = RefPtr<CStreamBlockPool>(pool); }

  // Drops the leading blocks that end at or before position, telling the readers first.
  int32_t DiscardBefore(int64_t position);
  // Rewinds the readers, drops every block and file source; the size returns to 0.
  int32_t Clear();

  int32_t GetBlockCount() const noexcept { return static_cast<int32_t>(blocks_.size() - head_); }
  // Address (null for a file block not loaded) and size; 0 and 0 for an index out of range.
  int32_t GetBlockInfo(int32_t index, uint8_t*& address, int32_t& size) const noexcept;
  CStreamAllocBlock* GetBlock(int32_t index) const noexcept {
    return index >= 0 && index < GetBlockCount() ? blocks_[head_ + static_cast<size_t>(index)].Get() : nullptr;
  }
  // Index of the block holding position, -1 when none; starts at the hint of the last search.
  int32_t FindBlock(int64_t position) noexcept;
  // Address of the byte at position and the bytes from there to the end of its block; file
  // blocks are loaded through the storage's cache (the address stays valid until two other
  // blocks have been touched, or DiscardBefore/Clear). 1 when position is not held.
  int32_t Locate(uint8_t*& address, int64_t position, int32_t& available);
  // Locks and unlocks block index (for readers). 1 for an index out of range.
  int32_t LockBlock(int32_t index);
  int32_t UnlockBlock(int32_t index);

  // Copies count bytes from position on; 1 when the range is not held; 3 a file read failed.
  int32_t ReadBytes(void* destination, int64_t position, int64_t count);
  // Copies every byte held (GetSize() - GetStart() bytes).
  int32_t CopyAll(void* destination);
  // Overwrites held bytes; 1 outside; 3 a file region cannot be loaded. File regions reach
  // the file for the writable kinds (4 at once, 5 when the block is unloaded); for the
  // read-only kinds the bytes change only the loaded copy and are gone once it is unloaded.
  int32_t WriteBytes(const void* source, int64_t position, int64_t count);
  // Write the bytes of a range, or all bytes held, to an open file descriptor at its
  // current offset. 1 outside; 3 write failure.
  int32_t WriteRangeToFile(int fd, int64_t position, int64_t count);
  int32_t WriteAllToFile(int fd);

  // Thresholds of every tolerant (kind 17) file source, in bytes.
  int32_t SetUnreadableLimit(int64_t bytes);
  int32_t SetUnreadableRunLimit(int64_t bytes);
  int32_t GetFileCount() const noexcept { return static_cast<int32_t>(files_.size()); }
  CStreamFileInfo* GetFile(int32_t index) const noexcept {
    return index >= 0 && index < GetFileCount() ? files_[index].Get() : nullptr;
  }

  // Readers registered here are told before blocks are dropped; 2 when not registered.
  int32_t RegisterReader(IStreamReader* reader);
  int32_t UnregisterReader(IStreamReader* reader);

 protected:
  ~CStreamStorage() override;

 private:
  // Room for `more` blocks behind the last: reclaims the entries of discarded blocks or
  // grows geometrically; block indices stay as they are. Throws std::bad_alloc.
  void Reserve(size_t more) {
    if (blocks_.size() + more > blocks_.capacity()) MakeRoom(more);
  }
  [[gnu::noinline]] void MakeRoom(size_t more);
  // Appends one made block (start and size set here). Throws std::bad_alloc.
  [[gnu::always_inline]] void Push(RefPtr<CStreamAllocBlock>&& block) {
    Reserve(1);  // the only step that can fail: before any change
    block->start_ = size_;
    size_ += block->size_;
    blocks_.push_back(std::move(block));
  }
  void PushAll(std::vector<RefPtr<CStreamAllocBlock>>& blocks);
  // Locks block index through the cache (least recently used first, at most two kept).
  int32_t CacheLock(int32_t index);
  void CacheClear();
  // Visits the blocks of [position, position + count): fn(block index, offset in block,
  // bytes) -> result; 1 when the range is not held.
  template <class Fn>
  void ForEachReader(Fn&& fn) {
    if (firstReader_) fn(firstReader_);
    for (IStreamReader* reader : moreReaders_) fn(reader);
  }
  template <class Fn>
  int32_t ForRange(int64_t position, int64_t count, Fn&& fn);

  // blocks_[head_] is block index 0; the entries before it are those of discarded blocks
  // (null), reclaimed by Reserve.
  std::vector<RefPtr<CStreamAllocBlock>> blocks_;
  size_t head_ = 0;
  std::vector<RefPtr<CStreamFileInfo>> files_;
  RefPtr<CStreamBlockPool> pool_;
  // Registered readers, not owned. Most storages have one reader, held without a list.
  IStreamReader* firstReader_ = nullptr;
  std::vector<IStreamReader*> moreReaders_;
  int64_t size_ = 0;
  int32_t hint_ = 0;
  int32_t cache_[2] = {-1, -1};  // [0] least recently used
  CMutex mutex_;
};

}  // namespace qelps
