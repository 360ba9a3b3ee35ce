#include "MuxEngine.h"

#include <cstdio>
#include <filesystem>
#include <map>

#include "DemuxSession.h"
#include "PesPayload.h"
#include "Presets.h"
#include "StreamIds.h"
#include "ToolError.h"
#include "qelps/Factory.h"

namespace qelps::tool {

namespace {
constexpr int32_t kModeNormal = 0;
constexpr int32_t kDvdVobId = 1, kDvdCellId = 1;
}  // namespace

MuxEngine::MuxEngine(const std::string& outPath, const MuxSettings& settings)
    : outPath_(outPath), settings_(settings), preset_(ParsePreset(settings.preset)) {
  if (preset_ == kPresetDvd) {
    ComPtr<IQELDVDMuxer> dvd;
    HRESULT hr = QelCreateInstance(CLSID_QELDVDMuxer, dvd.Out());
    if (hr == CLASS_E_CLASSNOTAVAILABLE)
      throw ToolError("preset dvd: needs the DVD multiplexer, which this library does not have yet; "
                      "use --preset dvd-nonav for a DVD-compatible program stream without navigation packs");
    Check(hr, outPath, "creating the DVD multiplexer");
    muxer_ = ComPtr<IQELPSMuxer>::Query(dvd.Get());
    dvd_ = true;
  } else {
    Check(QelCreateInstance(CLSID_QELPSMuxer, muxer_.Out()), outPath, "creating the multiplexer");
  }
  Check(muxer_->Reset(preset_), outPath, "Reset(" + std::to_string(preset_) + ")");
  // Values read when a stream is added must be in place before AddStream.
  if (settings.sectorSize >= 0) Check(muxer_->put_SectorSize(settings.sectorSize), outPath, "setting SectorSize");
  if (settings.muxRate >= 0) Check(muxer_->put_MuxRate(settings.muxRate), outPath, "setting MuxRate");
  if (settings.videoDelay >= 0) Check(muxer_->put_VideoDelay(settings.videoDelay), outPath, "setting VideoDelay");
  if (settings.audioDelay >= 0) Check(muxer_->put_AudioDelay(settings.audioDelay), outPath, "setting AudioDelay");
  if (settings.noEndCode) Check(muxer_->put_InsertEndPaket(VARIANT_FALSE), outPath, "setting InsertEndPaket");
  if (dvd_) {
    auto dvd = ComPtr<IQELDVDMuxer>::Query(muxer_.Get());
    Check(dvd->CellAdd(kDvdVobId, kDvdCellId), outPath, "CellAdd");
  }
  EnsureParentDirectory(outPath);
  out_ = std::make_unique<OutputFile>(outPath);
}

MuxEngine::~MuxEngine() {
  if (!finished_ && out_) {
    // A run that failed leaves no half-written output behind.
    out_.reset();
    std::error_code ec;
    std::filesystem::remove(outPath_, ec);
  }
}

int MuxEngine::VideoDelayMs() const {
  int32_t v = 0;
  muxer_->get_VideoDelay(&v);
  return v;
}

int MuxEngine::AudioDelayMs() const {
  int32_t v = 0;
  muxer_->get_AudioDelay(&v);
  return v;
}

SentStream* MuxEngine::Find(uint16_t id) {
  for (auto& s : streams_)
    if (s.id == id) return &s;
  return nullptr;
}

void MuxEngine::AddStream(uint16_t id, int32_t extType, const std::string& source, const std::string& description) {
  HRESULT hr = muxer_->AddStream(id, extType);
  if (hr < 0)
    Fail(source, "the multiplexer refuses stream " + StreamIdText(id) + " (" + description + "): " + HresultText(hr) +
                     (hr == E_INVALIDARG ? ", a kind of stream this library does not multiplex" : ""));
  if (settings_.align >= 0) Check(muxer_->put_AlignMode(id, settings_.align), source, "setting AlignMode");
  SentStream s;
  s.id = id;
  s.source = source;
  s.description = description;
  streams_.push_back(s);
}

void MuxEngine::Receive(int32_t mode) {
  ComPtr<IUnknown> out;
  const HRESULT hr = muxer_->ReceiveData(mode, out.Out());
  Check(hr, outPath_, "ReceiveData(" + std::to_string(mode) + ")");
  if (hr == S_FALSE)
    std::fprintf(stderr, "qelps: note: %s: --mux-rate is below what the streams need; raised to the rate they need\n",
                 outPath_.c_str());
  if (!out) return;
  auto sample = ComPtr<ISampleData>::Query(out.Get());
  if (!sample) Fail(outPath_, "the multiplexer handed out an object that is not a media sample");
  uint8_t* buf = nullptr;
  int32_t size = 0;
  sample->get_Buffer(&buf);
  sample->get_DataSize(&size);
  if (buf && size > 0) out_->Write(buf, static_cast<size_t>(size));
}

void MuxEngine::Send(uint16_t id, IUnknown* sample, const uint8_t* payload, size_t payloadSize, uint64_t units) {
  SentStream* s = Find(id);
  if (!s) Fail(outPath_, "internal: stream " + StreamIdText(id) + " was not added");
  Check(muxer_->SendData(id, sample), s->source, "SendData");
  s->digest.Add(payload, payloadSize);
  s->units += units;
  Receive(kModeNormal);
}

void MuxEngine::Finish() {
  Receive(kMuxModeEndOfInput);
  out_->Close();
  written_ = out_->BytesWritten();
  finished_ = true;
  if (written_ == 0) Fail(outPath_, "the multiplexer produced no output");
}

void CheckRoundTrip(const std::string& outPath, const std::vector<SentStream>& sent, bool quiet, std::string* summary) {
  std::map<uint16_t, std::pair<uint64_t, ByteDigest>> got;
  DemuxSession session(outPath);
  std::set<uint16_t> ids;
  for (const auto& s : sent) ids.insert(s.id);
  session.Select(ids);
  Progress progress("check", session.FileSize(), Progress::Wanted(quiet));
  session.Run(
      [&](const Frame& f) {
        auto& g = got[f.streamId];
        ++g.first;
        g.second.Add(f.data, f.size);
      },
      nullptr, &progress);
  progress.Finish();
  // Streams the demultiplexer hands out no frames of are checked on their PES payload.
  std::map<uint16_t, ByteDigest> carried;
  {
    MappedFile out(outPath);
    WalkPesPayloads(out.Data(), out.Size(), [&](uint16_t id, const uint8_t* bytes, size_t n) {
      if (!got.count(id)) carried[id].Add(bytes, n);
    });
  }
  std::string text;
  for (const auto& s : sent) {
    auto it = got.find(s.id);
    if (it == got.end()) {
      auto c = carried.find(s.id);
      if (c == carried.end())
        Fail(outPath, "stream " + StreamIdText(s.id) + " (" + s.source + ") did not reach the output");
      if (!(c->second == s.digest))
        Fail(outPath, "stream " + StreamIdText(s.id) + " (" + s.source + ") did not arrive whole: its packets carry " +
                          std::to_string(c->second.bytes) + " of " + std::to_string(s.digest.bytes) + " bytes" +
                          (c->second.bytes == s.digest.bytes ? " (the bytes differ)" : ""));
      text += "  " + StreamIdText(s.id) + "  " + std::to_string(c->second.bytes) +
              " bytes, identical in its packets (the demultiplexer handed out no frames of it)  (" + s.source + ")\n";
      continue;
    }
    const auto& [frames, digest] = it->second;
    if (!(digest == s.digest)) {
      Fail(outPath, "stream " + StreamIdText(s.id) + " (" + s.source + ") did not arrive whole: " +
                        std::to_string(digest.bytes) + " of " + std::to_string(s.digest.bytes) + " bytes, " +
                        std::to_string(frames) + " frames for " + std::to_string(s.units) + " sent" +
                        (digest.bytes == s.digest.bytes ? " (the bytes differ)" : ""));
    }
    text += "  " + StreamIdText(s.id) + "  " + std::to_string(frames) + " frames, " + std::to_string(digest.bytes) +
            " bytes, identical  (" + s.source + ")\n";
  }
  if (summary) *summary = text;
}

}  // namespace qelps::tool
