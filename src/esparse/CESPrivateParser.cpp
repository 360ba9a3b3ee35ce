/*
 * Passes queued samples through as units: the CFrame is moved out of its stamp record, so data and
 * time stay together without any search or copying of bytes.
 */
#include "esparse/CESPrivateParser.h"

#include "esparse/CPrivateStreamHeaderWriter.h"
#include "esparse/TPacketBody.h"

namespace qelps {

CESPrivateParser::CESPrivateParser(IParserHost& owner) : CParser(owner, EDelayKind::Private) {}

CESPrivateParser::~CESPrivateParser() = default;

std::unique_ptr<CFrame> CESPrivateParser::NextFrame() {
  std::unique_ptr<TTimeStamp> record = stampQueue.Pop();
  if (!record || !record->frame) return nullptr;
  std::unique_ptr<CFrame> unit = std::move(record->frame);
  unit->remaining = unit->size;
  unit->position = 0;
  bytesDelivered += unit->size;
  unit->type = kUnitTypeI;
  unit->randomAccess = true;
  unit->pts = -1;
  unit->dts = -1;
  if (record->pts != -1) {
    // The base must exist before RebaseStamp is called, and the first stamped unit may be the one
    // to set it.
    SetTimeBaseIfUnset(record->pts - startDelay);
    record->dts = -1;  // a subpicture unit has no decoding time of its own
    // When rebasing fails the unit is still handed out, with pts and decodeTime left at -1.
    if (RebaseStamp(*record)) unit->pts = record->pts;
  }
  unit->decodeTime = unit->pts;
  return unit;
}

void CESPrivateParser::WritePacketHeader(TPacketBody& packet, int32_t) {
  if (!CPrivateStreamHeaderWriter::NeedsHeader(packet.payload)) return;
  const uint8_t subStream = static_cast<uint8_t>(host.ParserSettings().streamId & 0xFF);
  CPrivateStreamHeaderWriter::Place(packet.payload, packet.left, &subStream, 1);
}

}  // namespace qelps
