#include "framing/CPacketPool.h"

#include "framing/CPESPacket.h"

namespace qelps {

CPacketPool::CPacketPool() noexcept = default;

CPacketPool::~CPacketPool() {
  for (CPESPacket* packet : spare_) delete packet;
}

RefPtr<CPESPacket> CPacketPool::Take() {
  RefPtr<CPESPacket> packet;
  if (!spare_.empty()) {
    packet = RefPtr<CPESPacket>(spare_.back());
    spare_.pop_back();
  } else {
    packet = MakeRef<CPESPacket>();
  }
  packet->pool_ = RefPtr<CPacketPool>(this);
  return packet;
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

}  // namespace qelps
