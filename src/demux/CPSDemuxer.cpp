/*
 * Splits program stream input into packets per elementary stream and cuts frames from them on
 * request. Input is stored and parsed in slices; each complete pack fills a record, whose packets
 * Dispatch moves to the framers, creating streams as they appear. The receive calls then pull
 * frames or audio from those framers. The end-of-input flag links both sides: once it is set,
 * further input is ignored until Restart or Clear, and framers may finish a last frame.
 */
#include "demux/CPSDemuxer.h"

#include <algorithm>
#include <vector>

#include "bitstream/CBitStreamFind.h"
#include "demux/CParsePS.h"
#include "demux/DemuxStreamKind.h"
#include "framing/IDemuxAudioFramer.h"
#include "demux/LpcmParameters.h"
#include "demux/VideoSyntaxProbe.h"
#include "syntax/ProgramStreamMap.h"
#include "syntax/StreamIds.h"
#include "framing/CBitStreamVideoPullDown.h"
#include "qelps/Demuxer.h"
#include "qelps/Samples.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {

constexpr uint8_t kProgramEnd[] = {kStartCodePrefix[0], kStartCodePrefix[1], kStartCodePrefix[2],
                                   kProgramEndCode};
constexpr uint16_t kFirstVideoStream = MakeStreamId(kVideoStreamIds.First());

// Storage results that mean memory ran out.
void ThrowOnOutOfMemory(int32_t result) {
  if (result == CStreamStorage::kOutOfMemory) throw std::bad_alloc();
}

}  // namespace

// Members are initialised in the order of their declaration, so storage_ exists before the parser
// is built on it. The pool is attached before any input can be stored.
CPSDemuxer::CPSDemuxer()
    : storage_(CStreamStorage::Create()), parser_(CParsePS::Create(storage_.Get())),
      storageBlocks_(MakeRef<CStreamBlockPool>(CStreamBlockPool::kDefaultMaxSpare, kInputBlockSize, kMaxSpareInputBlocks)) {
  storage_->SetBlockPool(storageBlocks_.Get());
}

// Members are destroyed in reverse order, which would leave the streams for last; clearing by hand
// drops the framers and packets before the input storage.
CPSDemuxer::~CPSDemuxer() {
  streams_.Clear();
  record_.Clear();
  storage_->Clear();
}

// Forgets the streams and the stream map's types, but keeps the search state and frame-order
// correction, which video streams created later take over, and the last SCR.
void CPSDemuxer::Restart() {
  streams_.Clear();
  videoStreamTypes_.fill(0);
  record_.Clear();
  storage_->Clear();  // rewinds the parser to position 0
  endOfInput_ = false;
  parser_->SetEndOfInput(false);
  ReleaseSpares();
}

// Unlike Restart this keeps the stream table and the map's types, so ids already reported stay
// known and are not counted as new again.
void CPSDemuxer::Clear() {
  for (int32_t i = 0; i < streams_.Count(); ++i) streams_.At(i)->framer->ClearData();
  record_.Clear();
  storage_->Clear();
  endOfInput_ = false;
  parser_->SetEndOfInput(false);
  ReleaseSpares();
}

void CPSDemuxer::ReleaseSpares() noexcept {
  storageBlocks_->ReleaseSpares();
  parser_->ReleaseSpares();
}

void CPSDemuxer::ClearStream(uint16_t id) {
  if (TStream* s = streams_.Find(id)) s->framer->ClearData();
}

HRESULT CPSDemuxer::SendData(IUnknown* data, int32_t* newStreams) {
  if (!data) {
    SendEnd(newStreams);
    return S_OK;
  }
  if (newStreams) *newStreams = 0;
  if (endOfInput_) return S_OK;
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
  // An object that offers no ISampleData is no failure: bytes stays null, nothing is added, and
  // the parser still runs once.
  if (RefPtr<ISampleData> sample = QueryAs<ISampleData>(data)) {
    HRESULT hr = sample->get_DataSize(&size);
    if (Failed(hr)) return hr;
    uint8_t* buffer = nullptr;
    hr = sample->get_Buffer(&buffer);
    if (Failed(hr)) return hr;
    bytes = buffer;
  }
  SendBytes(bytes, bytes && size > 0 ? static_cast<std::size_t>(size) : 0, newStreams);
  return S_OK;
}

