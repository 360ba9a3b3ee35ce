#pragma once
// Navigation packets handed out by the demultiplexer, as JSON lines: stream, packet type and
// index. (The library's navigation data objects have no public interface to read them by.)

#include <cstdint>

#include <nlohmann/json.hpp>

#include "DemuxSession.h"

namespace qelps::tool {

nlohmann::ordered_json NavToJson(const NavPacket& packet);

}  // namespace qelps::tool
