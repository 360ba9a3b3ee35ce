/*
 * Keeps a cursor on one block of a storage and remembers up to two locked blocks. LocateBlock
 * turns a position into a block, has PinBlock lock it unless it is memory, and only then moves the
 * cursor; it leaves bytePosition_ to its callers. OnBlocksRemoved renumbers what is remembered
 * when leading blocks go.
 */
#include "bitstream/CStreamReader.h"

#include <new>

namespace qelps {

CStreamReader::CStreamReader(CStreamStorage* storage) {
  RefPtr<CStreamStorage> attached = storage ? RefPtr<CStreamStorage>(storage) : CStreamStorage::Create();
  if (attached->RegisterReader(this) != 0) throw std::bad_alloc();
  // Ownership passes to storage_ only after registration; until then the local reference is
  // released if the throw happens.
  storage_ = attached.Detach();
}

CStreamReader::~CStreamReader() {
  // Unlocking needs the storage, so it comes before the reference is given up.
  UnpinAll();
  storage_->UnregisterReader(this);
  storage_->Release();
}

void CStreamReader::UnpinAll() noexcept {
  for (int32_t& pin : pinned_) {
    if (pin >= 0) storage_->UnlockBlock(pin);
    pin = -1;
  }
  currentBlock_ = nullptr;
  cursor_ = nullptr;
  available_ = 0;
  blockIndex_ = -1;
}

int32_t CStreamReader::PinBlock(int32_t index) {
  if (index == pinned_[0]) return 0;
  // With pins {5, 4}, asking for 4 just swaps them; asking for 6 locks 6, unlocks 4 and leaves {6,
  // 5}. Locking first keeps both pins intact on failure.
  if (index != pinned_[1]) {
    const int32_t r = storage_->LockBlock(index);
    if (r != 0) return r;
    if (pinned_[1] >= 0) storage_->UnlockBlock(pinned_[1]);
  }
  pinned_[1] = pinned_[0];
  pinned_[0] = index;
  return 0;
}

int32_t CStreamReader::LocateBlock(int64_t p) {
  const int32_t count = storage_->GetBlockCount();
  int32_t i = -1;
  CStreamAllocBlock* block = nullptr;
  const auto holds = [&](int32_t k) {
    if (k < 0 || k >= count) return false;
    CStreamAllocBlock* b = storage_->GetBlock(k);
    if (!b || p < b->GetStart() || p >= b->GetEnd()) return false;
    i = k;
    block = b;
    return true;
  };
  // The next block, the current one and the one before first: readers mostly move on to the
  // next block (the current one was mostly looked at by the caller).
  const int32_t current = blockIndex_;
  if (current < 0 || !(holds(current + 1) || holds(current) || holds(current - 1))) {
    i = storage_->FindBlock(p);
    block = storage_->GetBlock(i);
  }
  if (i < 0 || !block) {
    available_ = 0;
    return 1;
  }
  // Memory stays addressable without a lock: only file regions are pinned.
  if (!block->IsMemory()) {
    const int32_t r = PinBlock(i);
    if (r != 0) {
      available_ = 0;
      return r;
    }
  }
  const int64_t offset = p - block->GetStart();
  blockIndex_ = i;
  currentBlock_ = block;
  cursor_ = block->GetAddress() + offset;
  available_ = block->GetSize() - static_cast<int32_t>(offset);
  return 0;
}

void CStreamReader::OnBlocksRemoved(int32_t count) {
  for (int32_t& pin : pinned_) {
    // Removing 2 blocks turns pins {3, 1} into {1, -1}.
    if (pin < count) {
      if (pin >= 0) storage_->UnlockBlock(pin);
      pin = -1;
    } else {
      pin -= count;
    }
  }
  if (blockIndex_ < count) {
    available_ = 0;
    currentBlock_ = nullptr;
    cursor_ = nullptr;
    blockIndex_ = -1;
  } else {
    // The block itself survives, so cursor_ and available_ stay as they are.
    blockIndex_ -= count;
  }
}

int32_t CStreamReader::Rewind() {
  // Leaves available_ at 0, so position 0 is located by the next operation.
  UnpinAll();
  bitOffset_ = 0;
  bytePosition_ = 0;
  return 0;
}

}  // namespace qelps
