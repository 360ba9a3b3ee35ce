/*
 * Carries a storage's byte blocks from creation to release: the makers set a state, Lock and
 * Unlock act on it, and Empty or the destructor undoes it. The state also decides what link_
 * means: the file source for a file block, the block holding the bytes for a reference. Locking a
 * reference locks its source, which may in turn load a file region, so every successful Lock needs
 * its own Unlock. Memory blocks only count locks, as their address is set when they are made.
 */
#include "storage/CStreamAllocBlock.h"

#include <cstring>
#include <utility>

#include "qelps/Variant.h"
#include "storage/CStreamBlockPool.h"
#include "storage/CStreamFileInfo.h"

namespace qelps {

int32_t CStreamAllocBlock::Lock() {
  switch (state_) {
    case kStateFileUnloaded: {
      const int32_t r = static_cast<CStreamFileInfo*>(link_.Get())->LoadBlock(this);
      // A failed load returns before the count rises, so the caller must not Unlock after it.
      if (r != 0) return r;
      break;
    }
    case kStateReference: {
      const int32_t r = link_->Lock();
      if (r != 0) return r;
      // Computed anew on each lock, because a file block may load at a different address each
      // time. A source at 0x1000 with offset 16 gives 0x1010.
      address_ = link_->address_ + linkOffset_;
      break;
    }
    default:
      break;
  }
  ++lockCount_;
  return 0;
}

int32_t CStreamAllocBlock::Unlock() {
  if (lockCount_ <= 0) return 0;
  --lockCount_;
  int32_t r = 0;
  if (state_ == kStateReference) {
    r = link_->Unlock();
    // The bytes of a file block vanish with its last unlock; memory bytes stay valid.
    if (lockCount_ == 0 && link_->IsFileBlock()) address_ = nullptr;
  } else if (lockCount_ == 0 && (state_ == kStateMapped || state_ == kStateFileHeap)) {
    r = static_cast<CStreamFileInfo*>(link_.Get())->UnloadBlock(this);
  }
  return r;
}

void CStreamAllocBlock::Empty() noexcept {
  if (state_ == kStateReference) {
    // Each lock on a reference also locked its source, so a count of 2 means two unlocks here.
    // This must happen before link_ is reset.
    while (lockCount_ > 0) {
      --lockCount_;
      link_->Unlock();
    }
  }
  lockCount_ = 0;
  if (owner_) std::exchange(owner_, nullptr)->Release();
  link_.Reset();
  linkOffset_ = 0;
  start_ = 0;
  size_ = 0;
  address_ = nullptr;
  state_ = kStateNew;
}

void CStreamAllocBlock::OnBlockLoaded(CStreamAllocBlock*) {}
void CStreamAllocBlock::OnBlockUnloaded(CStreamAllocBlock*) {}

CStreamAllocBlock::~CStreamAllocBlock() {
  if (state_ == kStateReference) {
    while (lockCount_ > 0) {
      --lockCount_;
      link_->Unlock();
    }
  } else if (state_ == kStateMapped || state_ == kStateFileHeap) {
    // The file source is still there for this call, since link_ is a member and is destroyed only
    // after this body.
    static_cast<CStreamFileInfo*>(link_.Get())->UnloadBlock(this);
  }
  if (owner_) owner_->Release();
  if (array_) {
    SafeArrayDestroy(array_);
  }
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewHeap(int32_t size) {
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  b->heap_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size));  // value-initialised
  b->address_ = b->heap_.get();
  b->size_ = size;
  b->state_ = kStateHeap;
  return b;
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewCopy(const void* data, int32_t size) {
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  // Left uninitialised, unlike in NewHeap, because the copy overwrites every byte at once.
  b->heap_.reset(new uint8_t[static_cast<size_t>(size)]);
  std::memcpy(b->heap_.get(), data, static_cast<size_t>(size));
  b->address_ = b->heap_.get();
  b->size_ = size;
  b->state_ = kStateHeap;
  return b;
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewTaken(std::unique_ptr<uint8_t[]> data,
                                                      int32_t size) {
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  b->heap_ = std::move(data);
  b->address_ = b->heap_.get();
  b->size_ = size;
  b->state_ = kStateHeap;
  return b;
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewForeign(void* data, int32_t size) {
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  b->address_ = static_cast<uint8_t*>(data);
  b->size_ = size;
  // No owner is recorded, so the caller must keep data alive as long as this block or a reference
  // to it uses the bytes.
  b->state_ = kStateForeign;
  return b;
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewOwned(void* data, int32_t size, IUnknown* owner,
                                                      SAFEARRAY* array) {
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  b->address_ = static_cast<uint8_t*>(data);
  b->size_ = size;
  b->state_ = kStateOwned;
  b->array_ = array;
  // This reference is given back once, by Empty, which clears owner_, or by the destructor.
  if (owner) {
    owner->AddRef();
    b->owner_ = owner;
  }
  return b;
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewReference(CStreamAllocBlock* source,
                                                          int64_t offset, int32_t size,
                                                          CStreamBlockPool* pool) {
  // One step reaches the block holding the bytes, since references link only to such blocks.
  // Offset 100 into a reference that starts at 40 becomes offset 140 of the real source.
  if (source->state_ == kStateReference) {
    offset += source->linkOffset_;
    source = source->link_.Get();
  }
  if (CStreamBlockPool* from = source->pool_ ? source->pool_.Get() : pool) return from->NewReference(source, offset, size);
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  b->SetReference(source, offset, size);
  return b;
}

RefPtr<CStreamAllocBlock> CStreamAllocBlock::NewFileRegion(CStreamFileInfo* file,
                                                           int64_t fileOffset, int32_t size) {
  RefPtr<CStreamAllocBlock> b = MakeRef<CStreamAllocBlock>();
  b->link_ = RefPtr<CStreamAllocBlock>(file);
  b->linkOffset_ = fileOffset;
  b->size_ = size;
  // Nothing is read yet, so a file error first shows up in Lock, and address_ stays null until
  // then.
  b->state_ = kStateFileUnloaded;
  return b;
}

}  // namespace qelps
