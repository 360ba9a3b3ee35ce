#pragma once

#include "framing/CBitStreamDVDNav.h"

namespace qelps {

// Framer of the DSI packets of private stream 2: each packet comes out as one
// CQELDVDDSIPacket object.
class CBitStreamDVDDSI final : public CBitStreamDVDNav {
 public:
  CBitStreamDVDDSI();

 protected:
  bool ReadPacket(std::span<const uint8_t> packet, IUnknown* object) override;
};

}  // namespace qelps
