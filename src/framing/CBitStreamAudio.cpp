#include "framing/CBitStreamAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "syntax/CAc3Info.h"
#include "syntax/CAdtsHeader.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CLpcmHeader.h"
#include "syntax/CMpegAudioHeader.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {

constexpr double kTicksPerSecond = 90000.0;
constexpr double kTicksPerMs = 90.0;
constexpr uint16_t kFirstUnitFromPointer = 0xFFFF;
constexpr int32_t kMoreData = 1;

// Sync patterns beyond the codecs' own (AudioCodecs.h). Every MPEG audio pattern includes the
// full 11-bit sync, so that bytes that are no header (FF 7x ...) are never taken for one.
constexpr uint32_t kMpegAudioPattern = kMpegAudioSyncPattern;  // MPEG-1 or MPEG-2
constexpr uint32_t kSamplingBits48 = 1u << CMpegAudioHeader::kSamplingShift;
constexpr uint32_t kSamplingBits32 = 2u << CMpegAudioHeader::kSamplingShift;
constexpr uint32_t kMpegLayer3Mask = 0xFFFEFC00;
constexpr uint32_t kMpegLayer3MaskAnyRate = 0xFFFE0C00;
constexpr int64_t kAdtsMinimumAfterSync = 6;  // a header needs 7 bytes
constexpr int64_t kAdtsHeaderNeeded = 14;
constexpr int64_t kDtsBitsToFsize = 32 + CDtsHeader::kBitsBeforeFsize;
constexpr int64_t kDtsHeaderBytesRead = 8;

// The sampling frequency bits of an MPEG audio header at a rate, for either version.
uint32_t MpegSamplingBits(uint32_t rate) {
  switch (rate) {
    case 48000:
    case 24000: return kSamplingBits48;
    case 32000:
    case 16000: return kSamplingBits32;
    default: return 0;
  }
}

}  // namespace

CBitStreamAudio::CBitStreamAudio(uint16_t tag) : CBitStreamFrameParser(true) {
  block_.formatTag = tag;
  firstUnitPending_ = kFirstUnitFromPointer;
  SetFrameParameters();
}

CBitStreamAudio::~CBitStreamAudio() = default;

int64_t CBitStreamAudio::Position() const {
  CBitStreamFind* r = Reader();
  return r ? r->GetBytePosition() : 0;
}

int64_t CBitStreamAudio::Remaining() const {
  CBitStreamFind* r = Reader();
  return r ? r->GetRemaining() : 0;
}

void CBitStreamAudio::ClearData() {
  heldOver_.reset();
  collect_.reset();
  current_.reset();
  firstUnitPending_ = kFirstUnitFromPointer;
  probedUpTo_ = 0;
  endScanStart_ = -1;
  CBitStreamFrameParser::ClearData();
}

void CBitStreamAudio::SetFrameParameters() {
  const uint32_t rate = block_.samplesPerSec;
  if (const TAudioCodec* codec = FindAudioCodec(block_.formatTag)) {
    samplesPerFrame_ = codec->samplesPerFrame;
    if (codec->syncBytes > 0) {
      syncPattern_ = codec->SyncPattern32();
      syncMask_ = codec->SyncMask32();
    }
  }
  // MPEG audio at a known rate matches only headers of that rate (and Layer III of its byte rate).
  switch (block_.formatTag) {
    case kTagMpegAudio:
      if (rate != 0) {
        syncPattern_ = kMpegAudioPattern | MpegSamplingBits(rate);
        syncMask_ = kMpegAudioPattern | CMpegAudioHeader::kSamplingMask;
      }
      break;
    case kTagMpegLayer3: {
      uint32_t version = CMpegAudioHeader::kVersion1, sampling = 0;
      if (!CMpegAudioHeader::VersionOfRate(rate, version, sampling)) {
        version = CMpegAudioHeader::kVersion1;
        sampling = 0;
      }
      // The lower sampling frequencies (MPEG-2 and 2.5) carry half as many samples a frame.
      if (version != CMpegAudioHeader::kVersion1) samplesPerFrame_ /= 2;
      const uint32_t index = CMpegAudioHeader::BitrateIndexForByteRate(
          version, CMpegAudioHeader::kLayerFieldIII, block_.avgBytesPerSec);
      syncPattern_ = CMpegAudioHeader::kSyncMask | (version << CMpegAudioHeader::kVersionShift) |
                     CMpegAudioHeader::kLayerIIIBits | (sampling << CMpegAudioHeader::kSamplingShift) |
                     (index << CMpegAudioHeader::kBitrateShift);
      // A byte rate outside the table names no index: frames are then matched at any rate.
      syncMask_ = index != 0 ? kMpegLayer3Mask : kMpegLayer3MaskAnyRate;
      break;
    }
    default: break;
  }
  frameDuration_ = 0;
  frameBytes_ = 0;
  if (rate != 0) {
    frameBytes_ = int32_t(uint32_t(uint64_t(block_.avgBytesPerSec) * uint32_t(samplesPerFrame_) / rate));
    frameDuration_ = samplesPerFrame_ * kTicksPerSecond / rate;
  }
}

