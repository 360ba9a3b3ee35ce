#pragma once

#include <cstdint>
#include <memory>

#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "qelps/Unknown.h"
#include "storage/CStreamBlockPool.h"

namespace qelps {

struct SAFEARRAY;
class CStreamFileInfo;

// One run of bytes of a storage. A block owns its bytes, references memory of others, shares
// the bytes of another block (reference blocks), or stands for a region of a file that is
// loaded only while the block is locked. Blocks are reference counted because several
// storages may hold the same block or reference it.
class CStreamAllocBlock : public CRefCounted {
 public:
  // Block states.
  static constexpr int32_t kStateHeap = 1;          // owned heap bytes
  static constexpr int32_t kStateOwned = 2;         // bytes of a byte array and/or an owner object
  static constexpr int32_t kStateForeign = 3;       // bytes owned by someone else
  static constexpr int32_t kStateMapped = 8;        // file bytes mapped into memory
  static constexpr int32_t kStateFileHeap = 9;      // file bytes read into a heap buffer
  static constexpr int32_t kStateFileUnloaded = 10; // file region not loaded
  static constexpr int32_t kStateNew = 16;          // new, empty
  static constexpr int32_t kStateFileSource = 17;   // a file source (CStreamFileInfo)
  static constexpr int32_t kStateReference = 33;    // shares the bytes of another block

  CStreamAllocBlock() noexcept = default;

  // Deletes the block at the last reference, or hands it back to the pool it came from.
  // Inline: every reference to a block of input ends here.
  uint32_t Release() const noexcept {
    const uint32_t left = DropReference();
    if (left == 0) const_cast<CStreamAllocBlock*>(this)->LastReleased();
    return left;
  }

  // Makes the bytes addressable until the matching Unlock: loads a file block, locks the
  // source of a reference block. 0 done; 3 the file region cannot be read.
  virtual int32_t Lock();
  // 0 done; 3 a loaded file copy could not be written back.
  virtual int32_t Unlock();
  // Notifications a file source receives from its blocks.
  virtual void OnBlockLoaded(CStreamAllocBlock* block);
  virtual void OnBlockUnloaded(CStreamAllocBlock* block);

  int64_t GetStart() const noexcept { return start_; }
  int64_t GetEnd() const noexcept { return start_ + size_; }
  int32_t GetSize() const noexcept { return size_; }
  // Valid while the block is locked; always valid for memory blocks.
  uint8_t* GetAddress() const noexcept { return address_; }
  int32_t GetState() const noexcept { return state_; }
  int32_t GetLockCount() const noexcept { return lockCount_; }
  // The block whose bytes a reference block shares, or the file source of a file block.
  CStreamAllocBlock* GetLink() const noexcept { return link_.Get(); }
  // Offset into the linked block (reference blocks) or into the file (file blocks).
  int64_t GetLinkOffset() const noexcept { return linkOffset_; }
  bool IsFileBlock() const noexcept {
    return state_ == kStateMapped || state_ == kStateFileHeap || state_ == kStateFileUnloaded;
  }
  // Whether the bytes are plain memory, addressable without a lock (not a file block, nor a
  // reference to one).
  bool IsMemory() const noexcept {
    return state_ == kStateHeap || state_ == kStateOwned || state_ == kStateForeign ||
           (state_ == kStateReference && link_->IsMemory());
  }

  // Block makers. Each answers a new block (count 0, hold it in a RefPtr); they throw
  // std::bad_alloc like new.
  static RefPtr<CStreamAllocBlock> NewHeap(int32_t size);                     // zero-filled
  static RefPtr<CStreamAllocBlock> NewCopy(const void* data, int32_t size);
  static RefPtr<CStreamAllocBlock> NewTaken(std::unique_ptr<uint8_t[]> data, int32_t size);
  static RefPtr<CStreamAllocBlock> NewForeign(void* data, int32_t size);
  // Bytes kept alive by one reference on owner (may be null) and/or by an owned byte array
  // (may be null; destroyed with the block).
  static RefPtr<CStreamAllocBlock> NewOwned(void* data, int32_t size, IUnknown* owner,
                                            SAFEARRAY* array);
  // Shares size bytes of source from offset on. A reference to a reference block links to
  // the block that really holds the bytes, so chains never grow. The block comes from the
  // pool of the block holding the bytes, else from `pool` when given, else from the heap.
  static RefPtr<CStreamAllocBlock> NewReference(CStreamAllocBlock* source, int64_t offset,
                                                int32_t size, CStreamBlockPool* pool = nullptr);
  // A region of a file source, not loaded.
  static RefPtr<CStreamAllocBlock> NewFileRegion(CStreamFileInfo* file, int64_t fileOffset,
                                                 int32_t size);

 protected:
  ~CStreamAllocBlock() override;

  friend class CStreamStorage;
  friend class CStreamFileInfo;
  friend class CStreamBlockPool;

  // Makes a new block a reference to size bytes of source (not itself a reference) at offset.
  void SetReference(CStreamAllocBlock* source, int64_t offset, int32_t size) {
    link_ = RefPtr<CStreamAllocBlock>(source);
    linkOffset_ = offset;
    size_ = size;
    state_ = kStateReference;
    if (!source->IsFileBlock()) address_ = source->address_ + offset;
  }
  // After the last Release: back to the pool, or deleted.
  void LastReleased() noexcept;
  // Back to the state of a new block: bytes, links and owner let go (pooled kinds only).
  void Empty() noexcept;

  int64_t start_ = 0;
  int32_t size_ = 0;
  int32_t state_ = kStateNew;
  uint8_t* address_ = nullptr;
  int32_t lockCount_ = 0;
  RefPtr<CStreamAllocBlock> link_;
  int64_t linkOffset_ = 0;
  SAFEARRAY* array_ = nullptr;
  IUnknown* owner_ = nullptr;
  // Heap bytes of state 1; a pooled buffer block keeps them across reuse.
  std::unique_ptr<uint8_t[]> heap_;
  int32_t heapCapacity_ = 0;  // bytes of heap_ (pooled buffer blocks)
  // Page-aligned buffer of state 9 (reads without system buffering need the alignment).
  uint8_t* fileBuffer_ = nullptr;
  // Mapping of state 8: base address and length of the view (page aligned).
  void* mapBase_ = nullptr;
  size_t mapLength_ = 0;
  RefPtr<CStreamBlockPool> pool_;  // set while a pooled block is out of its pool
};

}  // namespace qelps
