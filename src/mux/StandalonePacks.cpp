/*
 * Builds complete packs from the writer's settings alone, using padding to reach the sector size.
 * Both functions stamp w.scr as it stands at the call, so the clock must be right beforehand.
 */
#include "mux/StandalonePacks.h"

#include <algorithm>
#include <cstring>

#include "mux/CPSSpecific.h"
#include "platform/CRefCounted.h"

namespace qelps {

PacketPtr BuildSystemHeaderPack(const CPSSpecific& w, int videoBound, int audioBound, bool withPrivate) {
  PacketPtr k = MakeRef<CPacket>();
  k->streamId = 0;
  k->packHeader.length = w.PackHeader(k->packHeader.bytes, w.scr);
  k->systemHeader.length = w.SystemHeader(k->systemHeader.bytes, videoBound, audioBound, withPrivate);
  const int zeros = std::max(0, w.PaddingSize);
  // With a 2048-byte sector, no zeros and headers of 14 and 18 bytes, 2016 bytes are left to pad.
  const int64_t padding =
      int64_t{w.SectorSize} - zeros - k->systemHeader.length - k->packHeader.length;
  if (padding > 0) {
    k->payload.resize(static_cast<size_t>(padding));
    w.Padding(k->payload.data(), static_cast<int>(padding));
  }
  k->payload.resize(k->payload.size() + static_cast<size_t>(zeros), 0);
  return k;
}

PacketPtr BuildEndPack(const CPSSpecific& w) {
  PacketPtr k = MakeRef<CPacket>();
  k->streamId = 0;
  // The header goes into the payload and packHeader.length stays 0; filling both would make
  // WriteTo emit the header twice.
  uint8_t header[kHeaderBufferSize];
  const int headerSize = w.PackHeader(header, w.scr);
  const int padding = std::max(0, w.SectorSize - headerSize - kEndCodeSize);
  k->payload.resize(static_cast<size_t>(headerSize + padding + kEndCodeSize));
  uint8_t* p = k->payload.data();
  std::memcpy(p, header, static_cast<size_t>(headerSize));
  w.Padding(p + headerSize, padding);
  p += headerSize + padding;
  std::memcpy(p, kStartCodePrefix, 3);
  p[3] = kProgramEndCode;
  return k;
}

}  // namespace qelps