void CBitStreamAudio::ApplyLpcmParameters(const TLpcmParameters& p) {
  // Only depths the LPCM header can name are framed; a reserved code leaves the stream
  // unrecognised.
  if (!CLpcmHeader::IsSupportedDepth(p.bitsPerSample) || p.channels <= 0 || p.samplesPerSec <= 0) return;
  block_.channels = uint16_t(p.channels);
  block_.samplesPerSec = uint32_t(p.samplesPerSec);
  block_.avgBytesPerSec = uint32_t(p.avgBytesPerSec);
  block_.blockAlign = uint16_t(p.blockAlign);
  block_.bitsPerSample = uint16_t(p.bitsPerSample);
  SetFrameParameters();
}

bool CBitStreamAudio::MatchesPattern(uint32_t word) const {
  if ((word & syncMask_) != syncPattern_) return false;
  // Matching at any bit rate still needs a usable header.
  if (block_.formatTag == kTagMpegLayer3 && syncMask_ == kMpegLayer3MaskAnyRate) {
    return CMpegAudioHeader::IsValid(word);
  }
  return true;
}

int32_t CBitStreamAudio::ScanForPattern() {
  CBitStreamFind* r = Reader();
  // A 16-bit sync word is found with only its two bytes present.
  const bool halfWord = AudioCodec(block_.formatTag).syncBytes == int(sizeof(uint16_t));
  for (;;) {
    uint32_t word = 0;
    int32_t code = 0;
    if (halfWord) {
      uint16_t half = 0;
      code = r->PeekUInt16(half);
      word = uint32_t(half) << 16;
    } else {
      code = r->PeekUInt32(word);
    }
    if (code != 0) return code;
    if (MatchesPattern(word)) return 0;
    const int32_t moved = r->SkipBytes(1);
    if (moved != 0) return moved;
  }
}

void CBitStreamAudio::BeginFrame() { current_->start = Position(); }

void CBitStreamAudio::ForgetSpans(TAudioFrameRecord& record) noexcept {
  record.spans.clear();
  record.spanBytes = 0;
  record.size = 0;
}

int32_t CBitStreamAudio::NoFrameStart(int32_t code) {
  SkipTo(Position());
  return code;
}

int32_t CBitStreamAudio::CompleteAtNextSync(int64_t from, int32_t (CBitStreamAudio::*scan)()) {
  CBitStreamFind* r = Reader();
  const int64_t start = current_->start;
  if (endScanStart_ == start) from = std::max(from, endScanFrom_);
  if (from > r->GetSize()) return Complete(kMoreData);
  r->SetPosition(0, from);
  const int32_t code = (this->*scan)();
  if (code == 0) {
    endScanStart_ = -1;
    return Complete(0);
  }
  endScanStart_ = start;
  endScanFrom_ = Position();
  if (endScanFrom_ - start > kMaxFrameBytes) {
    // No end this far: the start was no frame. The search for a frame start goes on where
    // the scan stopped, and the bytes before it are let go.
    endScanStart_ = -1;
    framePending_ = 0;
    Recycle(std::move(current_));
    return NoFrameStart(code);
  }
  return Complete(code);
}

