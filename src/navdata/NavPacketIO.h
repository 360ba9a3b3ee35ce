#pragma once

// Navigation packets to and from the navigation data objects, field by field through the
// layouts of NavLayout.h. A packet is given from the first byte of its start code on.

#include <cstdint>
#include <span>

namespace qelps::nav {

class CQELDVDPCIPacket;
class CQELDVDDSIPacket;
class CQELDVDRDIPacket;

// Fills the object (a PCI object also its highlight object and that one's 36 buttons) from
// the packet. False, with nothing filled, when the packet is too short for its layout.
bool ReadPciPacket(std::span<const uint8_t> packet, CQELDVDPCIPacket& pci);
bool ReadDsiPacket(std::span<const uint8_t> packet, CQELDVDDSIPacket& dsi);
bool ReadRdiPacket(std::span<const uint8_t> packet, CQELDVDRDIPacket& rdi);

// Writes every property the layout carries into the packet (other bytes stay as they are):
// booleans as 1, byte arrays cut or padded with zeros to their field (a navigation command
// shorter than 8 bytes ends in zeros), the RDI information status from AspectRatioInfoExist
// and FilmCameraInfoExist. False when the packet is too short for its layout.
bool WritePciPacket(std::span<uint8_t> packet, const CQELDVDPCIPacket& pci);
bool WriteDsiPacket(std::span<uint8_t> packet, const CQELDVDDSIPacket& dsi);
bool WriteRdiPacket(std::span<uint8_t> packet, const CQELDVDRDIPacket& rdi);

}  // namespace qelps::nav
