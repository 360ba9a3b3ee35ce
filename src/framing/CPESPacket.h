#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "syntax/TPESHeaderInfo.h"
#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "storage/CStreamAllocBlock.h"
#include "storage/CStreamStorage.h"
#include "syntax/StreamIds.h"

namespace qelps {

class CPacketPool;

// One PES packet cut from the demultiplexer's input: its stream, its header fields and where
// its bytes lie. The packet refers to the input blocks holding its bytes (from its start code
// on) and their offsets, so the input may drop consumed blocks while packets live on, and
// cutting a packet makes no storage or block of its own.
//
// Copying shares the blocks (one more reference each) and copies the header info; framers
// keep such copies. Shared between queues, so reference counted; a copy owned by a unique_ptr
// is fine as well. A packet taken from a CPacketPool goes back to it on its last Release.
class CPESPacket : public CRefCounted {
 public:
  // Stream ids (ISO/IEC 13818-1 table 2-18) the demultiplexer treats specially.
  static constexpr uint8_t kProgramStreamMap = qelps::kProgramStreamMapId;
  static constexpr uint8_t kPrivateStream1 = qelps::kPrivateStream1;
  static constexpr uint8_t kPaddingStream = qelps::kPaddingStreamId;
  static constexpr uint8_t kPrivateStream2 = qelps::kPrivateStream2;

  // Size of the fixed packet prefix: start code (4) and PES_packet_length (2).
  static constexpr int32_t kPrefixSize = 6;

  CPESPacket() noexcept;
  CPESPacket(const CPESPacket& other);
  CPESPacket& operator=(const CPESPacket&) = delete;
  ~CPESPacket() override;

  // Deletes the packet at the last reference, or hands it back to the pool it came from.
  uint32_t Release() const noexcept {
    const uint32_t left = DropReference();
    if (left == 0) const_cast<CPESPacket*>(this)->LastReleased();
    return left;
  }

  // Offset from the start code to the first elementary stream byte; skips the DVD sub-stream
  // header of private stream 1 (subpicture 1 byte, LPCM 7, AC-3/DTS 4, or up to the first
  // access unit when firstUnitMode is 0xFFFF). Asked for several times per packet on the way
  // through a framer, so the common case is inline.
  int64_t GetPayloadOffset() { return stream_id == kPrivateStream1 ? SubStreamPayloadOffset() : payloadOffset; }
  // First payload byte of private stream 1 and 2 packets; 0 for other streams or without reader.
  uint8_t GetSubStreamId();
  // Big-endian first access unit pointer of a DVD audio sub-stream header (private streams
  // 1 and 2); 0 otherwise.
  uint16_t GetFirstAccessUnitPointer();
  // size - GetPayloadOffset().
  int64_t GetPayloadSize() { return static_cast<int64_t>(size_) - GetPayloadOffset(); }
  // The header fields, or null for streams without a PES header (padding, private stream 2, ...).
  const TPESHeaderInfo* GetHeaderInfo() const noexcept { return headerInfo ? &*headerInfo : nullptr; }

  int32_t Size() const noexcept { return size_; }          // PES_packet_length + 6
  int64_t Position() const noexcept { return position_; }  // of the start code in the input
  // Whether the packet refers to its bytes (a packet made without them has none).
  bool HasBytes() const noexcept { return !spans_.empty(); }

  // The packet is the size bytes of source from start on: it refers to the blocks holding
  // them. 0; 1 when source does not hold them all (the packet is then without bytes); a
  // block's lock failure. Throws std::bad_alloc.
  int32_t SetBytes(CStreamStorage* source, int64_t start, int32_t size);
  // The same for bytes known to lie inside one block of the source, at position start (the
  // caller has found the block): no look-up.
  void SetBytesInBlock(CStreamAllocBlock* block, int64_t start, int32_t size) {
    spans_.clear();
    position_ = start;
    subStreamCache_ = -1;
    spans_.push_back({RefPtr<CStreamAllocBlock>(block), static_cast<int32_t>(start - block->GetStart()), size});
    size_ = size;
  }
  // Copies count bytes from offset (0 = the start code) on. 0; 1 outside the packet or
  // without bytes; a block's lock failure.
  int32_t ReadBytes(void* destination, int64_t offset, int64_t count) const;
  // Appends count bytes from offset on to storage by reference (no copy). 0; 1 outside the
  // packet or without bytes; the storage's kOutOfMemory.
  int32_t AppendTo(CStreamStorage& storage, int64_t offset, int64_t count) const {
    // Mostly a packet lies in one block: one reference, no walk.
    if (spans_.size() == 1 && offset >= 0 && count >= 0 && offset <= int64_t{size_} - count) {
      const TSpan& span = spans_.front();
      return storage.AppendReference(span.block.Get(), span.offset + offset, static_cast<int32_t>(count));
    }
    return AppendSpansTo(storage, offset, count);
  }

  std::optional<TPESHeaderInfo> headerInfo;
  uint8_t stream_id = 0;
  int64_t packScr = 0;          // low 32 bits of the carrying pack's SCR, sign-extended
  uint16_t firstUnitMode = 0;   // 0xFFFF: payload taken from the first access unit on
  int32_t payloadOffset = 0;    // start code to the first byte after the PES header

 private:
  friend class CPacketPool;

  // After the last Release: back to the pool, or deleted.
  void LastReleased() noexcept;
  bool HasSubStream() const noexcept { return stream_id == kPrivateStream1 || stream_id == kPrivateStream2; }
  // GetPayloadOffset of a private stream 1 packet.
  int64_t SubStreamPayloadOffset();
  // AppendTo across the packet's spans.
  int32_t AppendSpansTo(CStreamStorage& storage, int64_t offset, int64_t count) const;
  // Back to the fields of a new packet; lets go of its blocks (keeping the list's room).
  void ResetForReuse() noexcept;
  // Visits the runs of [offset, offset + count) of the packet: fn(block, offset in the block,
  // bytes, bytes done before) -> result. 1 outside the packet or without bytes.
  template <class Fn>
  int32_t ForRange(int64_t offset, int64_t count, Fn&& fn) const;

  // A run of the packet's bytes inside one block.
  struct TSpan {
    RefPtr<CStreamAllocBlock> block;
    int32_t offset = 0;
    int32_t size = 0;
  };
  std::vector<TSpan> spans_;  // in order, covering size_ bytes
  int32_t size_ = 0;
  int64_t position_ = 0;
  RefPtr<CPacketPool> pool_;  // set while the packet is out of its pool

  // The packet's bytes never change, so the sub-stream byte is read once.
  int16_t subStreamCache_ = -1;
};

}  // namespace qelps
