/*
 * Puts a block's header and its bytes into one allocation, the bytes directly behind the header. A
 * block starts with no references, and its last Release hands it to its pool, or frees it when it
 * has none.
 */
#include "demux/CInputBlock.h"

#include <new>

#include "demux/CInputBlockPool.h"

namespace qelps {

static_assert(alignof(CInputBlock) <= alignof(std::max_align_t));

CInputBlock* CInputBlock::Allocate(int32_t capacity) {
  void* memory = ::operator new(sizeof(CInputBlock) + static_cast<std::size_t>(capacity));
  return new (memory) CInputBlock();
}

void CInputBlock::Destroy(CInputBlock* block) noexcept {
  block->~CInputBlock();
  ::operator delete(static_cast<void*>(block));
}

HRESULT CInputBlock::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown) {
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t CInputBlock::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // Moving pool_ into a local keeps the pool alive through Give even if this block held its last
    // reference, and leaves a spare block holding no pool.
    if (RefPtr<CInputBlockPool> pool = std::move(pool_)) {
      pool->Give(this);  // may destroy the block; the pool itself may go when `pool` does
    } else {
      Destroy(this);
    }
  }
  return left;
}

}  // namespace qelps
