#include "storage/CStreamBlockPool.h"

#include <cstring>

#include "storage/CStreamAllocBlock.h"

namespace qelps {

CStreamBlockPool::CStreamBlockPool(std::size_t maxSpare, int32_t bufferSize, std::size_t maxSpareBuffers) noexcept
    : maxSpare_(maxSpare), bufferSize_(bufferSize), maxSpareBuffers_(maxSpareBuffers) {}

CStreamBlockPool::~CStreamBlockPool() { ReleaseSpares(); }

inline RefPtr<CStreamAllocBlock> CStreamBlockPool::Take() {
  RefPtr<CStreamAllocBlock> block = TakeSpareOrNew(spare_);
  block->pool_ = RefPtr<CStreamBlockPool>(this);
  return block;
}

RefPtr<CStreamAllocBlock> CStreamBlockPool::NewReference(CStreamAllocBlock* source, int64_t offset, int32_t size) {
  if (source->state_ == CStreamAllocBlock::kStateReference) {
    offset += source->linkOffset_;
    source = source->link_.Get();
  }
  RefPtr<CStreamAllocBlock> b = Take();
  b->SetReference(source, offset, size);
  return b;
}

RefPtr<CStreamAllocBlock> CStreamBlockPool::NewCopy(const void* data, int32_t size) {
  RefPtr<CStreamAllocBlock> b;
  if (size == bufferSize_ && !spareBuffers_.empty()) {
    b = RefPtr<CStreamAllocBlock>(spareBuffers_.back());
    spareBuffers_.pop_back();
    b->pool_ = RefPtr<CStreamBlockPool>(this);
  } else {
    b = Take();
    b->heap_.reset(new uint8_t[static_cast<std::size_t>(size)]);
    b->heapCapacity_ = size;
  }
  std::memcpy(b->heap_.get(), data, static_cast<std::size_t>(size));
  b->address_ = b->heap_.get();
  b->size_ = size;
  b->state_ = CStreamAllocBlock::kStateHeap;
  liveCopyBytes_ += size;
  return b;
}

RefPtr<CStreamAllocBlock> CStreamBlockPool::NewOwned(void* data, int32_t size, IUnknown* owner) {
  RefPtr<CStreamAllocBlock> b = Take();
  b->address_ = static_cast<uint8_t*>(data);
  b->size_ = size;
  b->state_ = CStreamAllocBlock::kStateOwned;
  if (owner) {
    owner->AddRef();
    b->owner_ = owner;
  }
  return b;
}

void CStreamBlockPool::ReleaseSpares() noexcept {
  for (CStreamAllocBlock* block : spare_) delete block;
  spare_.clear();
  for (CStreamAllocBlock* block : spareBuffers_) delete block;
  spareBuffers_.clear();
}

void CStreamBlockPool::Give(CStreamAllocBlock* block) noexcept {
  if (block->heap_) {
    liveCopyBytes_ -= block->size_;
    if (block->heapCapacity_ == bufferSize_ && spareBuffers_.size() < maxSpareBuffers_) {
      try {
        if (spareBuffers_.capacity() == 0) spareBuffers_.reserve(maxSpareBuffers_);
        block->Empty();  // a copy references nothing: this releases no other block
        spareBuffers_.push_back(block);
        return;
      } catch (...) {
        // No room for the list: the buffer goes.
      }
    }
    block->heap_.reset();
    block->heapCapacity_ = 0;
  }
  if (spare_.size() < maxSpare_) {
    try {
      if (spare_.capacity() == 0) spare_.reserve(maxSpare_);
      // Emptying may release the last reference on another block of this pool, which comes
      // back here first; the list has its room reserved, so that cannot move it.
      block->Empty();
      if (spare_.size() < maxSpare_) {
        spare_.push_back(block);
        return;
      }
    } catch (...) {
      // No room for the list: the block goes.
    }
  }
  delete block;
}

// Here, beside Give, so that the two make one call for every block let go of.
void CStreamAllocBlock::LastReleased() noexcept {
  if (RefPtr<CStreamBlockPool> pool = std::move(pool_)) {
    pool->Give(this);  // may delete the block; the pool itself may go when `pool` does
  } else {
    delete this;
  }
}

}  // namespace qelps
