#include "framing/CPESPacket.h"

#include "bitstream/CBitStreamFind.h"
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

CPESPacket::CPESPacket(const CPESPacket& other)
    : CRefCounted(),
      range(other.range),
      headerInfo(other.headerInfo),
      stream_id(other.stream_id),
      packScr(other.packScr),
      firstUnitMode(other.firstUnitMode),
      payloadOffset(other.payloadOffset),
      subStreamCache_(other.subStreamCache_) {}

CPESPacket::~CPESPacket() = default;

uint32_t CPESPacket::Release() const noexcept {
  const uint32_t left = DropReference();
  if (left != 0) return left;
  CPESPacket* self = const_cast<CPESPacket*>(this);
  if (RefPtr<CPacketPool> pool = std::move(self->pool_)) {
    pool->Give(self);  // may delete the packet; the pool itself may go when `pool` does
  } else {
    delete this;
  }
  return 0;
}

void CPESPacket::ResetForReuse() noexcept {
  if (CStreamStorage* storage = range.Storage()) storage->Clear();
  range.size = 0;
  range.position = 0;
  headerInfo.reset();
  stream_id = 0;
  packScr = 0;
  firstUnitMode = 0;
  payloadOffset = 0;
  subStreamCache_ = -1;
}

bool CPESPacket::OwnsReader() const noexcept {
  const CStreamStorage* storage = range.Storage();
  return storage && range.reader->RefCount() == 1 && storage->RefCount() == 1;
}

uint8_t CPESPacket::GetSubStreamId() {
  if (!HasSubStream()) return 0;
  if (subStreamCache_ >= 0) return static_cast<uint8_t>(subStreamCache_);
  CBitStreamFind* reader = Reader();
  if (!reader) return 0;
  uint8_t id = 0;
  if (reader->SetPosition(0, payloadOffset) != 0 || reader->ReadByte(id) != 0) return 0;
  subStreamCache_ = id;
  return id;
}

uint16_t CPESPacket::GetFirstAccessUnitPointer() {
  CBitStreamFind* reader = Reader();
  if (!HasSubStream() || !reader) return 0;
  uint16_t pointer = 0;
  if (reader->SetPosition(0, payloadOffset + kFirstAccessUnitPointerOffset) != 0 ||
      reader->ReadUInt16(pointer) != 0)
    return 0;
  return pointer;
}

int64_t CPESPacket::GetPayloadOffset() {
  if (stream_id != kPrivateStream1) return payloadOffset;
  const uint8_t sub = GetSubStreamId();
  if (kSubpictureSubIds.Contains(sub)) return payloadOffset + kSubpictureHeaderBytes;
  if (kLpcmSubIdBlock.Contains(sub)) return payloadOffset + kLpcmHeaderBytes;
  if (kAc3DtsSubIdBlock.Contains(sub)) {
    if (firstUnitMode == kFirstUnitMode) return payloadOffset + kFirstAccessUnitBase + GetFirstAccessUnitPointer();
    return payloadOffset + kAudioHeaderBytes;
  }
  return payloadOffset;
}

int64_t CPESPacket::GetPayloadSize() { return static_cast<int64_t>(range.size) - GetPayloadOffset(); }

}  // namespace qelps
