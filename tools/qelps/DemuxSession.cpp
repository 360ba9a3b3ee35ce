#include "DemuxSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FileIO.h"
#include "Progress.h"
#include "StreamType.h"
#include "qelps/Factory.h"

namespace qelps::tool {

namespace {
constexpr size_t kFeedBytes = 64 * 1024;
constexpr uint16_t kElementaryStreamId = 0;
}  // namespace

ComPtr<ISampleData> MakeSample(const std::string& file, const uint8_t* prefix, size_t prefixSize, const uint8_t* data,
                               size_t size, double timeMs) {
  ComPtr<ISampleData> s;
  Check(QelCreateInstance(CLSID_SampleData, s.Out()), file, "creating a media sample");
  Check(s->Allocate(static_cast<int32_t>(prefixSize + size)), file, "allocating a media sample");
  uint8_t* buf = nullptr;
  Check(s->get_Buffer(&buf), file, "reading a media sample's buffer");
  if (prefixSize) std::memcpy(buf, prefix, prefixSize);
  if (size) std::memcpy(buf + prefixSize, data, size);
  if (timeMs >= 0) s->put_Time(timeMs);
  return s;
}

DemuxSession::DemuxSession(const std::string& path) : path_(path) {
  InputFile probe(path);
  fileSize_ = probe.Size();
  if (fileSize_ == 0) Fail(path, "file is empty");
  uint8_t head[4096];
  size_t n = probe.Read(head, sizeof head);
  StreamType type = SniffContent(head, n);
  if (type == StreamType::kMpeg12Video) {
    elementary_ = true;
    Check(QelCreateInstance(CLSID_QELm2vDemuxer, m2v_.Out()), path, "creating the video demultiplexer");
    demuxer_ = m2v_.Get();
  } else if (type == StreamType::kProgramStream || type == StreamType::kUnknown) {
    // Unknown content may still hold packs further on; the demultiplexer resynchronises.
    Check(QelCreateInstance(CLSID_QELPSDemuxer, ps_.Out()), path, "creating the demultiplexer");
    demuxer_ = ps_.Get();
  } else {
    Fail(path, std::string("is an elementary stream (") + TypeName(type) +
                   "), not a program stream; only MPEG-1/2 video elementary streams can be read directly");
  }
}

ComPtr<IUnknown> DemuxSession::Setting(uint16_t id) const {
  ComPtr<IUnknown> s;
  demuxer_->StreamSettingByID(id, s.Out());
  return s;
}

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

bool DemuxSession::TakeOne(uint16_t id, const FrameHandler& onFrame, const NavHandler& onNav) {
  size_t slot = static_cast<size_t>(std::find(streams_.begin(), streams_.end(), id) - streams_.begin());
  ComPtr<IUnknown> out;
  StreamKind kind = elementary_ ? StreamKind::kVideo : KindOfStreamId(id);
  HRESULT hr = demuxer_->ReceiveData(id, out.Out());
  if (hr < 0 && IsNavigation(kind)) {
    // Without navigation data objects the packets cannot be read; the other streams can.
    if (!navUnreadable_)
      std::fprintf(stderr, "qelps: note: %s: navigation packets cannot be read (%s); they are skipped\n", path_.c_str(),
                   HresultText(hr).c_str());
    navUnreadable_ = true;
    ps_->put_StreamEnabled(id, VARIANT_FALSE);
    skipped_.insert(id);
    return false;
  }
  Check(hr, path_, "ReceiveData of stream " + StreamIdText(id));
  if (!out) return false;
  if (IsNavigation(kind)) {
    NavPacket nav{id, kind, counts_[slot]++, out.Get()};
    if (onNav) onNav(nav);
    return true;
  }
  auto sample = ComPtr<ISampleData>::Query(out.Get());
  if (!sample) Fail(path_, "stream " + StreamIdText(id) + ": the library handed out an object that is not a media sample");
  Frame f;
  f.streamId = id;
  f.kind = kind;
  f.index = counts_[slot]++;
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
    while (TakeOne(id, onFrame, onNav)) {
    }
  }
  for (bool any = true; any;) {
    any = false;
    for (uint16_t id : nav) any = TakeOne(id, onFrame, onNav) || any;
  }
}

void DemuxSession::Run(const FrameHandler& onFrame, const NavHandler& onNav, Progress* progress,
                       const ChunkHandler& onChunk) {
  InputFile in(path_);
  std::vector<uint8_t> buf(kFeedBytes);
  for (;;) {
    size_t n = in.Read(buf.data(), buf.size());
    if (n == 0) break;
    if (!elementary_) packs_.Feed(buf.data(), n);
    ComPtr<ISampleData> sample = MakeSample(path_, nullptr, 0, buf.data(), n);
    int32_t fresh = 0;
    Check(demuxer_->SendData(sample.Get(), &fresh), path_, "SendData");
    Drain(onFrame, onNav);
    if (progress) progress->Update(in.Position());
    if (onChunk) onChunk(in.Position());
  }
  int32_t fresh = 0;
  Check(demuxer_->SendData(nullptr, &fresh), path_, "SendData (end of input)");
  Drain(onFrame, onNav);
  packs_.Finish();
  if (streams_.empty()) Fail(path_, "no streams found (not an MPEG program stream?)");
}

}  // namespace qelps::tool
