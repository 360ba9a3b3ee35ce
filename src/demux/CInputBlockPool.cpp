#include "demux/CInputBlockPool.h"

#include <cstring>

#include "demux/CInputBlock.h"

namespace qelps {

CInputBlockPool::CInputBlockPool(int32_t blockCapacity, CByteGauge* gauge) noexcept
    : blockCapacity_(blockCapacity), gauge_(gauge) {}

CInputBlockPool::~CInputBlockPool() {
  for (CInputBlock* block : spare_) CInputBlock::Destroy(block);
}

RefPtr<CInputBlock> CInputBlockPool::Take(const uint8_t* data, int32_t n) {
  CInputBlock* block = nullptr;
  if (n == blockCapacity_ && !spare_.empty()) {
    block = spare_.back();
    spare_.pop_back();
  } else {
    block = CInputBlock::Allocate(n);
  }
  std::memcpy(block->Data(), data, static_cast<std::size_t>(n));
  block->size_ = n;
  block->pool_ = RefPtr<CInputBlockPool>(this);
  if (gauge_) gauge_->Add(n);
  return RefPtr<CInputBlock>(block);
}

void CInputBlockPool::ReleaseSpares() noexcept {
  for (CInputBlock* block : spare_) CInputBlock::Destroy(block);
  spare_.clear();
}

void CInputBlockPool::Give(CInputBlock* block) noexcept {
  if (gauge_) gauge_->Add(-block->size_);
  // Blocks are made to the size they hold, so only full ones are of the size to reuse.
  if (block->size_ == blockCapacity_ && spare_.size() < kMaxSpare) {
    try {
      if (spare_.capacity() == 0) spare_.reserve(kMaxSpare);
      spare_.push_back(block);
      return;
    } catch (...) {
      // No room for the list: the block goes.
    }
  }
  CInputBlock::Destroy(block);
}

}  // namespace qelps
