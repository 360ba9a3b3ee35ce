#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "framing/CBitStreamFrameParser.h"
#include "qelps/Guid.h"

namespace qelps {

class CPESPacket;

// Base of the navigation packet framers (PCI, DSI, RDI): works on whole queued packets, each
// packet one result. TakeSample reads the oldest packet into a new navigation data object of
// the framer's class and hands the object out; the packet is removed in every case.
class CBitStreamDVDNav : public CBitStreamFrameParser {
 public:
  int32_t BuildFormat() override { return 0; }
  // 0 while a packet is queued.
  int32_t FindFrame() override { return PacketCount() > 0 ? 0 : 1; }
  int32_t FinishFrame() override { return FindFrame(); }
  // S_OK (nothing handed out when no packet is queued or the packet is too short for its
  // layout); QEL_E_SAMPLE_CREATE when the object cannot be created.
  HRESULT TakeSample(IUnknown** out) override;

 protected:
  explicit CBitStreamDVDNav(const CLSID& clsid) : CBitStreamFrameParser(false), clsid_(clsid) {}

  // Fills the new object from the packet's bytes (from its start code on); false when the
  // bytes do not hold the layout.
  virtual bool ReadPacket(std::span<const uint8_t> packet, IUnknown* object) = 0;

 private:
  const CLSID& clsid_;
  std::vector<uint8_t> bytes_;  // the packet being read, reused from packet to packet
};

}  // namespace qelps
