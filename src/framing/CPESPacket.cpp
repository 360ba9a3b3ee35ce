/*
 * Maps a packet's byte range onto the storage blocks that hold it, so cutting, reading and
 * forwarding a packet work on counted references instead of a private copy. SetBytes must succeed
 * first: it turns a storage range into an ordered list of spans, and ForRange later walks that
 * list for both the copying and the by-reference path. The sub-stream functions read through the
 * same path, relative to payloadOffset, to find where the elementary data begins.
 */
#include "framing/CPESPacket.h"

#include <algorithm>
#include <cstring>

#include "framing/CPacketPool.h"
#include "storage/CStreamStorage.h"
#include "syntax/CLpcmHeader.h"
#include "syntax/CPrivateAudioHeader.h"

namespace qelps {

namespace {

// DVD sub-stream headers of private stream 1 (CPrivateAudioHeader, CLpcmHeader); a subpicture
// packet has only the sub-stream id.
constexpr auto kFirstAccessUnitPointerOffset = static_cast<int64_t>(CPrivateAudioHeader::kPointerOffset);
constexpr auto kFirstAccessUnitBase = static_cast<int64_t>(CPrivateAudioHeader::kPointerBase);
constexpr int64_t kSubpictureHeaderBytes = 1;
constexpr auto kLpcmHeaderBytes = static_cast<int64_t>(CLpcmHeader::kBytes);
constexpr auto kAudioHeaderBytes = static_cast<int64_t>(CPrivateAudioHeader::kBytes);
constexpr uint16_t kFirstUnitMode = 0xFFFF;

}  // namespace

CPESPacket::CPESPacket() noexcept = default;

// The pool reference is left out on purpose: a copy belongs to no pool, so its last Release
// deletes it.
CPESPacket::CPESPacket(const CPESPacket& other)
    : CRefCounted(),
      headerInfo(other.headerInfo),
      stream_id(other.stream_id),
      packScr(other.packScr),
      firstUnitMode(other.firstUnitMode),
      payloadOffset(other.payloadOffset),
      spans_(other.spans_),
      size_(other.size_),
      position_(other.position_),
      subStreamCache_(other.subStreamCache_) {}

CPESPacket::~CPESPacket() = default;

void CPESPacket::ResetForReuse() noexcept {
  spans_.clear();
  size_ = 0;
  position_ = 0;
  headerInfo.reset();
  stream_id = 0;
  packScr = 0;
  firstUnitMode = 0;
  payloadOffset = 0;
  subStreamCache_ = -1;
}

int32_t CPESPacket::SetBytes(CStreamStorage* source, int64_t start, int32_t size) {
  spans_.clear();
  size_ = 0;
  position_ = start;
  subStreamCache_ = -1;
  // Subtracting size on the right keeps the sum start + size from overflowing. With storage ending
  // at 500 and size 50, the last accepted start is 450.
  if (!source || size < 0 || start < source->GetStart() || start > source->GetSize() - size) return 1;
  int32_t index = source->FindBlock(start);
  int64_t done = 0;
  while (done < size) {
    CStreamAllocBlock* block = source->GetBlock(index++);
    if (!block) {
      spans_.clear();
      return 1;
    }
    // For start 1300 and size 250 in a block covering 1000 to 1400, the first span is offset 300,
    // 100 bytes; the next block supplies 150 from offset 0.
    const int64_t offset = start + done - block->GetStart();
    const int64_t n = std::min<int64_t>(block->GetSize() - offset, size - done);
    spans_.push_back({RefPtr<CStreamAllocBlock>(block), static_cast<int32_t>(offset), static_cast<int32_t>(n)});
    done += n;
  }
  // Set only once every span is in place, so a failed call leaves a packet of size 0.
  size_ = size;
  return 0;
}

template <class Fn>
int32_t CPESPacket::ForRange(int64_t offset, int64_t count, Fn&& fn) const {
  if (offset < 0 || count < 0 || offset > int64_t{size_} - count || (count > 0 && spans_.empty())) return 1;
  int64_t done = 0;
  for (const TSpan& span : spans_) {
    if (done == count) break;
    // Whole spans before the range are skipped, leaving offset relative to the current span; after
    // the first visited run it is 0, since later runs start at their span's beginning.
    if (offset >= span.size) {
      offset -= span.size;
      continue;
    }
    const int64_t n = std::min<int64_t>(span.size - offset, count - done);
    const int32_t r = fn(*span.block, static_cast<int32_t>(span.offset + offset), static_cast<int32_t>(n), done);
    if (r != 0) return r;
    done += n;
    offset = 0;
  }
  return 0;
}

int32_t CPESPacket::ReadBytes(void* destination, int64_t offset, int64_t count) const {
  auto* out = static_cast<uint8_t*>(destination);
  return ForRange(offset, count, [out](CStreamAllocBlock& block, int32_t at, int32_t n, int64_t done) {
    const int32_t r = block.Lock();
    if (r != 0) return r;
    std::memcpy(out + done, block.GetAddress() + at, static_cast<std::size_t>(n));
    return block.Unlock();
  });
}

int32_t CPESPacket::AppendSpansTo(CStreamStorage& storage, int64_t offset, int64_t count) const {
  return ForRange(offset, count, [&storage](CStreamAllocBlock& block, int32_t at, int32_t n, int64_t) {
    return storage.AppendReference(&block, at, n);
  });
}

uint8_t CPESPacket::GetSubStreamId() {
  if (!HasSubStream()) return 0;
  if (subStreamCache_ >= 0) return static_cast<uint8_t>(subStreamCache_);
  uint8_t id = 0;
  // A failed read is not cached, so a later call tries again.
  if (ReadBytes(&id, payloadOffset, 1) != 0) return 0;
  subStreamCache_ = id;
  return id;
}

uint16_t CPESPacket::GetFirstAccessUnitPointer() {
  if (!HasSubStream()) return 0;
  uint8_t pointer[2] = {};
  if (ReadBytes(pointer, payloadOffset + kFirstAccessUnitPointerOffset, sizeof pointer) != 0) return 0;
  return static_cast<uint16_t>(pointer[0] << 8 | pointer[1]);
}

int64_t CPESPacket::SubStreamPayloadOffset() {
  const uint8_t sub = GetSubStreamId();
  if (kSubpictureSubIds.Contains(sub)) return payloadOffset + kSubpictureHeaderBytes;
  if (kLpcmSubIdBlock.Contains(sub)) return payloadOffset + kLpcmHeaderBytes;
  if (kAc3DtsSubIdBlock.Contains(sub)) {
    // The pointer counts from its own base, not from the payload start; if it cannot be read it
    // counts as 0 and the base itself is used.
    if (firstUnitMode == kFirstUnitMode) return payloadOffset + kFirstAccessUnitBase + GetFirstAccessUnitPointer();
    return payloadOffset + kAudioHeaderBytes;
  }
  return payloadOffset;
}

}  // namespace qelps
