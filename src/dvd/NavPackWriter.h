#pragma once
// Serialises the computed values of a navigation pack into its PCI and DSI packets.

#include <cstdint>

#include "dvd/TNavPackValues.h"

namespace qelps {

inline constexpr int kPciPacketSize = 986;
inline constexpr int kDsiPacketSize = 1024;

// pci: kPciPacketSize bytes, dsi: kDsiPacketSize bytes; both are written whole.
void WriteNavPackets(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut);

}  // namespace qelps