int32_t CBitStreamAudio::Complete(int32_t code) {
  CBitStreamFind* r = Reader();
  if (code != 0) {
    if (Position() != current_->start) r->SetPosition(0, current_->start);
    framePending_ = 1;
    return code;
  }
  const int64_t end = Position();
  CPESPacket* packet = PacketHolding(current_->start);
  if (packet && packet->headerInfo && packet->headerInfo->hasPts) {
    runningTime_ = double(packet->headerInfo->pts);
    // Taken once: a later frame beginning in the same packet advances by a frame instead.
    packet->headerInfo->hasPts = 0;
  } else {
    runningTime_ += frameDuration_;
  }
  current_->time = int64_t(runningTime_);
  current_->hasPts = 1;
  current_->pts = current_->time;
  current_->size = int32_t(end - current_->start);
  const int64_t start = current_->start;
  int32_t captured = 1;
  try {
    captured = CaptureFrameSpans(*current_, start, end - start);
  } catch (const std::bad_alloc&) {
  }
  if (captured != 0) {
    // The bytes could not be referenced; try again later from the same start.
    ForgetSpans(*current_);
    r->SetPosition(0, start);
    framePending_ = 1;
    return captured;
  }
  frame_ = std::move(current_);
  // Several frames begin in one packet: the queue and the storage are trimmed once a whole
  // packet lies before the frame (the blocks of that packet go with it), which is never so
  // while the frame begins in the oldest packet.
  CPESPacket* oldest = OldestPacket();
  if (!oldest || (packet != oldest && start - Discarded() >= PayloadSize(*oldest))) SkipTo(start);
  framePending_ = 0;
  return 0;
}

CPESPacket* CBitStreamAudio::PacketHolding(int64_t position) {
  if (heldPacket_ && position >= heldFrom_ && position < heldTo_) return heldPacket_;
  int64_t offset = 0;
  heldPacket_ = FindPacketAt(position, &offset);
  if (heldPacket_) {
    heldFrom_ = position - offset;
    heldTo_ = heldFrom_ + PayloadSize(*heldPacket_);
  }
  return heldPacket_;
}

int32_t CBitStreamAudio::Reset() {
  heldPacket_ = nullptr;
  return CBitStreamFrameParser::Reset();
}

void CBitStreamAudio::DropPacket() {
  heldPacket_ = nullptr;
  CBitStreamFrameParser::DropPacket();
}

int32_t CBitStreamAudio::SkipTo(int64_t position) {
  const int32_t r = CBitStreamFrameParser::SkipTo(position);
  // The queue lost its oldest packets: those whose payload began before the oldest left.
  if (heldPacket_ && heldFrom_ < Discarded()) heldPacket_ = nullptr;
  return r;
}

int32_t CBitStreamAudio::SearchAc3() {
  CBitStreamFind* r = Reader();
  int32_t code = ScanForPattern();
  if (code != 0) return NoFrameStart(code);
  BeginFrame();
  const int64_t start = current_->start;
  // The frame's own length first; the length from the byte rate next.
  const int64_t lengths[2] = {Ac3OwnLength(), frameBytes_};
  for (int i = 0; i < 2; ++i) {
    const int64_t length = lengths[i];
    if (length < int64_t(sizeof(uint16_t)) || (i > 0 && length == lengths[0])) continue;
    if (Position() != start) r->SetPosition(0, start);
    code = r->SkipBytes(length);
    uint16_t next = 0;
    if (code == 0) code = r->PeekUInt16(next);
    if (code != 0) return Complete(code);
    if (next == CAc3Info::kSyncWord) return Complete(0);
  }
  return CompleteAtNextSync(start + 2, &CBitStreamAudio::ScanForPattern);
}

int64_t CBitStreamAudio::Ac3OwnLength() {
  CBitStreamFind* r = Reader();
  uint8_t head[CAc3Info::kHeaderBytes] = {};
  size_t got = 0;
  uint64_t word = 0;
  const bool whole = r->PeekUInt64(word) == 0;
  if (whole) {
    got = sizeof head;
  } else {
    const int64_t at = Position();
    int32_t n = 0;
    r->ReadBytes(head, int32_t(sizeof head), n);
    r->SetPosition(0, at);
    got = size_t(n);
  }
  if (got < CAc3Info::kCheckBytes) return 0;
  const auto byteAt = [&](size_t i) {
    return whole ? uint8_t(word >> (8 * (sizeof head - 1 - i))) : head[i];
  };
  // The scan stopped on the sync word, so the length and the header's validity follow from
  // the rate and size codes and the stream id alone; they mostly repeat from frame to frame.
  const uint32_t key = kAc3KeyKnown | uint32_t(byteAt(CAc3Info::kFscodOffset)) << 8 | byteAt(CAc3Info::kBsidOffset);
  if (key != ac3Key_) {
    if (whole) {
      for (size_t i = 0; i < sizeof head; ++i) head[i] = byteAt(i);
    }
    TAc3Header h;
    ac3Length_ = CAc3Info::Read(head, got, h) ? CAc3Info::FrameBytes(h) : 0;
    ac3Key_ = key;
  }
  return ac3Length_;
}