void CPSDemuxer::SendBytes(const uint8_t* data, std::size_t size, int32_t* newStreams) {
  if (newStreams) *newStreams = 0;
  if (endOfInput_) return;
  int32_t count = 0;
  // A large sample is taken in slices, each parsed before the next is stored, so the input
  // storage holds few blocks at a time.
  do {
    // n never exceeds size, so the unsigned subtraction below cannot wrap. 150000 bytes go in as
    // 65536, 65536 and 18928; a size of 0 still gives one parse.
    const std::size_t n = std::min(size, kInputSlice);
    if (data && n > 0) AppendInput(data, n);
    ParseInput(count);
    if (data) data += n;
    size -= n;
  } while (size > 0);
  if (newStreams) *newStreams = count;
}

void CPSDemuxer::SendEnd(int32_t* newStreams) {
  if (newStreams) *newStreams = 0;
  if (endOfInput_) return;
  // The end code completes the last pack of the input.
  AppendInput(kProgramEnd, sizeof kProgramEnd);
  endOfInput_ = true;
  // The parser must know of the end before it runs: while more data may come it answers "wait" for
  // a pack cut short, and that pack would never be delivered.
  parser_->SetEndOfInput(true);
  int32_t count = 0;
  ParseInput(count);
  if (newStreams) *newStreams = count;
}

void CPSDemuxer::AppendInput(const uint8_t* data, std::size_t size) {
  // Blocks end on multiples of kInputBlockSize, so packs of aligned input (DVD sectors)
  // each lie in one block.
  ThrowOnOutOfMemory(storage_->AppendAligned(data, static_cast<int64_t>(size), kInputBlockSize));
}

void CPSDemuxer::ParseInput(int32_t& newStreams) {
  // A pack that has begun but is not complete leaves the parser at its start code, so the next
  // call reads it again with the added input.
  while (parser_->ParsePack(&record_, true) == 0) {
    scr_ = record_.scr;
    // Each packet goes to one stream: the framer takes it over instead of copying it.
    for (RefPtr<CPESPacket>& packet : record_.packets) Dispatch(std::move(packet), newStreams);
    record_.Clear();
  }
  record_.Clear();
  parser_->ReleaseConsumed();
}

CElementaryStreamCollection::TStream* CPSDemuxer::GetOrCreate(uint16_t id, bool* created, int32_t kind) {
  bool isNew = false;
  TStream* stream = streams_.GetOrCreate(id, &isNew, kind);
  // isNew implies a stream that is not null. A stream that existed already keeps its own settings.
  if (isNew && stream->video) {
    stream->video->SetSearchState(searchState_);
    stream->video->SetAutoCorrect(autoCorrect_);
  }
  if (created) *created = isNew;
  return stream;
}

void CPSDemuxer::NoteStreamMap(CPESPacket& packet) {
  if (!packet.HasBytes() || packet.Size() <= 0) return;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(packet.Size()));
  if (packet.ReadBytes(bytes.data(), 0, packet.Size()) != 0) return;
  ReadProgramStreamMap(bytes.data(), bytes.size(), [this](uint8_t type, uint8_t streamId) {
    // Indexed by the low four bits, so stream id 0xE3 sets entry 3. A stream the map does not name
    // keeps the type of an earlier map.
    if (kVideoStreamIds.Contains(streamId)) videoStreamTypes_[kVideoStreamIds.Number(streamId)] = type;
  });
}

int32_t CPSDemuxer::VideoKindOf(CPESPacket& packet, bool& settled) {
  settled = true;
  // The map takes precedence over the payload, which is looked at only when no known video type is
  // recorded for this id.
  switch (videoStreamTypes_[kVideoStreamIds.Number(packet.stream_id)]) {
    case kStreamTypeMpeg4Visual: return kStreamKindMpeg4Video;
    case kStreamTypeMpeg1Video:
    case kStreamTypeMpeg2Video: return kStreamKindVideo;
    default: break;
  }
  const int64_t offset = packet.GetPayloadOffset();
  const int64_t size = packet.GetPayloadSize();
  if (packet.HasBytes() && size > 0) {
    std::vector<uint8_t> payload(static_cast<std::size_t>(size));
    if (packet.ReadBytes(payload.data(), offset, size) == 0) {
      switch (ProbeVideoSyntax(payload.data(), payload.size())) {
        case EVideoSyntax::Mpeg4: return kStreamKindMpeg4Video;
        case EVideoSyntax::Mpeg12: return kStreamKindVideo;
        case EVideoSyntax::Unknown: break;
      }
    }
  }
  // Neither source decided. MPEG-1/2 is a provisional answer, and Dispatch asks again with the
  // stream's next packet.
  settled = false;
  return kStreamKindVideo;
}

