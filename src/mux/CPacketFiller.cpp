#include "mux/CPacketFiller.h"

#include <algorithm>

#include "mux/CPSSpecific.h"
#include "mux/IFillerHost.h"
#include "storage/CStreamStorage.h"

namespace qelps {

CPacketFiller::CPacketFiller(CPSSpecific* writer, IFillerHost* h, int32_t align, int32_t stuffing)
    : packWriter(writer), host(h), alignMode(align), zeroStuffing(stuffing) {}

std::unique_ptr<CFrame> CPacketFiller::TakeNextFrame() {
  if (!frameQueue.Empty()) return frameQueue.Pop();
  return host->NextUnit();
}

void CPacketFiller::Move(CFrame& frame, CPacket& packet, int32_t n, int64_t runTime) {
  if (n <= 0) return;
  const size_t at = packet.payload.size();
  packet.payload.resize(at + static_cast<size_t>(n));
  const int64_t offset = frame.size - frame.remaining;
  if (!frame.data || frame.data->ReadBytes(packet.payload.data() + at, offset, n) != 0) {
    // A unit shorter than it claims: keep the sector size, the missing bytes read as 0.
    std::fill(packet.payload.begin() + static_cast<std::ptrdiff_t>(at), packet.payload.end(), 0);
  }
  packet.left -= n;
  frame.remaining -= n;
  packet.chunks.push_back({runTime, n});
}

void CPacketFiller::Finish(std::unique_ptr<CFrame>& frame, CPacket& packet) {
  packet.unitTypes.push_back(frame->type);
  packet.unitDurations.push_back(frame->durationFactor);
  frame.reset();
}

bool CPacketFiller::OpenPacket() {
  const int32_t sector = packWriter->SectorSize;
  const int32_t packHeader = packWriter->PackHeaderSize();
  const int32_t left = sector - zeroStuffing - packHeader;
  // A sector that cannot hold a PES header and data, or whose PES packet would not fit its
  // 16-bit length, gets no packets: the units wait instead of looping on empty packets.
  if (left <= kPesHeaderReserve || left - kPesFixedPrefix > kMaxPesPacketLength) return false;
  PacketPtr k = MakeRef<CPacket>();
  k->streamId = host->StreamId();
  k->reserve = kPesHeaderReserve;
  k->left = left;
  k->payload.reserve(static_cast<size_t>(sector));
  k->packHeader.length = packWriter->PackHeader(k->packHeader.bytes, 0);
  openPacket = std::move(k);
  return true;
}

void CPacketFiller::Fill() {
  for (;;) {
    // 1. Finish a unit that is used up.
    bool newUnit = true;
    if (currentFrame) {
      if (currentFrame->remaining > 0) {
        newUnit = false;
      } else if (openPacket) {
        Finish(currentFrame, *openPacket);
      } else {
        currentFrame.reset();
      }
    }
    // 2. Take the next unit.
    if (!currentFrame) {
      currentFrame = TakeNextFrame();
      if (!currentFrame) return;
    }
    // 3. Close a packet that is full, or that the next unit must not continue.
    if (openPacket && (openPacket->left <= openPacket->reserve ||
                       (newUnit && (alignMode == kAlignEveryUnit || (alignMode == kAlignTypeI && currentFrame->type == 1))))) {
      ClosePacket();
      if (!currentFrame) return;
    }
    CFrame& unit = *currentFrame;
    // 4. Open a packet.
    if (!openPacket && !OpenPacket()) return;
    CPacket& k = *openPacket;
    // 5. The parser's per-packet header.
    host->WritePacketHeader(k, unit.size - unit.remaining);
    // 6. Place bytes.
    if (k.pesHeader.length > 0) {
      // A unit that starts inside a packet whose header belongs to another unit loses its PTS.
      Move(unit, k, std::min(k.left, unit.remaining), unit.decodeTime);
      unit.pts = -1;
      continue;
    }
    if (k.reserve >= k.left) continue;
    if (unit.pts == -1) {
      Move(unit, k, std::min(k.left - k.reserve, unit.remaining), unit.decodeTime);
    } else {
      k.reserve = 0;
      k.pesHeader.length = packWriter->PesHeader(k.pesHeader.bytes, host->StreamId(), host->PstdSize(),
                                                 host->PstdScale(), unit.pts, unit.dts);
      k.pts = unit.pts;
      k.dts = unit.dts;
      k.dueTime = std::min(unit.pts, unit.decodeTime);
      k.randomAccess = unit.randomAccess;
      k.left -= k.pesHeader.length;
      Move(unit, k, std::min(k.left, unit.remaining), unit.decodeTime);
      unit.pts = -1;
    }
    // 7. The packet takes over the unit's decoding time.
    if (unit.decodeTime != -1) {
      k.decodeTime = unit.decodeTime;
      unit.decodeTime = -1;
    }
  }
}

void CPacketFiller::WriteUnstampedHeader(CPacket& k) {
  if (k.pesHeader.length > 0) return;
  k.pesHeader.length =
      packWriter->PesHeader(k.pesHeader.bytes, host->StreamId(), host->PstdSize(), host->PstdScale(), -1, -1);
  k.pts = k.dts = k.dueTime = k.decodeTime = -1;
  k.left -= k.pesHeader.length;
}

void CPacketFiller::ClosePacket() {
  CPacket& k = *openPacket;
  WriteUnstampedHeader(k);
  // The bytes a shorter header left free are filled from the unit being packed.
  if (k.left > 0 && currentFrame && currentFrame->remaining != currentFrame->size) {
    Move(*currentFrame, k, std::min(k.left, currentFrame->remaining), -1);
    if (currentFrame->remaining == 0) {
      Finish(currentFrame, k);
      currentFrame = TakeNextFrame();
    }
  }
  CompletePacket();
}

void CPacketFiller::CompletePacket() {
  CPacket& k = *openPacket;
  if (k.left > 0 && k.left < kPaddingPacketMinimum) {
    // Too few bytes for a padding packet: they become stuffing inside this packet's header,
    // so that no byte of the sector lies outside a packet.
    k.pesHeader.length = packWriter->StuffPesHeader(k.pesHeader.bytes, k.pesHeader.length, k.left);
    k.left = 0;
  }
  const int32_t length = packWriter->SectorSize - static_cast<int32_t>(k.parserBlock.size()) - k.packHeader.length -
                         zeroStuffing - k.left - kPesFixedPrefix;
  if (k.left > 0) {
    const size_t at = k.payload.size();
    k.payload.resize(at + static_cast<size_t>(k.left));
    packWriter->Padding(k.payload.data() + at, k.left);
    k.left = 0;
  }
  k.pesHeader.bytes[kPesLengthOffset] = static_cast<uint8_t>(length >> 8);
  k.pesHeader.bytes[kPesLengthOffset + 1] = static_cast<uint8_t>(length);
  if (zeroStuffing > 0) k.payload.resize(k.payload.size() + static_cast<size_t>(zeroStuffing), 0);
  PacketPtr done = std::move(openPacket);
  host->EnqueuePacket(std::move(done));
}

void CPacketFiller::CloseOpenPacket() {
  Fill();
  if (openPacket) {
    WriteUnstampedHeader(*openPacket);
    CompletePacket();
  }
}

void CPacketFiller::Flush() {
  CloseOpenPacket();
  host->ResetUnitSearch();
}

}  // namespace qelps