int32_t CBitStreamAudio::SearchDts() {
  CBitStreamFind* r = Reader();
  int32_t code = ScanForPattern();
  if (code != 0) return NoFrameStart(code);
  BeginFrame();
  const int64_t start = current_->start;
  uint32_t fsize = 0;
  code = r->SkipBits(kDtsBitsToFsize);
  if (code == 0) code = r->ReadBits(CDtsHeader::kFsizeBits, fsize);
  if (code == 0) code = r->SkipBits(CDtsHeader::kBitsAfterFsize);
  if (code != 0) return Complete(code);
  if (fsize >= CDtsHeader::kMinFsize) {
    code = r->SkipBytes(int64_t(fsize) + 1 - kDtsHeaderBytesRead);
    uint32_t next = 0;
    if (code == 0) code = r->PeekUInt32(next);
    if (code != 0) return Complete(code);
    if (next == CDtsHeader::kSyncWord) return Complete(0);
  }
  return CompleteAtNextSync(start + 4, &CBitStreamAudio::ScanForPattern);
}

int32_t CBitStreamAudio::SearchMpeg() {
  CBitStreamFind* r = Reader();
  int32_t code = ScanForPattern();
  if (code != 0) return NoFrameStart(code);
  BeginFrame();
  const int64_t start = current_->start;
  uint32_t word = 0;
  r->PeekUInt32(word);
  // The header's own length first; for Layers I and II also the length from the byte rate
  // and that plus a padding byte. Headers mostly repeat: the length of the last one is kept.
  if (word != mpegHeader_ || !mpegLengthKnown_) {
    mpegHeader_ = word;
    mpegLength_ = CMpegAudioHeader(word).FrameBytes();
    mpegLengthKnown_ = true;
  }
  int64_t lengths[3] = {mpegLength_, 0, 0};
  if (block_.formatTag == kTagMpegAudio && frameBytes_ > 0) {
    lengths[1] = frameBytes_;
    lengths[2] = int64_t(frameBytes_) + 1;
  }
  for (int i = 0; i < 3; ++i) {
    const int64_t length = lengths[i];
    if (length < 4 || (i > 0 && length == lengths[0])) continue;
    if (Position() != start) r->SetPosition(0, start);
    code = r->SkipBytes(length);
    uint32_t next = 0;
    if (code == 0) code = r->PeekUInt32(next);
    if (code != 0) return Complete(code);
    if (MatchesPattern(next)) return Complete(0);
  }
  return CompleteAtNextSync(start + 4, &CBitStreamAudio::ScanForPattern);
}

int32_t CBitStreamAudio::SearchAdts() {
  CBitStreamFind* r = Reader();
  int32_t code = ScanForPattern();
  if (code != 0) return NoFrameStart(code);
  BeginFrame();
  if (Remaining() <= kAdtsMinimumAfterSync) return Complete(kMoreData);
  const int32_t length = ReadAdtsHeader();
  code = r->SkipBytes(std::max<int64_t>(length, int64_t(CAdtsHeader::kBytes)));
  if (code != 0) return Complete(code);
  return CompleteAtNextSync(r->GetBytePosition(), &CBitStreamAudio::ScanForPattern);
}

int32_t CBitStreamAudio::CutLpcm() {
  BeginFrame();
  if (frameBytes_ <= 0) return Complete(kMoreData);
  return Complete(Reader()->SkipBytes(frameBytes_));
}

