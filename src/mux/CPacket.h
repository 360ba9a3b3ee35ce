#pragma once
// One pack being built or waiting for output. Shared by the stream's buffer model and the
// multiplexer's output queue, hence reference counted.

#include <cstdint>
#include <vector>

#include "esparse/TPacketBody.h"
#include "mux/CPSSpecific.h"
#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"

namespace qelps {

// A header area of a pack: fixed room, length 0 = absent.
struct THeaderArea {
  uint8_t bytes[kHeaderBufferSize] = {};
  int32_t length = 0;
};

// A run of access-unit bytes in a packet's payload and the decoding time that removes it
// from the buffer model (-1: leaves together with the run before it).
struct TChunk {
  int64_t time;
  int32_t bytes;
};

inline constexpr int32_t kPesHeaderReserve = 24;  // room kept for a PES header not yet written

class CPacket : public IBaseUnknown, public TPacketBody {
 public:
  CPacket() = default;

  // Appends the pack's bytes in stream order: pack header, system header, parser block,
  // PES header, payload.
  void WriteTo(std::vector<uint8_t>& out) const;
  // The same bytes to `out`, which has room for TotalSize(); answers the end.
  uint8_t* WriteTo(uint8_t* out) const;
  // Bytes WriteTo appends.
  size_t TotalSize() const;
  // Sum of the bytes of the access-unit runs (what the pack adds to the decoder buffer).
  int64_t ChunkBytes() const;

  int64_t scr = 0;
  int64_t pts = -1;
  int64_t dts = -1;
  int64_t dueTime = -1;
  int64_t decodeTime = -1;
  std::vector<TChunk> chunks;
  bool randomAccess = false;
  std::vector<int32_t> unitTypes;
  std::vector<double> unitDurations;
  uint16_t streamId = 0;
  int64_t packNumber = 0;
  int32_t reserve = kPesHeaderReserve;
  THeaderArea packHeader;
  THeaderArea systemHeader;
  THeaderArea pesHeader;
  // parserBlock, payload and left come from TPacketBody.

 protected:
  ~CPacket() override = default;
};

using PacketPtr = RefPtr<CPacket>;

}  // namespace qelps
