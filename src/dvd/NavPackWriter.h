#pragma once
// Serialises the computed values of a navigation pack into its PCI and DSI packets.

#include <cstdint>

#include "dvd/TNavPackValues.h"

namespace qelps {

using nav::kDsiPacketSize;
using nav::kPciPacketSize;

// pci: kPciPacketSize bytes, dsi: kDsiPacketSize bytes; both are written whole.
void WriteNavPackets(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut);

}  // namespace qelps