int32_t CBitStreamAudio::ReadAdtsHeader() {
  CBitStreamFind* r = Reader();
  const int64_t at = Position();
  uint8_t bytes[CAdtsHeader::kBytes] = {};
  int32_t got = 0;
  r->ReadBytes(bytes, int32_t(sizeof bytes), got);
  r->SetPosition(0, at);
  TAdtsHeader h;
  if (size_t(got) < sizeof bytes || !CAdtsHeader::Read(bytes, sizeof bytes, h)) {
    // No usable header: the frame runs to the next sync word.
    return 0;
  }
  if (block_.samplesPerSec == 0) {
    const uint32_t rate = uint32_t(CAdtsHeader::SampleRate(h.samplingIndex));
    const uint32_t channels = uint32_t(CAdtsHeader::Channels(h.channelConfig));
    block_.bitsPerSample = 16;
    block_.blockAlign = 1;
    block_.samplesPerSec = rate;
    block_.channels = uint16_t(channels);
    block_.avgBytesPerSec = uint32_t(std::trunc(double(rate) * channels * 250 / 1000.0));
    channelMask_ = CAdtsHeader::ChannelMask(h.channelConfig);
    extra_.assign(CAdtsHeader::kExtraBytes, 0);
    for (int i = 0; i < 4; ++i) extra_[size_t(i)] = uint8_t(channelMask_ >> (8 * i));
    extra_[6] = uint8_t(h.profile);
    std::memcpy(extra_.data() + CAdtsHeader::kExtraPrefixBytes, bytes, CAdtsHeader::kBytes);
    block_.extraSize = uint16_t(extra_.size());
  }
  return int32_t(h.frameLength);
}

int32_t CBitStreamAudio::FindFrame() {
  if (!Reader()) return kMoreData;
  if (block_.samplesPerSec == 0) {
    const int32_t built = BuildFormat();
    if (block_.samplesPerSec == 0) return built != 0 ? built : kMoreData;
  }
  if (heldOver_) {
    Recycle(std::move(frame_));
    Recycle(std::move(current_));
    frame_ = std::move(heldOver_);
    return 0;
  }
  // A search in progress starts again at its recorded start, where the reader waits, in its
  // own record. Otherwise the record of the frame handed out last serves the next search:
  // only its spans hold anything, and every other field is set when the frame completes.
  if (frame_) {
    if (current_) {
      Recycle(std::move(frame_));
    } else {
      current_.reset(static_cast<TAudioFrameRecord*>(frame_.release()));
      ForgetSpans(*current_);
    }
  }
  if (!current_) current_ = NewRecord<TAudioFrameRecord>();
  switch (block_.formatTag) {
    case kTagDts: return SearchDts();
    case kTagAc3: return SearchAc3();
    case kTagLpcm: return CutLpcm();
    case kTagAdts: return SearchAdts();
    default: return SearchMpeg();
  }
}

int32_t CBitStreamAudio::FinishFrame() {
  if (framePending_ != 1 || !current_) return kMoreData;
  CBitStreamFind* r = Reader();
  const int64_t start = current_->start;
  const int64_t rest = Remaining();
  // The frame's own length, where its header tells it, closes it as well.
  int64_t ownLength = -1;
  uint8_t head[CDtsHeader::kHeaderBytes] = {};
  int32_t got = 0;
  r->ReadBytes(head, int32_t(sizeof head), got);
  r->SetPosition(0, start);
  const TAudioCodec& codec = AudioCodec(block_.formatTag);
  if (codec.frameLength) ownLength = codec.frameLength(head, size_t(got));
  if (rest != frameBytes_ && rest != int64_t(frameBytes_) + 1 && rest != ownLength) return kMoreData;
  if (rest <= 0) return kMoreData;
  r->SeekToEnd();
  return Complete(0);
}

