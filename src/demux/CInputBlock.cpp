#include "demux/CInputBlock.h"

#include <cstring>
#include <new>

namespace qelps {

static_assert(alignof(CInputBlock) <= alignof(std::max_align_t));

CInputBlock* CInputBlock::Create(const uint8_t* data, int32_t n, CByteGauge* gauge) {
  void* memory = ::operator new(sizeof(CInputBlock) + static_cast<std::size_t>(n));
  CInputBlock* block = new (memory) CInputBlock(n, gauge);
  std::memcpy(block->Data(), data, static_cast<std::size_t>(n));
  if (gauge) gauge->Add(n);
  return block;
}

CInputBlock::~CInputBlock() {
  if (gauge_) gauge_->Add(-size_);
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
    this->~CInputBlock();
    ::operator delete(static_cast<void*>(this));
  }
  return left;
}

}  // namespace qelps