// Takes over the packet's reference. `packet` refers into `held`, so it must not be used after the
// move into the framer at the end.
void CPSDemuxer::Dispatch(RefPtr<CPESPacket> held, int32_t& newStreams) {
  CPESPacket& packet = *held;
  if (packet.stream_id == CPESPacket::kProgramStreamMap) {
    NoteStreamMap(packet);
    return;
  }
  // The stream id is the high byte and the sub-stream id the low one: 0xBD with sub-stream 0x80
  // gives 0xBD80.
  const uint16_t id = static_cast<uint16_t>((packet.stream_id << 8) | packet.GetSubStreamId());
  bool created = false;
  TStream* stream = nullptr;
  if (StreamKindOf(id) == kStreamKindVideo) {
    // MPEG-1/2 and MPEG-4 video share the stream ids: the map or the payload tells them apart.
    stream = streams_.Find(id);
    if (!stream || !stream->kindSettled) {
      bool settled = false;
      const int32_t kind = VideoKindOf(packet, settled);
      if (!stream) {
        stream = GetOrCreate(id, &created, kind);
      } else if (settled && stream->framer->Kind() != kind) {
        // The new framer starts empty, so packets queued in the provisional one are dropped with
        // it, and the video settings have to be handed over again.
        streams_.Rekind(*stream, kind);
        if (stream->video) {
          stream->video->SetSearchState(searchState_);
          stream->video->SetAutoCorrect(autoCorrect_);
        }
      }
      // GetOrCreate marks every MPEG-1/2 video stream as unsettled, since it sees only the kind.
      // The verdict is recorded here, so that later packets of a settled stream skip VideoKindOf.
      if (stream) stream->kindSettled = settled;
    }
  } else {
    stream = GetOrCreate(id, &created);
  }
  if (!stream) return;
  // Counts only streams first seen through a packet; one created earlier by PutStreamEnabled or
  // the parameter calls is not reported as new.
  if (created) ++newStreams;

  CBitStreamFrameParser& framer = *stream->framer;
  // Done before the enabled check, so a disabled stream learns its parameters too, and before the
  // packet is moved away.
  if (framer.Kind() == kStreamKindLpcm && stream->audio && stream->audio->NeedsLpcmParameters()) {
    TLpcmParameters lpcm;
    if (ReadLpcmParameters(packet, lpcm)) stream->audio->ApplyLpcmParameters(lpcm);
  }
  if (!framer.IsEnabled()) return;
  framer.AddPacket(std::move(held));
  BoundBacklog(*stream);
}

void CPSDemuxer::BoundBacklog(TStream& stream) {
  CBitStreamFrameParser& framer = *stream.framer;
  if (CBitStreamFind* reader = framer.Reader()) {
    // Above the bound the reader jumps by the whole bound, not by the excess: with 0x2000000 + 100
    // bytes remaining, 100 are left. The frame being cut began in the dropped bytes, so its state
    // is given up first.
    if (reader->GetRemaining() <= kMaxBacklogBytes) return;
    framer.SetFramePending(0);
    if (stream.video) stream.video->AbandonPicture();
    reader->MoveBytes(kMaxBacklogBytes);
    framer.SkipTo(reader->GetBytePosition());
  } else if (framer.PacketCount() > kMaxBacklogPackets) {
    // One packet is enough, because this runs after each added packet: 1025 queued become 1024.
    framer.SetFramePending(0);
    framer.DropPacket();
  }
}