HRESULT CBitStreamAudio::MakeSample(const TAudioFrameRecord& record, double durationTicks,
                                    RefPtr<IUnknown>& out) {
  RefPtr<ICompressedAudioSample> sample;
  if (Failed(QelCreateInstance(CLSID_CompressedAudioSample, sample.Out())) || !sample) {
    return QEL_E_SAMPLE_CREATE;
  }
  sample->put_Time(double(record.time) / kTicksPerMs);
  sample->put_Duration(durationTicks / kTicksPerMs);
  const size_t head = TAudioFormatBlock::kSize + extra_.size();
  const int64_t total = int64_t(head) + record.size;
  HRESULT hr = sample->Allocate(int32_t(total));
  if (Failed(hr)) return hr;
  uint8_t* buffer = nullptr;
  sample->get_Buffer(&buffer);
  if (!buffer) return E_FAIL;
  TAudioFormatBlock block = block_;
  block.extraSize = uint16_t(extra_.size());
  block.Write(buffer);
  if (!extra_.empty()) std::memcpy(buffer + TAudioFormatBlock::kSize, extra_.data(), extra_.size());
  if (record.size > 0 && !CopySpanBytes(record, buffer + head)) return E_FAIL;
  sample->put_DataSize(int32_t(total));
  ApplyDiscontinuity(sample.Get());
  out = QueryAs<IUnknown>(sample.Get());
  return S_OK;
}

HRESULT CBitStreamAudio::TakeSample(IUnknown** out) {
  if (!frame_) return S_OK;
  const auto& record = static_cast<const TAudioFrameRecord&>(*frame_);
  RefPtr<IUnknown> sample;
  const HRESULT hr = MakeSample(record, frameDuration_, sample);
  if (Failed(hr)) return hr;
  sample_ = std::move(sample);
  return CBitStreamFrameParser::TakeSample(out);
}

