/*
 * Queues packets and, when there is a reader, appends their payload to its storage as one run of
 * bytes. A position in that run is turned back into a packet by subtracting payload sizes, upward
 * from discarded_ or downward from the storage's end. The lookup relies on the queued payloads
 * adding up to the stretch between those two.
 */
#include "framing/CBitStreamPES.h"

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "storage/CStreamStorage.h"

namespace qelps {

CBitStreamPES::CBitStreamPES(bool withReader) : range_(withReader) {}

CBitStreamPES::~CBitStreamPES() = default;

int64_t CBitStreamPES::PayloadSize(CPESPacket& packet) {
  const int64_t size = packet.GetPayloadSize();
  return size > 0 ? size : 0;
}

int32_t CBitStreamPES::Reset() {
  packets_.clear();
  discarded_ = 0;
  if (CStreamStorage* storage = Storage()) return storage->Clear();
  return 0;
}

bool CBitStreamPES::AddPacket(const CPESPacket* packet) {
  if (!packet) return false;
  return Queue(MakeRef<CPESPacket>(*packet));
}

bool CBitStreamPES::AddPacket(RefPtr<CPESPacket>&& packet) {
  if (!packet) return false;
  // Queue may write firstUnitMode into the packet, so one that others still hold is copied first.
  if (packet->RefCount() == 1) return Queue(std::move(packet));
  return Queue(MakeRef<CPESPacket>(*packet));
}

bool CBitStreamPES::Queue(RefPtr<CPESPacket> copy) {
  if (firstUnitPending_ == 0xFFFF) {
    copy->firstUnitMode = 0xFFFF;
    firstUnitPending_ = 0;
  }
  CPESPacket& queued = *copy;
  packets_.push_back(std::move(copy));
  CStreamStorage* storage = Storage();
  if (storage && queued.HasBytes()) {
    const int64_t offset = queued.GetPayloadOffset();
    const int64_t size = queued.Size() - offset;
    if (size > 0 && queued.AppendTo(*storage, offset, size) != 0) return false;
  }
  return true;
}

void CBitStreamPES::DropPacket() {
  if (!packets_.empty()) packets_.pop_front();
}

CPESPacket* CBitStreamPES::FindPacketAt(int64_t position, int64_t* offset) {
  CStreamStorage* storage = Storage();
  const int64_t end = storage ? storage->GetSize() : 0;
  // Positions outside the queued payload belong to no packet.
  if (position < discarded_ || position > end) return nullptr;
  const int64_t mid = (end + discarded_) / 2;
  if (position >= mid) {
    int64_t d = end - position;
    for (auto it = packets_.rbegin(); it != packets_.rend(); ++it) {
      const int64_t u = PayloadSize(**it);
      // At equality the position is this payload's first byte: with payloads of 100 and 50 bytes,
      // position 100 gives d = 50 and offset 0 in the second. Position 150, the end itself, gives
      // d = 0 and offset 50, one past the last byte.
      if (u >= d) {
        if (offset) *offset = u - d;
        return it->Get();
      }
      d -= u;
    }
  } else {
    int64_t d = position - discarded_;
    for (auto& packet : packets_) {
      const int64_t u = PayloadSize(*packet);
      if (d < u) {
        if (offset) *offset = d;
        return packet.Get();
      }
      d -= u;
    }
  }
  return nullptr;
}

CPESPacket* CBitStreamPES::PacketAtReader() {
  if (CBitStreamFind* reader = Reader()) return FindPacketAt(reader->GetBytePosition());
  return OldestPacket();
}

int32_t CBitStreamPES::SkipTo(int64_t position) {
  while (!packets_.empty()) {
    const int64_t u = PayloadSize(*packets_.front());
    // With payloads of 100 and 50 bytes and position 120, the first goes, discarded_ becomes 100,
    // and 20 < 50 keeps the second whole.
    if (position - discarded_ < u) break;
    discarded_ += u;
    packets_.pop_front();
  }
  if (CStreamStorage* storage = Storage()) return storage->DiscardBefore(position);
  return 0;
}

}  // namespace qelps
