/*
 * Turns appended audio bytes into timed units. Feed notes where each stamped sample starts, while
 * stampQueue knows where it ends. NextFrame settles the format, lets the derived parser find the
 * unit's limits, copies the bytes out and times them on a running clock that a stamp can move. The
 * reader position and unitStart carry the progress from call to call, so after a null result the
 * work continues once more data is fed. stampStarts has to pair with stampQueue entry by entry;
 * when the counts differ it is emptied.
 */
#include "esparse/CESAudioParser.h"

#include <algorithm>
#include <new>

#include "bitstream/CBitStream.h"
#include "esparse/CPrivateStreamHeaderWriter.h"
#include "esparse/TPacketBody.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {
constexpr int32_t kAudioUnitType = kUnitTypeI;
constexpr uint16_t kCompressedBlockAlign = 1;
constexpr int32_t kBytesPerKbit = 125;  // 1000 / 8
}  // namespace

CESAudioParser::CESAudioParser(IParserHost& host) : CParser(host, EDelayKind::Audio) {}

CESAudioParser::~CESAudioParser() = default;

void CESAudioParser::Feed(const uint8_t* data, int32_t size, int64_t pts, int64_t dts) {
  const int64_t start = storage->GetSize();
  const int32_t before = stampQueue.Count();
  stampStarts.push_back(start);  // reserved first, so that a queued stamp never lacks it
  try {
    FeedByteStream(data, size, pts, dts);
  } catch (...) {
    stampStarts.pop_back();
    throw;
  }
  // This sample queued no stamp, so its reserved start is taken back to keep the two queues
  // paired.
  if (stampQueue.Count() == before) stampStarts.pop_back();
}

void CESAudioParser::DiscardInput() {
  CParser::DiscardInput();
  stampQueue.Clear();
  stampStarts.clear();
}

void CESAudioParser::WriteCommonFormat(uint16_t tag, int32_t kbps, int32_t rate,
                                       int32_t channels, int32_t bitsPerSample) {
  formatKnown = true;
  synced = false;
  TAudioFormatBlock block;
  block.formatTag = tag;
  block.channels = uint16_t(channels);
  block.samplesPerSec = uint32_t(rate);
  block.avgBytesPerSec = uint32_t(kbps) * kBytesPerKbit;
  block.blockAlign = kCompressedBlockAlign;
  block.bitsPerSample = uint16_t(bitsPerSample);
  block.extraSize = 0;
  WriteFormat(block);
}

// For 448 kbit/s at 48 kHz, 56000 x 1536 / 48000 gives 1792 bytes. The division rounds down: at
// 44.1 kHz the same block gives 1950, not 1950.47. The product is formed in 64 bits so that high
// rates cannot overflow it.
uint32_t CESAudioParser::UnitLengthFromFormat(uint32_t samplesPerUnit) const {
  const TAudioFormatBlock f = Format();
  if (f.samplesPerSec == 0) return 0;
  return uint32_t(uint64_t(f.avgBytesPerSec) * samplesPerUnit / f.samplesPerSec);
}

bool CESAudioParser::ReadU8(uint8_t& v) { return reader->ReadByte(v) == 0; }
bool CESAudioParser::ReadU16(uint16_t& v) { return reader->ReadUInt16(v) == 0; }
bool CESAudioParser::ReadU32(uint32_t& v) { return reader->ReadUInt32(v) == 0; }
bool CESAudioParser::PeekU16(uint16_t& v) { return reader->PeekUInt16(v) == 0; }
bool CESAudioParser::PeekU32(uint32_t& v) { return reader->PeekUInt32(v) == 0; }
void CESAudioParser::SeekTo(int64_t position) { reader->SetPosition(0, position); }

void CESAudioParser::StepBack(int64_t n) {
  const int64_t back = std::min(n, ReaderPosition());
  if (back > 0) reader->MoveBytes(-back);
}

void CESAudioParser::WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked) {
  const TAudioCodec& codec = Codec();
  if (codec.writeSubHeader == nullptr) return;
  if (CPrivateStreamHeaderWriter::NeedsHeader(packet.payload)) {
    uint8_t header[kMaxSubHeaderBytes];
    codec.writeSubHeader(header, uint8_t(host.ParserSettings().streamId & 0xFF));
    CPrivateStreamHeaderWriter::Place(packet.payload, packet.left, header, codec.subHeaderBytes);
  }
  // A unit carried over from an earlier packet already has bytes packed and does not begin here,
  // so it is not counted again.
  if (bytesAlreadyPacked == 0) CPrivateStreamHeaderWriter::CountUnit(packet.payload);
}

uint32_t CESAudioParser::SkipToNextUnit() {
  if (ScanForMatch() == 0) {
    // Nothing but foreign bytes so far: they belong to no unit.
    unitStart = ReaderPosition();
    reader->ReleaseConsumed();
    return 0;
  }
  // FindUnitEnd may compare the reader with unitStart, so this must be set first. The reader now
  // stands on a matching header, which lets the repeated call measure the unit.
  unitStart = ReaderPosition();
  return FindUnitEnd();
}

