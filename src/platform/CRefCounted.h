#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "platform/RefPtr.h"

namespace qelps {

// Base of internal objects shared between queues (packets, storage blocks, readers). The
// count starts at 0: hold new objects in a RefPtr (MakeRef) and the last Release deletes them.
class CRefCounted {
 public:
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;

  uint32_t AddRef() const noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  uint32_t Release() const noexcept {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  uint32_t RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

 protected:
  CRefCounted() noexcept = default;
  virtual ~CRefCounted() = default;

  // Drops one reference without deleting at zero; answers the references left. For objects
  // whose last release hands them back for reuse instead of deleting them.
  uint32_t DropReference() const noexcept { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

 private:
  mutable std::atomic<uint32_t> refs_{0};
};

// Reference-counted base whose only virtual operation is the destructor.
using IBaseUnknown = CRefCounted;

// new T(args...) held by a RefPtr; throws std::bad_alloc like new.
template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args) {
  return RefPtr<T>(new T(std::forward<Args>(args)...));
}

// A pool's way of handing out an object: its last spare (count 0, kept for reuse) or a new one.
template <class T>
RefPtr<T> TakeSpareOrNew(std::vector<T*>& spare) {
  if (spare.empty()) return MakeRef<T>();
  RefPtr<T> object(spare.back());
  spare.pop_back();
  return object;
}

}  // namespace qelps
