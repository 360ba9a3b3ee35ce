#include "platform/ModuleLock.h"

#include <atomic>

namespace qelps {

namespace {
std::atomic<int64_t>& Count() noexcept {
  static std::atomic<int64_t> count{0};
  return count;
}
}  // namespace

void ModuleLock() noexcept { Count().fetch_add(1, std::memory_order_relaxed); }
void ModuleUnlock() noexcept { Count().fetch_sub(1, std::memory_order_acq_rel); }
int64_t ModuleLockCount() noexcept { return Count().load(std::memory_order_acquire); }

}  // namespace qelps
