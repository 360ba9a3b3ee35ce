#pragma once
// Serialises the computed values of a navigation pack into its PCI and DSI packets.

#include <cstdint>

#include "dvd/TNavPackValues.h"

namespace qelps {

using nav::kDsiPacketSize;
using nav::kPciPacketSize;

// pci: kPciPacketSize bytes, dsi: kDsiPacketSize bytes; both are written whole. Every value
// goes through the layout tables' field access, one field at a time.
void WriteNavPackets(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut);

// The same bytes, with each field of the tables stored directly (one NAV pack per VOBU is
// written this way; WriteNavPackets is its reference).
void WriteNavPacketsDirect(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut);

}  // namespace qelps
