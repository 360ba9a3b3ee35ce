#include "framing/CPacketPool.h"

#include "framing/CPESPacket.h"

namespace qelps {

CPacketPool::CPacketPool() noexcept = default;

CPacketPool::~CPacketPool() {
  for (CPESPacket* packet : spare_) delete packet;
}

void CPacketPool::ReleaseSpares() noexcept {
  for (CPESPacket* packet : spare_) delete packet;
  spare_.clear();
}

void CPacketPool::Give(CPESPacket* packet) noexcept {
  if (spare_.size() < kMaxSpare) {
    try {
      if (spare_.capacity() == 0) spare_.reserve(kMaxSpare);
      packet->ResetForReuse();
      spare_.push_back(packet);
      return;
    } catch (...) {
      // No room for the list: the packet goes.
    }
  }
  delete packet;
}

// Here, beside Give, so that the two make one call for every packet let go of.
void CPESPacket::LastReleased() noexcept {
  if (RefPtr<CPacketPool> pool = std::move(pool_)) {
    pool->Give(this);  // may delete the packet; the pool itself may go when `pool` does
  } else {
    delete this;
  }
}

}  // namespace qelps
