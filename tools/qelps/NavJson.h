#pragma once
// Navigation packets handed out by the demultiplexer, as JSON objects read from the library's
// navigation data objects: stream, packet type and index, then every property under its own
// name; indexed properties are arrays in index order (colors and contrasts one array of four
// values per color table), the PCI's highlight nested with its 36 buttons, byte arrays as hex.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "DemuxSession.h"

namespace qelps::tool {

nlohmann::ordered_json NavToJson(const NavPacket& packet);

}  // namespace qelps::tool
