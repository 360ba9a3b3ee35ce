#pragma once
// What a packet filler needs from the stream that owns it. The multiplexer's stream
// implements this; tests use a small fake.

#include <cstdint>
#include <memory>

#include "mux/CPacket.h"

namespace qelps {

class CFrame;

class IFillerHost {
 public:
  // The parser's next complete access unit, or null.
  virtual std::unique_ptr<CFrame> NextUnit() = 0;
  // Lets the parser write its per-packet header (private stream headers) for the bytes of a
  // unit about to be placed; bytesAlreadyPacked = bytes of the unit placed in earlier packets.
  virtual void WritePacketHeader(CPacket& packet, int32_t bytesAlreadyPacked) = 0;
  // Drops the parser's incomplete unit and makes it search for the next unit start.
  virtual void ResetUnitSearch() = 0;
  // A closed packet goes to the stream's buffer model.
  virtual void EnqueuePacket(PacketPtr packet) = 0;
  virtual uint16_t StreamId() const = 0;
  // P-STD fields written into PES headers, read when each header is written.
  virtual uint16_t PstdSize() const = 0;
  virtual uint16_t PstdScale() const = 0;

 protected:
  ~IFillerHost() = default;
};

}  // namespace qelps
