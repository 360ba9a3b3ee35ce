#include "storage/CStreamBlockPool.h"

#include "storage/CStreamAllocBlock.h"

namespace qelps {

CStreamBlockPool::CStreamBlockPool(std::size_t maxSpare) noexcept : maxSpare_(maxSpare) {}

CStreamBlockPool::~CStreamBlockPool() {
  for (CStreamAllocBlock* block : spare_) delete block;
}

RefPtr<CStreamAllocBlock> CStreamBlockPool::Take() {
  RefPtr<CStreamAllocBlock> block;
  if (!spare_.empty()) {
    block = RefPtr<CStreamAllocBlock>(spare_.back());
    spare_.pop_back();
  } else {
    block = MakeRef<CStreamAllocBlock>();
  }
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
}

void CStreamBlockPool::Give(CStreamAllocBlock* block) noexcept {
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

}  // namespace qelps
