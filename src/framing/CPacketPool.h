#pragma once

#include <cstddef>
#include <vector>

#include "framing/CPESPacket.h"
#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"

namespace qelps {

// Spare packets of one pack parser, so that cutting a packet does not make a new packet every
// time. A packet taken here comes back on its last Release, letting go of its input blocks at
// once (a spare keeps no input bytes alive). Packets hold the pool, so it
// lives while any of them is out; spares do not, so the parser's reference decides when it
// goes. Used under the owning object's lock, like the packets themselves.
class CPacketPool : public CRefCounted {
 public:
  CPacketPool() noexcept;
  ~CPacketPool() override;

  // A spare packet reset to the state of a new one, or a new packet. Throws std::bad_alloc.
  RefPtr<CPESPacket> Take() {
    RefPtr<CPESPacket> packet = TakeSpareOrNew(spare_);
    packet->pool_ = RefPtr<CPacketPool>(this);
    return packet;
  }
  // Takes a packet whose last reference went: kept for reuse while there is room, else deleted.
  void Give(CPESPacket* packet) noexcept;
  std::size_t SpareCount() const noexcept { return spare_.size(); }
  // Deletes the spares.
  void ReleaseSpares() noexcept;

 private:
  // Enough for the packets of a mebibyte of input released in one go (hosts pull the frames
  // of a sample after sending it); the rest are deleted.
  static constexpr std::size_t kMaxSpare = 1024;
  std::vector<CPESPacket*> spare_;  // owned, reset
};

}  // namespace qelps