std::unique_ptr<CFrame> CESAudioParser::NextFrame() {
  if (!formatKnown) {
    if (!DetectFormat()) {
      // Nothing recognised yet: keep only what the next attempt needs to look at.
      DropStampsBefore(ReaderPosition());
      reader->ReleaseConsumed();
      return nullptr;
    }
  }
  // SetFormat clears synced, so a change of format leads to a new search before another unit is
  // cut.
  if (!synced) {
    if (FindSync() == 0) {
      DropStampsBefore(ReaderPosition());
      reader->ReleaseConsumed();
      return nullptr;
    }
    unitStart = ReaderPosition();
    synced = true;
  }
  if (FindUnitEnd() == 0) {
    if (ReaderPosition() - unitStart > kMaxUnitBytes) {
      // No header has matched for far longer than any frame: drop the bytes.
      unitStart = ReaderPosition();
      DropStampsBefore(unitStart);
      reader->ReleaseConsumed();
    }
    return nullptr;
  }

  const int64_t end = ReaderPosition();
  const int64_t length = end - unitStart;
  auto unit = std::make_unique<CFrame>();
  uint8_t* bytes = nullptr;
  if (unit->data->AppendNew(int32_t(length), &bytes) != CStreamStorage::kOk ||
      storage->ReadBytes(bytes, unitStart, length) != CStreamStorage::kOk) {
    throw std::bad_alloc();
  }
  unit->size = int32_t(length);
  unit->remaining = int32_t(length);
  unit->position = unitStart;
  unit->type = kAudioUnitType;
  unit->randomAccess = true;
  // This is the time on the frame clock alone. MatchStamp may replace both it and runningTime, so
  // decodeTime is copied and the period added only after that call.
  unit->pts = startDelay + int64_t(runningTime);
  unit->dts = -1;
  bytesDelivered += length;
  unitStart = end;

  MatchStamp(*unit);
  unit->decodeTime = unit->pts;
  runningTime += framePeriod;
  // decodeTime was copied earlier and keeps the clock time even though the unit goes out without a
  // pts.
  if (negativeStamp) unit->pts = -1;

  reader->ReleaseConsumed();
  FrameDone(*unit);
  return unit;
}

void CESAudioParser::MatchStamp(CFrame& unit) {
  // Should anything else have taken stamps, the starts no longer line up: judge by the ends.
  if (stampStarts.size() != size_t(stampQueue.Count())) stampStarts.clear();
  while (TTimeStamp* oldest = stampQueue.Head()) {
    if (oldest->endPosition < unit.position) {
      PopStamp();
      continue;
    }
    // With samples at 0 to 1000 and 1000 to 2000 and units of 600 bytes, the unit at 0 takes the
    // first stamp. The unit at 600 leaves the second one waiting, and the unit at 1200 takes it.
    // Without this test the unit at 600 would be given a time that belongs to later bytes.
    if (!stampStarts.empty() && stampStarts.front() > unit.position) return;
    // The stamp has to be used before PopStamp, which destroys the record that oldest points to.
    ApplyStamp(*oldest, unit);
    PopStamp();
    return;
  }
}

// Both queues lose their head together, so stamps should be removed through here and not by
// popping stampQueue directly.
void CESAudioParser::PopStamp() {
  stampQueue.Pop();
  if (!stampStarts.empty()) stampStarts.pop_front();
  if (stampStarts.size() != size_t(stampQueue.Count())) stampStarts.clear();
}

void CESAudioParser::DropStampsBefore(int64_t position) {
  while (TTimeStamp* oldest = stampQueue.Head()) {
    // Stamps are queued in stream order, so the first one to keep ends the loop. A sample that
    // ends exactly at position is kept.
    if (oldest->endPosition >= position) return;
    PopStamp();
  }
}

void CESAudioParser::ApplyStamp(const TTimeStamp& original, CFrame& unit) {
  if (original.pts == -1) return;
  SetTimeBaseIfUnset(original.pts - startDelay);
  // RebaseStamp changes the stamp it is given, so it works on a copy and the queued record stays
  // as it was.
  TTimeStamp stamp;
  stamp.pts = original.pts;
  stamp.dts = -1;  // ignored for audio
  if (!RebaseStamp(stamp)) return;
  const int64_t off = stamp.pts - unit.pts;
  // The test for zero matters when the tolerance is 0, since 0 >= 0 would hold. An equal stamp
  // would then reset runningTime to a whole number and lose its fraction, which builds up with
  // periods such as 1044.9 ticks for DTS at 44.1 kHz.
  if (off != 0 && double(off < 0 ? -off : off) >= StampTolerance()) {
    // Moving the clock as well as the unit makes the following units count on from this stamp.
    runningTime = double(stamp.pts - startDelay);
    unit.pts = stamp.pts;
  }
}

}  // namespace qelps
