#include "NavJson.h"

namespace qelps::tool {

nlohmann::ordered_json NavToJson(const NavPacket& packet) {
  nlohmann::ordered_json j;
  j["stream"] = StreamIdText(packet.streamId);
  j["type"] = packet.kind == StreamKind::kPci ? "PCI" : packet.kind == StreamKind::kDsi ? "DSI" : "RDI";
  j["index"] = packet.index;
  return j;
}

}  // namespace qelps::tool
