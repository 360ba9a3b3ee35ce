#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framing/CBitStreamFrameParser.h"

namespace qelps {

// Framer of DVD subpicture streams (private stream 1, sub-streams 0x20-0x3F): collects whole
// subpicture units and hands each out as one SampleData sample timed by its packet's PTS.
//
// A unit opens at a packet with a PTS (discarding a unit still open) and collects the payload
// of that packet and the following ones by reference (the packets themselves); its bytes are
// copied once, into the sample. Its size is the big-endian 16-bit
// number of its first two bytes, read once two bytes are held, across packets when the first
// packet carries a single payload byte. The unit is cut at that size; bytes after it in the
// last packet are dropped. A packet without a PTS while no unit is open is dropped, and so is
// a unit announcing fewer bytes than its own size field and control offset (4). A unit that
// never reaches its size is never handed out, also not at the end of input.
class CBitStreamSP final : public CBitStreamFrameParser {
 public:
  // Smallest unit: its 16-bit size and the 16-bit offset of its control sequence.
  static constexpr int32_t kMinUnitSize = 4;

  CBitStreamSP();
  ~CBitStreamSP() override;

  void ClearData() override;
  int32_t BuildFormat() override { return 0; }
  int32_t FindFrame() override;
  // An unfinished unit is never completed.
  int32_t FinishFrame() override { return unitReady_ ? 0 : 1; }
  HRESULT TakeSample(IUnknown** out) override;

 private:
  // A run of the unit's bytes: payload of one of its packets, which keeps the input blocks
  // holding them alive.
  struct TUnitPiece {
    RefPtr<CPESPacket> packet;
    int64_t offset = 0;  // from the packet's start code
    int64_t size = 0;
  };

  void DropUnit() noexcept;
  // Copies count bytes of the unit from its start on. False when a block cannot be read.
  bool ReadUnit(uint8_t* to, int64_t count) const;

  std::unique_ptr<TFrameRecord> unit_;  // the unit being collected (its PTS and size)
  std::vector<TUnitPiece> pieces_;      // the unit's bytes, in order (room kept between units)
  int64_t held_ = 0;                    // bytes the pieces cover
  int64_t unitDts_ = 0;
  int32_t unitSize_ = -1;  // announced size; -1 until two bytes are held
  bool unitReady_ = false;
};

}  // namespace qelps
