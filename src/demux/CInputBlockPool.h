#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"

namespace qelps {

class CByteGauge;
class CInputBlock;

// The input blocks of one demultiplexer, counted by its byte gauge while referenced. Each block
// is made to the size it holds (the gauge and the backlog bounds see no slack); released full
// blocks (of the pool's block size) are kept so that storing a sector of input does not
// allocate a new block every time. A block comes back on its last Release; its bytes no longer count as
// held then. Blocks out of the pool hold it, so it lives while any of them is referenced;
// spares do not. Used under the owning object's lock.
class CInputBlockPool : public CRefCounted {
 public:
  CInputBlockPool(int32_t blockCapacity, CByteGauge* gauge) noexcept;
  ~CInputBlockPool() override;

  // A block holding a copy of n bytes: a spare when n is the pool's block size, else a new
  // block. One reference is the caller's.
  // Throws std::bad_alloc.
  RefPtr<CInputBlock> Take(const uint8_t* data, int32_t n);
  // Takes a block whose last reference went: a full one is kept while there is room, others
  // are destroyed.
  void Give(CInputBlock* block) noexcept;
  std::size_t SpareCount() const noexcept { return spare_.size(); }
  // Destroys the spares (a restart gives their memory back).
  void ReleaseSpares() noexcept;

  // A host sample of a mebibyte in flight (512 blocks of 2 KiB) and the frame being cut: hosts
  // pull the frames of a sample after sending it, so its blocks come back in one go and the
  // next sample takes them again. 2 MiB of spares at most, small beside the backlog bounds.
  static constexpr std::size_t kMaxSpare = 1024;

 private:
  int32_t blockCapacity_;
  RefPtr<CByteGauge> gauge_;
  std::vector<CInputBlock*> spare_;  // owned, holding no counted bytes
};

}  // namespace qelps
