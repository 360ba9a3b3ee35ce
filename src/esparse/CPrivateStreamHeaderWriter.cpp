/*
 * Builds a packet's payload header first: the caller asks NeedsHeader, calls Place, then calls
 * CountUnit before adding a unit's bytes, because the payload's current size tells where that unit
 * begins.
 */
#include "esparse/CPrivateStreamHeaderWriter.h"

#include "syntax/CPrivateAudioHeader.h"

namespace qelps {

bool CPrivateStreamHeaderWriter::NeedsHeader(std::span<const uint8_t> payload) { return payload.empty(); }

void CPrivateStreamHeaderWriter::Place(std::vector<uint8_t>& payload, int32_t& left, const uint8_t* header,
                                       size_t n) {
  payload.insert(payload.begin(), header, header + n);
  left -= int32_t(n);
}

void CPrivateStreamHeaderWriter::CountUnit(std::span<uint8_t> payload) {
  if (payload.size() < CPrivateAudioHeader::kBytes) return;
  uint8_t* h = payload.data();
  TPrivateAudioHeader fields;
  CPrivateAudioHeader::Read(h, payload.size(), fields);
  // A count of zero marks the packet's first unit; later ones must leave the pointer alone.
  if (fields.frameCount == 0) {
    CPrivateAudioHeader::WriteFirstAccessUnit(h, CPrivateAudioHeader::PointerFor(payload.size()));
  }
  CPrivateAudioHeader::WriteFrameCount(h, uint8_t(fields.frameCount + 1));
}

}  // namespace qelps
