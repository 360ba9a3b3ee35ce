#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "qelps/Unknown.h"

namespace qelps {

// Counts the input bytes a demultiplexer keeps alive, wherever they are referenced from
// (input storage, packets, framer storages, frames).
class CByteGauge : public CRefCounted {
 public:
  void Add(int64_t n) noexcept { live_.fetch_add(n, std::memory_order_relaxed); }
  int64_t Live() const noexcept { return live_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> live_{0};
};

class CInputBlockPool;

// One block of input bytes, owned by itself and kept alive by the storage blocks that
// reference it. Input is cut into small blocks so that a packet of a stream that is read
// slowly (or never) keeps only its own neighbourhood of the input alive, not a whole sample.
// Blocks are made by a CInputBlockPool and go back to it when their last reference goes.
class CInputBlock final : public IUnknown {
 public:
  uint8_t* Data() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
  int32_t Size() const noexcept { return size_; }

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() override;

 private:
  friend class CInputBlockPool;

  CInputBlock() noexcept = default;
  ~CInputBlock() = default;
  // A block with room for capacity bytes, holding none yet; throws std::bad_alloc.
  static CInputBlock* Allocate(int32_t capacity);
  static void Destroy(CInputBlock* block) noexcept;

  // Kept small: the header is paid once per sector of input held.
  std::atomic<uint32_t> refs_{0};
  int32_t size_ = 0;
  RefPtr<CInputBlockPool> pool_;  // set while the block is out of its pool
};

}  // namespace qelps
