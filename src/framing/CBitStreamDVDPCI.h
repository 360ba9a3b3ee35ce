#pragma once

#include "framing/CBitStreamDVDNav.h"

namespace qelps {

// Framer of the PCI packets of private stream 2: each packet comes out as one
// CQELDVDPCIPacket object.
class CBitStreamDVDPCI final : public CBitStreamDVDNav {
 public:
  CBitStreamDVDPCI();

 protected:
  bool ReadPacket(std::span<const uint8_t> packet, IUnknown* object) override;
};

}  // namespace qelps
