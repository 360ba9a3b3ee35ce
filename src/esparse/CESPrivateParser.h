#pragma once
// Parser of DVD subpicture streams (private stream 1, sub-stream 0x20 to 0x3F) for the
// multiplexer. Every input sample is one subpicture unit, handed out whole and unchanged with
// the sample's own time stamp: the parser reads nothing inside the data (a unit whose size
// field disagrees with its sample is multiplexed as it came). Each PES packet of the stream
// opens with the sub-stream identifier.

#include <cstdint>
#include <memory>

#include "esparse/CParser.h"

namespace qelps {

class CESPrivateParser final : public CParser {
 public:
  explicit CESPrivateParser(IParserHost& host);
  ~CESPrivateParser() override;

  // The unit-per-sample feed needs neither format nor synchronisation.
  bool DetectFormat() override { return false; }
  uint32_t FindSync() override { return 0; }
  // The oldest sample as one unit: type 1, random access, its stamp rebased on the shared
  // time base (none when it had none or it falls before the base); decodeTime = pts.
  std::unique_ptr<CFrame> NextFrame() override;
  // The sub-stream identifier as the first payload byte of each packet.
  void WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked) override;
};

}  // namespace qelps
