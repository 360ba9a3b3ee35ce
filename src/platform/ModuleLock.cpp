/*
 * Keeps two process-wide atomic counters, live objects and server locks, and reports their sum.
 */
#include "platform/ModuleLock.h"

#include <atomic>

namespace qelps {

namespace {
struct TModuleCounts {
  std::atomic<int64_t> objects{0};
  std::atomic<int64_t> serverLocks{0};
};
TModuleCounts& Counts() noexcept {
  static TModuleCounts counts;
  return counts;
}
}  // namespace

void ModuleLock() noexcept { Counts().objects.fetch_add(1, std::memory_order_relaxed); }
void ModuleUnlock() noexcept { Counts().objects.fetch_sub(1, std::memory_order_acq_rel); }

void ServerLock() noexcept { Counts().serverLocks.fetch_add(1, std::memory_order_relaxed); }

bool ServerUnlock() noexcept {
  std::atomic<int64_t>& locks = Counts().serverLocks;
  // A failed exchange reloads held, so the test against zero is repeated with the current value
  // and concurrent calls cannot take the count below zero.
  int64_t held = locks.load(std::memory_order_relaxed);
  while (held > 0)
    if (locks.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel)) return true;
  return false;
}

int64_t ModuleLockCount() noexcept {
  return Counts().objects.load(std::memory_order_acquire) + Counts().serverLocks.load(std::memory_order_acquire);
}

}  // namespace qelps
