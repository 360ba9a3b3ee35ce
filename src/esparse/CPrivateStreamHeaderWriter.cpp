#include "esparse/CPrivateStreamHeaderWriter.h"

#include "syntax/CPrivateAudioHeader.h"
#include "mux/CPacket.h"

namespace qelps {

bool CPrivateStreamHeaderWriter::NeedsHeader(const CPacket& packet) { return packet.payload.empty(); }

void CPrivateStreamHeaderWriter::Place(CPacket& packet, const uint8_t* header, size_t n) {
  packet.payload.insert(packet.payload.begin(), header, header + n);
  packet.left -= int32_t(n);
}

void CPrivateStreamHeaderWriter::CountUnit(CPacket& packet) {
  if (packet.payload.size() < CPrivateAudioHeader::kBytes) return;
  uint8_t* h = packet.payload.data();
  TPrivateAudioHeader fields;
  CPrivateAudioHeader::Read(h, packet.payload.size(), fields);
  if (fields.frameCount == 0) {
    CPrivateAudioHeader::WriteFirstAccessUnit(h, CPrivateAudioHeader::PointerFor(packet.payload.size()));
  }
  CPrivateAudioHeader::WriteFrameCount(h, uint8_t(fields.frameCount + 1));
}

}  // namespace qelps
