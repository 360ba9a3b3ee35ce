#pragma once

#include "framing/CBitStreamDVDNav.h"

namespace qelps {

// Framer of the RDI packets of private stream 2: each packet comes out as one
// CQELDVDRDIPacket object.
class CBitStreamDVDRDI final : public CBitStreamDVDNav {
 public:
  CBitStreamDVDRDI();

 protected:
  bool ReadPacket(std::span<const uint8_t> packet, IUnknown* object) override;
};

}  // namespace qelps
