#include "mux/CESStream.h"

#include <algorithm>

#include "esparse/CParser.h"
#include "mux/CMuxScheduler.h"
#include "mux/CMuxer.h"

namespace qelps {

namespace {

// Collected time after which a video stream is ready without waiting for a second group.
constexpr int64_t kReadySpan = 270000;  // 3 s, 90 kHz
// Audio units collected before an audio stream is ready.
constexpr int32_t kAudioReadyUnits = 5;

}  // namespace

CESStream::CESStream(CMuxer& muxer, uint16_t id, const TStreamKind& kind)
    : owner(&muxer),
      streamId(id),
      streamClass(kind.streamClass),
      formatCode(kind.formatCode),
      streamNumber(kind.streamNumber),
      mayBeEmpty(kind.streamClass == kStreamClassOther),
      ready(kind.streamClass == kStreamClassOther) {
  CPSSpecific* writer = owner->packWriter.get();
  if (streamClass == kStreamClassOther) {
    pstdScale = kSubpicturePstdScale;
    pstdSize = kSubpicturePstdSize;
  }
  parser = CreateParser(kind.parser, *this);
  // Every subpicture unit starts a packet of its own: a unit that began inside another unit's
  // packet would have no PTS, and decoders drop it.
  const int32_t align = IsVideo() ? kAlignTypeI : streamClass == kStreamClassOther ? kAlignEveryUnit : kAlignNone;
  filler = std::make_unique<CPacketFiller>(writer, this, align, IsAudio() ? writer->PaddingSize : 0);
  buffer = std::make_unique<CPSTDBuffer>(writer, !IsVideo() && writer->navMode != 0);
  if (streamClass == kStreamClassOther) buffer->SetCapacity(int32_t{kSubpicturePstdScale} * kSubpicturePstdSize);
}

CESStream::~CESStream() = default;

TParserSettings CESStream::ParserSettings() const { return owner->ParserSettingsFor(streamId); }

TTimeBase& CESStream::SharedTimeBase() { return owner->timeBase; }

void CESStream::ApplyDefaultPstd(EPstdDefault entry) {
  const int index = static_cast<int>(entry);
  if (index < 0 || index >= kPstdEntryCount || !owner->packWriter) return;
  const TPstdDefault d = owner->packWriter->pstdDefaults[index];
  pstdSize = d.size;
  pstdScale = d.scale;
  if (buffer) buffer->SetCapacity(int32_t{d.size} * d.scale);
}

void CESStream::RequireVideoBuffer(int32_t bytes) {
  const CPSSpecific* writer = owner->packWriter.get();
  if (!writer || writer->fixedVideoBuffer || bytes <= int32_t{pstdSize} * pstdScale) return;
  const int32_t units = std::min<int32_t>((bytes + kPstdScaleLarge - 1) / kPstdScaleLarge, kMaxPstdSize);
  pstdScale = kPstdScaleLarge;
  pstdSize = static_cast<uint16_t>(units);
  if (buffer) buffer->SetCapacity(units * kPstdScaleLarge);
}

std::unique_ptr<CFrame> CESStream::NextUnit() { return parser ? parser->NextFrame() : nullptr; }

void CESStream::WritePacketHeader(CPacket& packet, int32_t bytesAlreadyPacked) {
  if (parser) parser->WritePacketHeader(packet, bytesAlreadyPacked);
}

void CESStream::ResetUnitSearch() {
  if (parser) parser->DiscardInput();
}

void CESStream::EnqueuePacket(PacketPtr packet) { buffer->Enqueue(std::move(packet), enabled); }

void CESStream::NoteCollected(const CFrame& f) {
  if (firstTime == -1) firstTime = f.pts;
  if (f.pts > firstTime) span = f.pts - firstTime;
}

void CESStream::Collect() {
  CQuery<CFrame>& queue = filler->frameQueue;
  if (ready) {
    while (std::unique_ptr<CFrame> f = parser->NextFrame()) {
      NoteCollected(*f);
      queue.Push(std::move(f));
    }
    return;
  }
  while (std::unique_ptr<CFrame> f = parser->NextFrame()) {
    // A stamped group start after at least two collected units (or enough collected time)
    // completes what the start needs.
    if (!IsAudio() && f->pts != -1 &&
        ((f->randomAccess && (shrinkMode || queue.Count() > 1)) || span > kReadySpan)) {
      queue.Push(std::move(f));
      CMuxScheduler::EstimateRate(*this);
      ready = true;
      break;
    }
    if (queue.Empty() && f->pts == -1) {
      // Nothing to align on yet: the unit is dropped and the rate measurement restarts.
      parser->ResetBytesDelivered();
      continue;
    }
    NoteCollected(*f);
    queue.Push(std::move(f));
  }
  if (IsAudio() && !ready && queue.Count() > kAudioReadyUnits) {
    CMuxScheduler::EstimateRate(*this);
    ready = true;
  }
}

void CESStream::EndOfInput() {
  if (!parser) return;
  parser->EndOfInput();
  Feed(nullptr, 0, -1, -1);
}

void CESStream::Feed(const uint8_t* data, int32_t size, int64_t pts, int64_t dts) {
  if (!parser) return;
  if (size > 0) {
    parser->Feed(data, size, pts, dts);
    enabled = true;
  }
  if (!started) {
    Collect();
    return;
  }
  if (!mayBeEmpty || (IsAudio() && shrinkMode && (owner->lastMode & kModeEndOfInput) == 0)) {
    filler->Fill();
  } else {
    filler->Flush();
  }
}

}  // namespace qelps
