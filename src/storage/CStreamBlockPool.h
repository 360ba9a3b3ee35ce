#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "qelps/Unknown.h"

namespace qelps {

class CStreamAllocBlock;

// Spare storage blocks of one owner (a demultiplexer), so that storing a sector of input and
// referencing it from packets, framers and frames makes no new block every time. A block
// taken here comes back on its last Release, emptied at once (a spare keeps no bytes or owner
// alive). References to a pooled block are taken from the same pool, wherever they are made.
// Blocks out of the pool hold it, so it lives while any of them is referenced; spares do not.
// Used under the owning object's lock, like the storages holding the blocks.
//
// Copies (NewCopy) are blocks owning a buffer made to the size they hold, so the byte count
// and the backlog bounds see no slack; buffers of exactly the pool's buffer size come back
// with their block and are reused, others are freed.
class CStreamBlockPool : public CRefCounted {
 public:
  explicit CStreamBlockPool(std::size_t maxSpare = kDefaultMaxSpare, int32_t bufferSize = 0,
                            std::size_t maxSpareBuffers = 0) noexcept;
  ~CStreamBlockPool() override;

  // A block owning a copy of size bytes (size > 0). Throws std::bad_alloc.
  RefPtr<CStreamAllocBlock> NewCopy(const void* data, int32_t size);
  // Bytes held by the copies out of the pool (those still referenced from anywhere).
  int64_t LiveCopyBytes() const noexcept { return liveCopyBytes_; }
  std::size_t SpareBufferCount() const noexcept { return spareBuffers_.size(); }

  // A block sharing size bytes of source from offset on (see CStreamAllocBlock::NewReference).
  // Throws std::bad_alloc.
  RefPtr<CStreamAllocBlock> NewReference(CStreamAllocBlock* source, int64_t offset, int32_t size);
  // Memory kept alive by one reference on owner (may be null). Throws std::bad_alloc.
  RefPtr<CStreamAllocBlock> NewOwned(void* data, int32_t size, IUnknown* owner);
  // Takes a block whose last reference went: kept for reuse while there is room, else deleted.
  void Give(CStreamAllocBlock* block) noexcept;
  std::size_t SpareCount() const noexcept { return spare_.size(); }
  // Deletes the spares (a restart gives their memory back).
  void ReleaseSpares() noexcept;

  // Blocks are about a hundred bytes: a few thousand spares cover the references of a
  // mebibyte of input in flight (input sectors, packet payloads, frames) for little memory.
  static constexpr std::size_t kDefaultMaxSpare = 4096;

 private:
  [[gnu::always_inline]] inline RefPtr<CStreamAllocBlock> Take();

  std::size_t maxSpare_;
  std::vector<CStreamAllocBlock*> spare_;  // owned, emptied
  int32_t bufferSize_;
  std::size_t maxSpareBuffers_;
  std::vector<CStreamAllocBlock*> spareBuffers_;  // owned, emptied but for a buffer of bufferSize_
  int64_t liveCopyBytes_ = 0;
};

}  // namespace qelps
