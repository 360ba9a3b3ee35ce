/*
 * Holds the state common to the stream parsers and takes in their samples. Input goes one of two
 * ways: FeedUnit wraps a sample in its own CFrame carried by a stamp, while FeedByteStream joins
 * samples in storage and ties a stamp to a byte position. RebaseStamp later moves stamps onto the
 * time base that the parsers share through the host.
 */
#include "esparse/CParser.h"

#include <new>

#include "bitstream/CBitStream.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {

// Storage appends answer a code instead of throwing; the parsers' callers expect bad_alloc.
void AppendCopy(CStreamStorage& target, const uint8_t* data, int32_t size) {
  if (target.Append(data, size, true, nullptr) != CStreamStorage::kOk) throw std::bad_alloc();
}

}  // namespace

// A millisecond is 27000 ticks of 27 MHz, and 300 of those make one 90 kHz tick. With 30000 ticks
// per pack, 10 sectors and 200 ms: (300000 + 5400000) / 300 = 19000.
int64_t ComputeStartDelay(int64_t ticksPerPack, int32_t sectorsDelay, int32_t delayMs) {
  const double ticks27 = static_cast<double>(ticksPerPack) * static_cast<double>(sectorsDelay) +
                         static_cast<double>(delayMs) * 27000.0;
  return static_cast<int64_t>(ticks27 / 300.0);
}

CParser::CParser(IParserHost& owner, EDelayKind delayKind)
    : host(owner), storage(MakeRef<CStreamStorage>()) {
  reader = MakeRef<CBitStream>(storage.Get());
  const TParserSettings settings = host.ParserSettings();
  int32_t delayMs = settings.videoDelay;
  if (delayKind == EDelayKind::Audio) delayMs = settings.audioDelay;
  if (delayKind == EDelayKind::Private) delayMs = settings.privateDelay;
  startDelay = ComputeStartDelay(settings.ticksPerPack, settings.sectorsDelay, delayMs);
  if (delayKind != EDelayKind::Audio) timestampsMode = settings.defaultTimestampsMode;
}

CParser::~CParser() = default;

uint32_t CParser::FindUnitEnd() { return 0; }
uint32_t CParser::AnalyseUnit(CFrame&) { return 0; }
void CParser::WritePacketHeader(TPacketBody&, int32_t) {}
void CParser::FrameDone(CFrame&) {}
uint8_t* CParser::GetFormatBlock() { return nullptr; }

void CParser::Feed(const uint8_t* data, int32_t size, int64_t pts, int64_t dts) {
  FeedUnit(data, size, pts, dts);
}

void CParser::FeedUnit(const uint8_t* data, int32_t size, int64_t pts, int64_t dts) {
  if (data == nullptr || size <= 0) return;
  auto stamp = std::make_unique<TTimeStamp>();
  stamp->pts = pts;
  stamp->dts = dts;
  stamp->frame = std::make_unique<CFrame>();
  AppendCopy(*stamp->frame->data, data, size);
  stamp->frame->size = size;
  stamp->frame->remaining = size;
  // The stamp is queued only once its frame is complete, so an allocation that throws earlier
  // leaves the queue unchanged.
  stampQueue.Push(std::move(stamp));
}

void CParser::FeedByteStream(const uint8_t* data, int32_t size, int64_t pts, int64_t dts) {
  if (data == nullptr || size <= 0) return;
  std::unique_ptr<TTimeStamp> stamp;
  if (pts != -1) {
    stamp = std::make_unique<TTimeStamp>();
    stamp->pts = pts;
    stamp->dts = dts;
    // Taken before the append, or the sample would count twice: 1000 bytes stored plus a sample of
    // 200 gives 1200.
    stamp->endPosition = storage->GetSize() + size;
  }
  // Copy the bytes before queueing the stamp so that a failed copy leaves no stamp behind.
  AppendCopy(*storage, data, size);
  if (stamp) stampQueue.Push(std::move(stamp));
}

void CParser::DiscardInput() {
  // Queued stamps and formatKnown are not touched here.
  synced = false;
  unitStart = 0;
  storage->Clear();
}

void CParser::AddAlignmentShift(int64_t shift) {
  runningTime += static_cast<double>(shift);
  timeShift += shift;
}

bool CParser::TimeBaseSet() const { return host.SharedTimeBase().set; }

void CParser::SetTimeBaseIfUnset(int64_t value) {
  TTimeBase& base = host.SharedTimeBase();
  // The first value stays, so streams keep their offsets to each other after rebasing.
  if (base.set) return;
  base.value = value;
  base.set = true;
}

// With a base of 9000, pts 10800 and dts 7200 become 1800 and -1, and the stamp survives; a pts of
// 8000 would fall to -1000 and lose both times.
bool CParser::RebaseStamp(TTimeStamp& stamp) {
  const int64_t base = host.SharedTimeBase().value;
  stamp.pts -= base;
  if (stamp.dts != -1) {
    stamp.dts -= base;
    if (stamp.dts < 0) stamp.dts = -1;
  }
  if (stamp.pts < 0) {
    stamp.pts = -1;
    stamp.dts = -1;
    negativeStamp = true;
    return false;
  }
  negativeStamp = false;
  return true;
}

int64_t CParser::ReaderRemaining() const { return reader->GetRemaining(); }

int64_t CParser::ReaderPosition() const { return reader->GetBytePosition(); }

}  // namespace qelps
