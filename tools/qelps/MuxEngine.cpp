/*
 * Drives one multiplexer from creation to the finished output file. The constructor creates and
 * configures the library object, then opens the output and, unless disabled, the check. Callers
 * add their streams next, then call Send for each sample; Send passes it on and calls Receive,
 * which writes what is ready and feeds the same bytes to the check. Finish drains the multiplexer,
 * compares the result and commits the file. The stream list is shared with the check, which holds
 * a reference to it, so streams must be added before output starts.
 */
#include "MuxEngine.h"

#include <filesystem>

#include <cstdio>

#include "FileIO.h"
#include "Presets.h"
#include "StreamIds.h"
#include "syntax/StreamIds.h"
#include "ToolError.h"
#include "qelps/Factory.h"

namespace qelps::tool {

namespace {
constexpr int32_t kModeNormal = 0;
constexpr int32_t kDvdVobId = 1, kDvdCellId = 1;
constexpr int32_t kMaxCellId = 255;  // the cell number of a NAV pack has 8 bits
}  // namespace

MuxEngine::MuxEngine(const std::string& outPath, const MuxSettings& settings, const std::vector<std::string>& inputs)
    : outPath_(outPath), settings_(settings), preset_(ParsePreset(settings.preset)) {
  // The preset decides which class is created, but the rest of the engine works through
  // IQELPSMuxer. dvd_ records that the object also answers to IQELDVDMuxer, which is queried again
  // wherever a cell is added.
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
  // Reset comes before the setters so that the user's values override those of the preset. A
  // negative number means the user gave none and the preset's value stays; zero is a real value
  // and is passed on.
  Check(muxer_->Reset(preset_), outPath, "Reset(" + std::to_string(preset_) + ")");
  // Values read when a stream is added must be in place before AddStream.
  if (settings.sectorSize >= 0) Check(muxer_->put_SectorSize(settings.sectorSize), outPath, "setting SectorSize");
  if (settings.muxRate >= 0) Check(muxer_->put_MuxRate(settings.muxRate), outPath, "setting MuxRate");
  if (settings.videoDelay >= 0) Check(muxer_->put_VideoDelay(settings.videoDelay), outPath, "setting VideoDelay");
  if (settings.audioDelay >= 0) Check(muxer_->put_AudioDelay(settings.audioDelay), outPath, "setting AudioDelay");
  if (settings.noEndCode) Check(muxer_->put_InsertEndPaket(VARIANT_FALSE), outPath, "setting InsertEndPaket");
  if (dvd_) {
    auto dvd = ComPtr<IQELDVDMuxer>::Query(muxer_.Get());
    // The first cell is announced before any data is sent. cellId_ starts at 1 to match, so the
    // next cell Send announces is number 2.
    Check(dvd->CellAdd(kDvdVobId, kDvdCellId), outPath, "CellAdd");
  }
  if (outPath != "-") {
    EnsureParentDirectory(outPath);
    std::error_code ec;
    if (std::filesystem::is_directory(outPath, ec)) Fail(outPath, "cannot create: is a directory");
  }
  // The inputs are registered before Create opens the output, so a run whose output names one of
  // its own inputs can be refused before that file is touched.
  for (const std::string& in : inputs) outputs_.Protect(IdentityOf(in), InputName(in));
  out_ = &outputs_.Create(outPath);
  // The check keeps a reference to streams_, not a copy. It sees streams added later, and streams_
  // must outlive it, which the member order in the class ensures.
  if (!settings.noCheck) check_ = std::make_unique<OutputCheck>(out_->Name(), streams_);
}

// Without Finish the output set removes the temporary: a failed run leaves no output behind.
MuxEngine::~MuxEngine() = default;

// Asks the multiplexer instead of settings_, because a negative setting leaves the preset's delay
// in force.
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

// The pointer is good until the next AddStream, since push_back may move the elements. Returns
// null for an id that was not added.
SentStream* MuxEngine::Find(uint16_t id) {
  for (auto& s : streams_)
    if (s.id == id) return &s;
  return nullptr;
}

void MuxEngine::AddStream(uint16_t id, int32_t extType, const std::string& source, const std::string& description,
                          int lpcmChannels, int lpcmBits) {
  HRESULT hr = muxer_->AddStream(id, extType);
  if (hr < 0)
    Fail(source, "the multiplexer refuses stream " + StreamIdText(id) + " (" + description + "): " + HresultText(hr) +
                     (hr == E_INVALIDARG ? ", a kind of stream this library does not multiplex" : ""));
  // The alignment belongs to one stream and is addressed by its id, so it can be set only once
  // AddStream has accepted that id.
  if (settings_.align >= 0) Check(muxer_->put_AlignMode(id, settings_.align), source, "setting AlignMode");
  SentStream s;
  s.id = id;
  s.source = source;
  s.description = description;
  // Other sample sizes leave lpcmBits at 0, which tells the check to compare the carried bytes
  // directly instead of ungrouping them into samples.
  if (lpcmBits == 20 || lpcmBits == 24) {
    s.lpcmChannels = lpcmChannels;
    s.lpcmBits = lpcmBits;
  }
  streams_.push_back(std::move(s));
}

void MuxEngine::Receive(int32_t mode) {
  ComPtr<IUnknown> out;
  // S_FALSE is a success code, so it passes Check and leads to a note on stderr while the run goes
  // on.
  const HRESULT hr = muxer_->ReceiveData(mode, out.Out());
  Check(hr, out_->Name(), "ReceiveData(" + std::to_string(mode) + ")");
  if (hr == S_FALSE)
    std::fprintf(stderr, "qelps: note: %s: --mux-rate is below what the streams need; raised to the rate they need\n",
                 out_->Name().c_str());
  // No object, or an empty one, means that no output is ready yet, which is normal between
  // samples.
  if (!out) return;
  auto sample = ComPtr<ISampleData>::Query(out.Get());
  if (!sample) Fail(out_->Name(), "the multiplexer handed out an object that is not a media sample");
  uint8_t* buf = nullptr;
  int32_t size = 0;
  sample->get_Buffer(&buf);
  sample->get_DataSize(&size);
  if (!buf || size <= 0) return;
  // The buffer belongs to the sample, so the sample is passed along with the pointer to both
  // consumers.
  out_->WriteShared(sample.Get(), buf, static_cast<size_t>(size));
  if (check_) check_->Feed(sample.Get(), buf, static_cast<size_t>(size));
}

void MuxEngine::Send(uint16_t id, IUnknown* sample, const uint8_t* payload, size_t payloadSize, uint64_t units) {
  SentStream* s = Find(id);
  if (!s) Fail(outPath_, "internal: stream " + StreamIdText(id) + " was not added");
  // --cell-every: the multiplexer starts the announced cell at the next group of pictures.
  if (dvd_ && settings_.cellEvery > 0 && kVideoStreamIds.Contains(StreamIdByte(id)) && cellId_ < kMaxCellId) {
    // The video clock: a picture's own time where it has one, else the previous picture's end.
    auto timed = ComPtr<ISampleData>::Query(sample);
    VARIANT_BOOL present = VARIANT_FALSE;
    double ms = 0, duration = 0;
    if (timed && timed->get_TimePresent(&present) == S_OK && present && timed->get_Time(&ms) == S_OK) videoClockMs_ = ms;
    // The first picture sets the origin. With cellEvery 10 and a first picture at 200 ms, the next
    // cell is due at 10200 ms.
    if (nextCellMs_ < 0) nextCellMs_ = videoClockMs_ + settings_.cellEvery * 1000.0;
    // The due time is advanced past the clock, so a jump announces one cell, not several: due at
    // 10200 with the clock at 35000, it moves to 40200 and cellId_ rises by one.
    if (videoClockMs_ >= nextCellMs_) {
      while (nextCellMs_ <= videoClockMs_) nextCellMs_ += settings_.cellEvery * 1000.0;
      auto dvd = ComPtr<IQELDVDMuxer>::Query(muxer_.Get());
      Check(dvd->CellAdd(kDvdVobId, ++cellId_), s->source, "CellAdd");
    }
    if (timed && timed->get_Duration(&duration) == S_OK && duration > 0) videoClockMs_ += duration;
  }
  // A new cell must be announced before this call, so that the picture just sent can already
  // belong to it.
  Check(muxer_->SendData(id, sample), s->source, "SendData");
  if (check_ && payload) s->digest.Add(payload, payloadSize);
  s->units += units;
  Receive(kModeNormal);
}

// Replaces whatever digest the stream has gathered, so it suits streams sent with a null payload.
// It must be called before Finish, which compares the digests.
void MuxEngine::SetDigest(uint16_t id, ByteDigest digest) {
  SentStream* s = Find(id);
  if (!s) Fail(outPath_, "internal: stream " + StreamIdText(id) + " was not added");
  s->digest = std::move(digest);
}

void MuxEngine::Finish() {
  // Draining comes first because the check needs the last packs too. Commit comes last: an
  // exception from any earlier step skips it, and the output is not put in place.
  Receive(kMuxModeEndOfInput);
  if (out_->BytesWritten() == 0) Fail(out_->Name(), "the multiplexer produced no output");
  if (check_) checkSummary_ = check_->Finish();
  outputs_.Commit();
}

}  // namespace qelps::tool
