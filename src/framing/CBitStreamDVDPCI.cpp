/*
 * Fills a PCI data object from one packet; a failed interface query, class cast or layout read
 * returns false, and the base hands out nothing.
 */
#include "framing/CBitStreamDVDPCI.h"

#include "navdata/CQELDVDPCIPacket.h"
#include "navdata/NavPacketIO.h"

namespace qelps {

CBitStreamDVDPCI::CBitStreamDVDPCI() : CBitStreamDVDNav(CLSID_QELDVDPCIPacket) {}

bool CBitStreamDVDPCI::ReadPacket(std::span<const uint8_t> packet, IUnknown* object) {
  auto* target = dynamic_cast<nav::CQELDVDPCIPacket*>(QueryAs<IQELDVDPCIPacket>(object).Get());
  return target && nav::ReadPciPacket(packet, *target);
}

}  // namespace qelps
