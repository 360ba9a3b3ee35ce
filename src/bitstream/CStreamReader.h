#pragma once

#include <cstdint>

#include "storage/IStreamReader.h"
#include "platform/CRefCounted.h"
#include "storage/CStreamStorage.h"

namespace qelps {

// A random-access cursor over a storage: the storage link, the byte and bit position, and
// the block that holds the position, pinned (locked) so that reads inside it go through a
// plain pointer. At most two blocks stay pinned: the current one and the one before, so
// moving back and forth across one boundary does not lock and unlock each time. Blocks of
// plain memory need no pin and get none.
//
// available_ == 0 means "no current data": the next operation locates its block again, which
// also finds blocks appended since. Positions are absolute storage positions.
class CStreamReader : public CRefCounted, public IStreamReader {
 public:
  // The attached storage; no reference is added.
  CStreamStorage* GetStorage() const noexcept { return storage_; }

  void OnBlocksRemoved(int32_t count) override;
  int32_t Rewind() override;

 protected:
  // Attaches to storage, or to a new empty storage when none is given. Throws std::bad_alloc.
  explicit CStreamReader(CStreamStorage* storage);
  ~CStreamReader() override;

  // Makes the block holding p current and pins it; cursor_ and available_ then describe p.
  // On failure (1: not held; or the storage's lock failure) available_ is 0.
  int32_t LocateBlock(int64_t p);
  int32_t PinBlock(int32_t index);
  void UnpinAll() noexcept;
  // Sets the byte position without locating: inside the current block the cursor follows,
  // elsewhere the reader is left without current data (the next operation locates).
  void MoveLazy(int64_t p) noexcept {
    if (currentBlock_ && p >= currentBlock_->GetStart() && p < currentBlock_->GetEnd()) {
      const int64_t offset = p - currentBlock_->GetStart();
      cursor_ = currentBlock_->GetAddress() + offset;
      available_ = currentBlock_->GetSize() - static_cast<int32_t>(offset);
    } else {
      available_ = 0;
    }
    bytePosition_ = p;
  }
  // Sets the byte position and makes its block current (MoveLazy, then LocateBlock when p lies
  // outside the current block); the step to the next block of plain memory, which searches
  // mostly take, needs no look-up.
  int32_t MoveTo(int64_t p) {
    MoveLazy(p);
    if (available_ > 0 || EnterNextBlock(p)) return 0;
    return LocateBlock(p);
  }
  // Moves to p when the block after the current one begins there and is plain memory.
  bool EnterNextBlock(int64_t p) noexcept {
    CStreamAllocBlock* next = NextMemoryBlockAt(p);
    if (!next) return false;
    ++blockIndex_;
    currentBlock_ = next;
    cursor_ = next->GetAddress();
    available_ = next->GetSize();
    bytePosition_ = p;
    return true;
  }
  // The block after the current one when it begins at p, holds bytes and is plain memory.
  CStreamAllocBlock* NextMemoryBlockAt(int64_t p) const noexcept {
    if (!currentBlock_ || p != currentBlock_->GetEnd()) return nullptr;
    CStreamAllocBlock* next = storage_->GetBlock(blockIndex_ + 1);
    return next && next->GetStart() == p && next->GetSize() > 0 && next->IsMemory() ? next : nullptr;
  }
  // Advances by bytes that are known to be there.
  void AdvanceBytes(int64_t n) noexcept {
    if (n < available_) {
      cursor_ += n;
      available_ -= static_cast<int32_t>(n);
      bytePosition_ += n;
    } else {
      MoveLazy(bytePosition_ + n);
    }
  }

  // Hot members first.
  uint8_t* cursor_ = nullptr;
  int32_t available_ = 0;
  int32_t bitOffset_ = 0;
  int64_t bytePosition_ = 0;
  CStreamStorage* storage_ = nullptr;  // one reference
  CStreamAllocBlock* currentBlock_ = nullptr;  // pinned while set
  int32_t blockIndex_ = -1;
  int32_t pinned_[2] = {-1, -1};  // [0] most recently located, [1] the one before
};

}  // namespace qelps
