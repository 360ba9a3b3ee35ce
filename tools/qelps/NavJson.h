#pragma once
// Navigation data objects (PCI, DSI, RDI) as JSON, every property of the object.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "DemuxSession.h"

namespace qelps::tool {

nlohmann::ordered_json NavToJson(const NavPacket& packet);

// The VOB and cell numbers of a DSI object; false for other objects.
bool DsiCellOf(IUnknown* object, int32_t& vob, int32_t& cell);

}  // namespace qelps::tool
