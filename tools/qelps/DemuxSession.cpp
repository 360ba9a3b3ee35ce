/*
 * Drives one of the library's demultiplexers and hands its output to callbacks as frames and
 * navigation packets. The constructor looks at the head of the input to choose the demultiplexer;
 * Run feeds that head first and then the rest, read ahead from a seekable file or as it arrives
 * from a pipe. SendPiece sends each piece and drains the wanted streams before the next one goes
 * in. streams_ and counts_ grow together, so a position in one is valid in the other. A session
 * without an input of its own is driven by Feed calls followed by End.
 */
#include "DemuxSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FileIO.h"
#include "Progress.h"
#include "ReadAhead.h"
#include "StreamType.h"
#include "qelps/Factory.h"

namespace qelps::tool {

bool IsMpeg4Video(IUnknown* sample) {
  int32_t fourcc = 0;
  auto video = ComPtr<ICompressedVideoSample>::Query(sample);
  return video && Succeeded(video->get_FourCC(&fourcc)) && fourcc == kFourCC_MP4V;
}

namespace {
constexpr size_t kFeedBytes = 256 * 1024;
constexpr size_t kHeadBytes = 4096;
// Read ahead of a file: a few pieces (about a mebibyte the demultiplexer has not taken yet), so
// the reading thread is always ahead but adds little to what is resident. Pieces of the size
// files were always fed in, so the frames of a file are listed in the order they always were.
constexpr size_t kAheadPieceBytes = kFeedBytes;
constexpr size_t kAheadBytes = 4 * kAheadPieceBytes;
// An elementary stream carries no stream ID, so its frames are reported under 0.
constexpr uint16_t kElementaryStreamId = 0;
}  // namespace

// The buffer belongs to the returned sample, so keep the reference while filling it. The size is
// passed on as a signed 32-bit number and must fit one.
ComPtr<ISampleData> NewSample(const std::string& file, size_t size, uint8_t** buffer) {
  ComPtr<ISampleData> s;
  Check(QelCreateInstance(CLSID_SampleData, s.Out()), file, "creating a media sample");
  Check(s->Allocate(static_cast<int32_t>(size)), file, "allocating a media sample");
  Check(s->get_Buffer(buffer), file, "reading a media sample's buffer");
  return s;
}

ComPtr<ISampleData> MakeSample(const std::string& file, const uint8_t* prefix, size_t prefixSize, const uint8_t* data,
                               size_t size, double timeMs) {
  uint8_t* buf = nullptr;
  ComPtr<ISampleData> s = NewSample(file, prefixSize + size, &buf);
  // The size tests matter because memcpy must not be given a null pointer even for 0 bytes, and
  // Feed passes a null prefix.
  if (prefixSize) std::memcpy(buf, prefix, prefixSize);
  if (size) std::memcpy(buf + prefixSize, data, size);
  // A negative time means none is set; 0 is a real time.
  if (timeMs >= 0) s->put_Time(timeMs);
  return s;
}

DemuxSession::DemuxSession(const std::string& path) : DemuxSession(std::make_unique<InputFile>(path)) {}

// path_ and name_ are read from the input before it is moved away, which holds only as long as
// both are declared ahead of input_ in the class.
DemuxSession::DemuxSession(std::unique_ptr<InputFile> input)
    : path_(input->Path()), name_(input->Name()), input_(std::move(input)) {
  fileSize_ = input_->Size();
  // Only a seekable file can be judged by its size; an empty pipe shows itself at the first read
  // below.
  if (input_->Seekable() && fileSize_ == 0) Fail(name_, "file is empty");
  head_.resize(kHeadBytes);
  // Shrinks the buffer to what was read, so a 100-byte file leaves a head of 100 bytes.
  head_.resize(input_->Read(head_.data(), head_.size()));
  if (head_.empty()) Fail(name_, "the pipe gave no bytes");
  StreamType type = SniffContent(head_.data(), head_.size());
  if (type == StreamType::kMpeg12Video) {
    elementary_ = true;
    Check(QelCreateInstance(CLSID_QELm2vDemuxer, m2v_.Out()), name_, "creating the video demultiplexer");
    // ps_ stays unset for an elementary stream, so code that calls ps_ directly has to rule out
    // elementary_ first.
    demuxer_ = m2v_.Get();
  } else if (type == StreamType::kProgramStream || type == StreamType::kUnknown) {
    // Unknown content may still hold packs further on; the demultiplexer resynchronises.
    Check(QelCreateInstance(CLSID_QELPSDemuxer, ps_.Out()), name_, "creating the demultiplexer");
    demuxer_ = ps_.Get();
  } else {
    Fail(name_, std::string("is an elementary stream (") + TypeName(type) +
                    "), not a program stream; only MPEG-1/2 video elementary streams can be read directly");
  }
}

// There is no input_ here, so Run cannot be used, and with countPacks_ off SendPiece does not feed
// packs_.
DemuxSession::DemuxSession(const std::string& name, FedByCaller) : path_(name), name_(name), countPacks_(false) {
  Check(QelCreateInstance(CLSID_QELPSDemuxer, ps_.Out()), name_, "creating the demultiplexer");
  demuxer_ = ps_.Get();
}

ComPtr<IUnknown> DemuxSession::Setting(uint16_t id) const {
  ComPtr<IUnknown> s;
  demuxer_->StreamSettingByID(id, s.Out());
  return s;
}

// Runs at each drain because streams can turn up late in the data. Only positions beyond those
// already known are fetched: with 2 known and 3 reported, just index 2 is added.
void DemuxSession::Discover() {
  if (elementary_) {
    if (streams_.empty()) {
      streams_.push_back(kElementaryStreamId);
      counts_.push_back(0);
    }
    return;
  }
  int32_t count = 0;
  ps_->get_StreamsCount(&count);
  for (int32_t i = static_cast<int32_t>(streams_.size()); i < count; ++i) {
    uint16_t id = 0;
    ps_->StreamIDGetAt(i, &id);
    streams_.push_back(id);
    counts_.push_back(0);
    // A stream nobody reads would only queue data in the library.
    if (!Wanted(id)) ps_->put_StreamEnabled(id, VARIANT_FALSE);
  }
}

// Takes at most one object from the stream and answers whether there was one, so callers repeat it
// until false. The id must already be in streams_, or slot would lie past the end of counts_.
bool DemuxSession::TakeOne(uint16_t id, const FrameHandler& onFrame, const NavHandler& onNav) {
  size_t slot = static_cast<size_t>(std::find(streams_.begin(), streams_.end(), id) - streams_.begin());
  ComPtr<IUnknown> out;
  StreamKind kind = elementary_ ? StreamKind::kVideo : KindOfStreamId(id);
  HRESULT hr = demuxer_->ReceiveData(id, out.Out());
  if (hr < 0 && IsNavigation(kind)) {
    // Without navigation data objects the packets cannot be read; the other streams can.
    if (!navUnreadable_)
      std::fprintf(stderr, "qelps: note: %s: navigation packets cannot be read (%s); they are skipped\n", name_.c_str(),
                   HresultText(hr).c_str());
    // Keeps the note to one per session, even if a second navigation stream fails too.
    navUnreadable_ = true;
    ps_->put_StreamEnabled(id, VARIANT_FALSE);
    skipped_.insert(id);
    return false;
  }
  // The message is made only when needed: this runs for every frame and every empty poll.
  if (hr < 0) Check(hr, name_, "ReceiveData of stream " + StreamIdText(id));
  // Success without an object means the stream has nothing queued for now.
  if (!out) return false;
  if (IsNavigation(kind)) {
    NavPacket nav{id, kind, counts_[slot]++, out.Get()};
    if (onNav) onNav(nav);
    return true;
  }
  auto sample = ComPtr<ISampleData>::Query(out.Get());
  if (!sample) Fail(name_, "stream " + StreamIdText(id) + ": the library handed out an object that is not a media sample");
  Frame f;
  f.streamId = id;
  f.kind = kind;
  f.index = counts_[slot]++;
  // The frame borrows: object and data are good only during the handler call, since out drops its
  // reference on return. A handler that needs them longer must take its own reference or copy.
  f.object = out.Get();
  uint8_t* buf = nullptr;
  int32_t size = 0;
  sample->get_Buffer(&buf);
  sample->get_DataSize(&size);
  VARIANT_BOOL flag = 0;
  sample->get_TimePresent(&flag);
  f.hasTime = flag != 0;
  if (f.hasTime) sample->get_Time(&f.timeMs);
  sample->get_Duration(&f.durationMs);
  flag = 0;
  sample->get_Discontinuity(&flag);
  f.discontinuity = flag != 0;
  f.data = buf;
  f.size = size > 0 ? static_cast<size_t>(size) : 0;
  if (auto video = ComPtr<ICompressedVideoSample>::Query(out.Get())) {
    int32_t type = 0;
    video->get_PictureType(&type);
    f.pictureType = type;
  } else if (auto audio = ComPtr<ICompressedAudioSample>::Query(out.Get())) {
    int32_t offset = 0;
    // An audio sample opens with its format block, and the offset splits it off: 2034 bytes with
    // offset 18 give an 18-byte block and 2016 bytes of data. With an offset outside the sample
    // the frame is left whole, without a format block.
    if (audio->get_PayloadOffset(&offset) >= 0 && offset >= 0 && static_cast<size_t>(offset) <= f.size) {
      f.formatBlock = buf;
      f.formatSize = static_cast<size_t>(offset);
      f.data = buf + offset;
      f.size -= static_cast<size_t>(offset);
    }
  }
  if (onFrame) onFrame(f);
  return true;
}

void DemuxSession::Drain(const FrameHandler& onFrame, const NavHandler& onNav) {
  Discover();
  // Navigation packets are taken in turns so that PCI and DSI objects keep their pack order.
  std::vector<uint16_t> nav;
  for (uint16_t id : streams_) {
    if (!Wanted(id)) continue;
    if (!elementary_ && IsNavigation(KindOfStreamId(id))) {
      nav.push_back(id);
      continue;
    }
    // Empties one stream completely before the next, so frames are in order within a stream but
    // not across streams.
    while (TakeOne(id, onFrame, onNav)) {
    }
  }
  for (bool any = true; any;) {
    any = false;
    // TakeOne stands left of the || so that it runs for each stream; the other way round, the
    // first success would skip the rest of the round. The loop ends after a round that yields
    // nothing.
    for (uint16_t id : nav) any = TakeOne(id, onFrame, onNav) || any;
  }
}

void DemuxSession::SendPiece(ComPtr<ISampleData> sample, const uint8_t* data, size_t size, const FrameHandler& onFrame,
                             const NavHandler& onNav) {
  // While the reading thread walks the packs this must stay out, or the same bytes would be
  // counted twice.
  if (!elementary_ && countPacks_ && !packsAhead_) packs_.Feed(data, size);
  int32_t fresh = 0;
  Check(demuxer_->SendData(sample.Get(), &fresh), name_, "SendData");
  Drain(onFrame, onNav);
}

void DemuxSession::Feed(const uint8_t* data, size_t size, const FrameHandler& onFrame, const NavHandler& onNav) {
  if (size == 0) return;
  // The bytes are copied into a new sample, so the caller may reuse its buffer afterwards.
  SendPiece(MakeSample(name_, nullptr, 0, data, size), data, size, onFrame, onNav);
}

void DemuxSession::End(const FrameHandler& onFrame, const NavHandler& onNav) {
  int32_t fresh = 0;
  // A null sample marks the end of input. The drain after it collects the frames the demultiplexer
  // was still holding, so End has to follow the last piece.
  Check(demuxer_->SendData(nullptr, &fresh), name_, "SendData (end of input)");
  Drain(onFrame, onNav);
  packs_.Finish();
}

void DemuxSession::Run(const FrameHandler& onFrame, const NavHandler& onNav, Progress* progress,
                       const ChunkHandler& onChunk) {
  uint64_t fed = 0;
  // The constructor has already read these bytes and a pipe cannot go back, so they are fed from
  // memory before more is read.
  if (!head_.empty()) {
    Feed(head_.data(), head_.size(), onFrame, onNav);
    // The head counts towards the total but is not reported by itself: after a full head of 4096
    // bytes, a first piece of 262144 reports 266240.
    fed = head_.size();
    head_.clear();
    head_.shrink_to_fit();
  }
  auto fedPiece = [&](size_t n) {
    fed += n;
    if (progress) progress->Update(fed);
    if (onChunk) onChunk(fed);
  };
  if (input_->Seekable()) {
    // The pack walk goes with the reading thread; it is Finished below, once that is gone.
    packsAhead_ = !elementary_ && countPacks_;
    {
      ReadAhead ahead(*input_, name_, kAheadPieceBytes, kAheadBytes, packsAhead_ ? &packs_ : nullptr);
      for (ReadAhead::Piece p; ahead.Next(p);) {
        SendPiece(std::move(p.sample), p.data, p.size, onFrame, onNav);
        fedPiece(p.size);
      }
    }
    packsAhead_ = false;
  }
  while (!input_->Seekable()) {
    // Read straight into the sample the demultiplexer takes.
    uint8_t* buf = nullptr;
    ComPtr<ISampleData> sample = NewSample(name_, kFeedBytes, &buf);
    // A pipe hands on what has arrived, so frames come out as the input comes in.
    size_t n = input_->ReadSome(buf, kFeedBytes);
    if (n == 0) break;
    // A short read fills only the front of the buffer; without the smaller data size the unused
    // rest would be parsed as input.
    if (n < kFeedBytes) sample->put_DataSize(static_cast<int32_t>(n));
    SendPiece(sample, buf, n, onFrame, onNav);
    fedPiece(n);
  }
  End(onFrame, onNav);
  // Tested only after End, when the last drain has had its chance to discover streams.
  if (streams_.empty()) Fail(name_, "no streams found (not an MPEG program stream?)");
  const TPackStats& packs = packs_.Stats();
  if (packs.skippedBytes)
    std::fprintf(stderr, "qelps: note: %s: damaged or foreign data: %llu bytes outside packs were skipped, the first at byte %llu\n",
                 name_.c_str(), static_cast<unsigned long long>(packs.skippedBytes),
                 static_cast<unsigned long long>(packs.firstSkipAt));
}

}  // namespace qelps::tool
