/*
 * Fills an RDI data object from one packet; a failed interface query, class cast or layout read
 * returns false, and the base hands out nothing.
 */
#include "framing/CBitStreamDVDRDI.h"

#include "navdata/CQELDVDRDIPacket.h"
#include "navdata/NavPacketIO.h"

namespace qelps {

CBitStreamDVDRDI::CBitStreamDVDRDI() : CBitStreamDVDNav(CLSID_QELDVDRDIPacket) {}

bool CBitStreamDVDRDI::ReadPacket(std::span<const uint8_t> packet, IUnknown* object) {
  auto* target = dynamic_cast<nav::CQELDVDRDIPacket*>(QueryAs<IQELDVDRDIPacket>(object).Get());
  return target && nav::ReadRdiPacket(packet, *target);
}

}  // namespace qelps
