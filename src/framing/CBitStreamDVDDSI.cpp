/*
 * Fills a DSI data object from one packet; a failed interface query, class cast or layout read
 * returns false, and the base hands out nothing.
 */
#include "framing/CBitStreamDVDDSI.h"

#include "navdata/CQELDVDDSIPacket.h"
#include "navdata/NavPacketIO.h"

namespace qelps {

CBitStreamDVDDSI::CBitStreamDVDDSI() : CBitStreamDVDNav(CLSID_QELDVDDSIPacket) {}

bool CBitStreamDVDDSI::ReadPacket(std::span<const uint8_t> packet, IUnknown* object) {
  auto* target = dynamic_cast<nav::CQELDVDDSIPacket*>(QueryAs<IQELDVDDSIPacket>(object).Get());
  return target && nav::ReadDsiPacket(packet, *target);
}

}  // namespace qelps