bool CBitStreamAudio::GatherSpans(TAudioFrameRecord& frame, TAudioFrameRecord& into) noexcept {
  try {
    into.spans.reserve(into.spans.size() + frame.spans.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (TFrameSpan& span : frame.spans) {
    // Frames follow each other in the stream: a frame that goes on in the block where the one
    // before ended extends its span.
    if (!into.spans.empty()) {
      TFrameSpan& last = into.spans.back();
      if (last.block.Get() == span.block.Get() && int64_t(last.offset) + last.size == span.offset) {
        last.size += span.size;
        continue;
      }
    }
    into.spans.push_back(std::move(span));
  }
  into.spanBytes += frame.spanBytes;
  frame.spans.clear();
  frame.spanBytes = 0;
  return true;
}

HRESULT CBitStreamAudio::ReceiveAudio(IUnknown** out, double durationMs, bool endOfInput) {
  if (out) *out = nullptr;
  int32_t r = 0;
  for (;;) {
    if (collect_ && double(collect_->elapsed) / kTicksPerMs >= durationMs) break;
    r = FindFrame();
    if (r != 0 && endOfInput) r = FinishFrame();
    if (r != 0) break;
    auto* frame = static_cast<TAudioFrameRecord*>(frame_.get());
    if (!collect_) {
      collect_ = NewRecord<TAudioFrameRecord>();
      collect_->time = frame->time;
    }
    // A frame already at or beyond the duration (after a jump of the stamps) opens the next
    // sample instead; the sample keeps the duration of the frames it holds. A sample holds
    // at least one frame, whatever the duration asked for.
    const int64_t offset = frame->time - collect_->time;
    if (collect_->size > 0 && double(offset) >= durationMs * kTicksPerMs) break;
    collect_->elapsed = offset;
    if (!GatherSpans(*frame, *collect_)) return E_OUTOFMEMORY;
    collect_->size += frame->size;
    collect_->elapsed = int64_t(double(collect_->elapsed) + frameDuration_);
    Recycle(std::move(frame_));
  }
  heldOver_.reset(static_cast<TAudioFrameRecord*>(frame_.release()));
  if ((r != 0 && !endOfInput) || !collect_) return S_OK;
  RefPtr<IUnknown> sample;
  const HRESULT hr = MakeSample(*collect_, double(collect_->elapsed), sample);
  if (Failed(hr)) return hr;
  Recycle(std::move(collect_));
  sample_ = std::move(sample);
  return CBitStreamFrameParser::TakeSample(out);
}

int32_t CBitStreamAudio::ProbeFormat() {
  CStreamStorage* storage = Storage();
  if (!storage) return 0;
  RefPtr<IAudioProbe> probe;
  if (Failed(QelCreateInstance(CLSID_AudioProbe, probe.Out())) || !probe) return QEL_E_SAMPLE_CREATE;
  probe->Initialize(kProbeInitValue);
  const int64_t end = storage->GetSize();
  int64_t offset = std::max(probedUpTo_, storage->GetStart());
  const size_t head = TAudioFormatBlock::kSize + extra_.size();
  while (block_.samplesPerSec == 0 && offset < end) {
    const int64_t n = std::min<int64_t>(kProbeChunk, end - offset);
    RefPtr<ICompressedAudioSample> in;
    if (Failed(QelCreateInstance(CLSID_CompressedAudioSample, in.Out())) || !in) return QEL_E_SAMPLE_CREATE;
    if (Failed(in->Allocate(int32_t(head + n)))) return QEL_E_SAMPLE_CREATE;
    uint8_t* buffer = nullptr;
    in->get_Buffer(&buffer);
    TAudioFormatBlock block = block_;
    block.extraSize = uint16_t(extra_.size());
    block.Write(buffer);
    if (!extra_.empty()) std::memcpy(buffer + TAudioFormatBlock::kSize, extra_.data(), extra_.size());
    if (storage->ReadBytes(buffer + head, offset, n) != 0) break;
    RefPtr<ISampleData> result;
    int32_t size = 0;
    RefPtr<IAudioProbeResult> found;
    if (probe->Examine(in.Get(), result.Out()) == S_OK && result &&
        Succeeded(result->get_DataSize(&size)) && size >= int32_t(TAudioFormatBlock::kSize) + 1 &&
        Succeeded(probe->get_Format(found.Out())) && found) {
      int32_t v = 0;
      found->get_BitRate(&v);
      block_.avgBytesPerSec = uint32_t(v / 8);
      found->get_BlockAlign(&v);
      block_.blockAlign = uint16_t(v);
      found->get_Channels(&v);
      block_.channels = uint16_t(v);
      found->get_ChannelMask(&v);
      channelMask_ = uint32_t(v);
      found->get_FormatTag(&v);
      block_.formatTag = uint16_t(v);
      found->get_SamplesPerSec(&v);
      block_.samplesPerSec = uint32_t(v);
      found->get_BitsPerSample(&v);
      block_.bitsPerSample = uint16_t(v);
      block_.extraSize = 0;
      extra_.clear();
      SetFrameParameters();
      break;
    }
    // A whole chunk that was not recognised never will be; an incomplete one is tried again
    // when more bytes have arrived.
    if (n == kProbeChunk) probedUpTo_ = offset + n;
    offset += n;
  }
  return 0;
}

void CBitStreamAudio::ReleaseProbed() {
  // The last chunk turned down stays: a frame cut by its end is still found once the probe
  // has recognised the stream in the chunks after it.
  const int64_t keepFrom = probedUpTo_ - kProbeChunk;
  if (keepFrom <= Position()) return;
  Reader()->SetPosition(0, keepFrom);
  SkipTo(keepFrom);
}

int32_t CBitStreamAudio::BuildFormat() {
  CBitStreamFind* r = Reader();
  if (!r) return 0;
  if (block_.formatTag == kTagAdts && block_.samplesPerSec == 0) {
    if (ScanForPattern() == 0 && Remaining() > kAdtsHeaderNeeded) {
      ReadAdtsHeader();
      SetFrameParameters();
    }
  }
  if (block_.samplesPerSec == 0) {
    const int64_t p = Position();
    const int32_t probed = ProbeFormat();
    r->SetPosition(0, p);
    if (probed != 0) return probed;
    if (block_.samplesPerSec == 0) ReleaseProbed();
  }
  if (block_.samplesPerSec == 0) return 0;

  RefPtr<IAudioFormatInfo> info;
  if (Failed(QelCreateInstance(CLSID_AudioFormatInfo, info.Out())) || !info) return QEL_E_SAMPLE_CREATE;
  info->put_FormatTag(block_.formatTag);
  info->put_Channels(block_.channels);
  info->put_SamplesPerSec(int32_t(block_.samplesPerSec));
  info->put_BitRate(int32_t(block_.avgBytesPerSec * 8));
  info->put_BlockAlign(block_.blockAlign);
  info->put_BitsPerSample(block_.bitsPerSample);
  info->put_ChannelMask(int32_t(channelMask_));
  RefPtr<IMediaFormat> format = QueryAs<IMediaFormat>(info.Get());
  if (format) format_ = format;
  return 0;
}

}  // namespace qelps
