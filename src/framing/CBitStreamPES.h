#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "framing/CBitStreamPtr.h"
#include "platform/RefPtr.h"

namespace qelps {

class CPESPacket;

// The packet queue of a framer and, for framers with a reader, the stream's elementary bytes:
// every queued packet's payload is appended by reference to the framer's own storage, so the
// reader sees one contiguous run of bytes, and the queue maps a byte position back to the
// packet (and so the time stamps) that carried it.
class CBitStreamPES {
 public:
  // withReader: the framer reads its payload through a reader over a new storage of its own.
  explicit CBitStreamPES(bool withReader);
  CBitStreamPES(const CBitStreamPES&) = delete;
  CBitStreamPES& operator=(const CBitStreamPES&) = delete;

  // Drops the queue and the stored bytes; answers the storage's Clear result (0 without reader).
  virtual int32_t Reset();
  virtual ~CBitStreamPES();
  // Queues a copy of the packet (and appends its payload to the storage). False for a null
  // packet or when the payload could not be appended (the copy stays queued then).
  virtual bool AddPacket(const CPESPacket* packet);
  // The same for a packet the caller gives up: queued itself when no one else holds it
  // (nothing to copy), else copied as above.
  bool AddPacket(RefPtr<CPESPacket>&& packet);
  // Removes the oldest queued packet; the storage and `discarded` stay as they are.
  virtual void DropPacket();
  // The queued packet whose payload holds storage position `position`, or null; *offset (when
  // given) receives the position's offset into that payload. Walks from the nearer end.
  virtual CPESPacket* FindPacketAt(int64_t position, int64_t* offset = nullptr);
  // The packet under the reader's position; the oldest packet without a reader.
  virtual CPESPacket* PacketAtReader();
  // Drops the packets whose payload ends at or before `position` and the storage blocks
  // wholly before it. Answers the storage's DiscardBefore result (0 without reader).
  virtual int32_t SkipTo(int64_t position);

  // The framer's reader over its payload bytes, or null for a framer without one.
  CBitStreamFind* Reader() const noexcept { return range_.Reader(); }
  CStreamStorage* Storage() const noexcept { return range_.Storage(); }
  std::size_t PacketCount() const noexcept { return packets_.size(); }
  CPESPacket* OldestPacket() const noexcept { return packets_.empty() ? nullptr : packets_.front().Get(); }
  int64_t Discarded() const noexcept { return discarded_; }

 protected:
  // Queues a packet of the queue's own; false when the payload could not be appended.
  bool Queue(RefPtr<CPESPacket> packet);
  // Payload bytes of a packet: from GetPayloadOffset to its end (0 when negative).
  static int64_t PayloadSize(CPESPacket& packet);

  CBitStreamPtr range_;
  int64_t discarded_ = 0;  // storage position of the oldest queued packet's first payload byte
  std::deque<RefPtr<CPESPacket>> packets_;  // copies, oldest first
  uint16_t firstUnitPending_ = 0;  // 0xFFFF: mark the next queued packet's copy
};

}  // namespace qelps