HRESULT CPSDemuxer::ReceiveData(uint16_t id, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TStream* stream = streams_.Find(id);
  if (!stream || !stream->framer->IsEnabled()) return S_OK;
  // Video whose syntax nothing has shown yet gives no frames: they might be MPEG-4 video cut
  // as MPEG-1/2.
  if (!stream->kindSettled) return S_OK;
  CBitStreamFrameParser& framer = *stream->framer;
  int32_t r = framer.FindFrame();
  // FindFrame answers 0 for a frame. Only after the end of input may FinishFrame close the last
  // one; earlier, its remaining data could still arrive. No frame is S_OK with a null out.
  if (r != 0 && endOfInput_) r = framer.FinishFrame();
  if (r != 0) return S_OK;
  return framer.TakeSample(out);
}

HRESULT CPSDemuxer::ReceiveAudio(uint16_t id, double durationMs, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TStream* stream = streams_.Find(id);
  if (!stream || !IsAudioKind(stream->framer->Kind()) || !stream->audio) return S_OK;
  return stream->audio->TakeAudio(durationMs, endOfInput_, out);
}

int32_t CPSDemuxer::StreamMediaTypeByID(uint16_t id) noexcept {
  TStream* stream = streams_.Find(id);
  return stream ? MediaTypeOfKind(stream->framer->Kind()) : kDemuxMediaTypeNone;
}

HRESULT CPSDemuxer::StreamSettingByID(uint16_t id, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  TStream* stream = streams_.Find(id);
  if (!stream) return S_OK;
  return stream->framer->GetSetting(out);
}

bool CPSDemuxer::GetStreamEnabled(uint16_t id, bool& enabled) noexcept {
  TStream* stream = streams_.Find(id);
  if (!stream) return false;
  enabled = stream->framer->IsEnabled();
  return true;
}

void CPSDemuxer::PutStreamEnabled(uint16_t id, bool enabled) {
  // Creates the stream if need be, so that it can be switched off before its first packet arrives.
  // An id of no known kind is ignored.
  TStream* stream = GetOrCreate(id, nullptr);
  if (!stream) return;
  stream->framer->SetEnabled(enabled);
  if (!enabled) stream->framer->ClearData();
}

int32_t CPSDemuxer::GetSearchState() noexcept {
  // Answers the value held so far and takes up the framer's present one for the next call: with 0
  // held and 2 in the framer, this call gives 0 and the next gives 2.
  const int32_t answer = searchState_;
  if (TStream* video = streams_.Find(kFirstVideoStream); video && video->video)
    searchState_ = video->video->SearchState();
  return answer;
}

void CPSDemuxer::PutSearchState(int32_t state) noexcept {
  // Of the existing streams only the first video stream is told; video streams created later
  // receive the held value.
  searchState_ = state;
  if (TStream* video = streams_.Find(kFirstVideoStream); video && video->video) video->video->SetSearchState(state);
}

void CPSDemuxer::PutAutoCorrect(int16_t value) noexcept {
  autoCorrect_ = value;
  if (TStream* video = streams_.Find(kFirstVideoStream); video && video->video) video->video->SetAutoCorrect(value);
}

bool CPSDemuxer::GetStreamParams(uint16_t id, uint32_t& params) {
  // Asking creates an absent stream of a known kind, so its parameters can be read or set before
  // any packet arrives.
  TStream* stream = GetOrCreate(id, nullptr);
  if (!stream || !stream->pullDown) return false;
  params = stream->pullDown->Params();
  return true;
}

void CPSDemuxer::SetStreamParams(uint16_t id, uint32_t params) {
  TStream* stream = GetOrCreate(id, nullptr);
  if (stream && stream->pullDown) stream->pullDown->SetParams(params);
}

TDemuxBacklog CPSDemuxer::Backlog() const {
  TDemuxBacklog b;
  // Covers the input storage alone; liveInputBytes also covers bytes that queued packets and
  // frames still reference.
  b.inputHeldBytes = storage_->GetSize() - storage_->GetStart();
  b.liveInputBytes = storageBlocks_->LiveCopyBytes();
  for (int32_t i = 0; i < streams_.Count(); ++i) {
    const TStream* s = streams_.At(i);
    TDemuxBacklog::TStream entry;
    entry.id = s->id;
    entry.withReader = s->framer->Reader() != nullptr;
    entry.queuedPackets = s->framer->PacketCount();
    if (CStreamStorage* st = s->framer->Storage()) entry.heldBytes = st->GetSize() - st->GetStart();
    b.streams.push_back(entry);
  }
  return b;
}

}  // namespace qelps
