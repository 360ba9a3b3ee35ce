/*
 * Carries media bytes from host samples into the stream table and finished packs back out as new
 * samples. Intake finds the stream by id, strips the format block from audio and turns millisecond
 * times into 90 kHz ticks. On output the scheduler fills outputQueue, which is serialised straight
 * into one sample or, when older bytes wait or that sample cannot be made, by way of output. A
 * stream has to be added before its data arrives, because bytes for an unknown id are dropped.
 */
#include "mux/CMuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "esparse/CParser.h"
#include "mux/CMuxScheduler.h"
#include "mux/MuxPresets.h"
#include "platform/RefPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/TAudioFormatBlock.h"

namespace qelps {

namespace {

// Audio samples start with a format block in WAVEFORMATEX layout and its extra bytes.

// Sample times beyond this many 90 kHz ticks (about 390 years) are clamped, so that every
// later product with 300 stays inside 64 bits.
constexpr double kMaxTicks = static_cast<double>(1LL << 50);

// Largest output handed out in one sample (the sample size is 32-bit); the rest follows.
constexpr size_t kMaxOutputSample = size_t{1} << 30;

// Truncates toward zero and uses -1 for "no time"; 40 ms gives 3600 ticks.
int64_t MsToTicks(double ms) {
  const double t = ms * 90.0;
  // No clock holds an infinite time: such a sample counts as one without a time.
  if (!std::isfinite(t)) return -1;
  return static_cast<int64_t>(std::clamp(t, -kMaxTicks, kMaxTicks));
}

}  // namespace

CMuxer::CMuxer() { Reset(kDefaultPreset); }

CMuxer::~CMuxer() {
  // Streams refer to the writer; they go first.
  outputQueue.clear();
  // Members are destroyed in reverse order of declaration, so without this explicit clear
  // packWriter would go before the streams that use it.
  streams.clear();
}

bool CMuxer::Reset(int32_t preset) {
  if (preset == kPresetFromStored) preset = storedPreset;
  const TMuxPreset* p = FindMuxPreset(preset);
  if (!p) return false;
  // Built before anything is cleared, so an unknown preset or an exception here leaves the running
  // state intact.
  std::unique_ptr<CPSSpecific> writer = CreatePresetWriter(*p);
  outputQueue.clear();
  output.clear();
  streams.clear();
  // Replaced only once the old streams are gone, since they refer to the old writer. storedPreset,
  // lastMode, skipIdleSlots and navHooks survive a reset.
  packWriter = std::move(writer);
  defaultTimestampsMode = p->defaultTimestampsMode;
  videoFrames = 0;
  packCounter = 0;
  bytesOutput = 0;
  timeBase = {};
  started = false;
  headerNeeded = true;
  muxRateRaisedNotice = false;
  return true;
}

// The pointer stays owned by the table and is valid only until that stream is removed or the muxer
// is reset.
CESStream* CMuxer::FindStream(uint16_t streamId) const {
  for (const auto& s : streams) {
    if (s->streamId == streamId) return s.get();
  }
  return nullptr;
}

void CMuxer::SendData(uint16_t streamId, IUnknown* sample) {
  if (!sample || !FindStream(streamId)) return;
  RefPtr<ISampleData> data = QueryAs<ISampleData>(sample);
  if (!data) return;
  int32_t size = 0;
  uint8_t* buffer = nullptr;
  if (Failed(data->get_DataSize(&size)) || Failed(data->get_Buffer(&buffer)) || !buffer) return;
  VARIANT_BOOL timeValid = 0;
  double ms = 0;
  if (Failed(data->get_TimePresent(&timeValid))) timeValid = 0;
  // A failing time query does not cost the data: the bytes go on as a sample without a time.
  if (timeValid && Failed(data->get_Time(&ms))) timeValid = 0;
  SendBytes(streamId, buffer, size, timeValid != 0, ms);
}

void CMuxer::SendBytes(uint16_t streamId, const uint8_t* data, int32_t size, bool timeValid, double timeMs) {
  CESStream* s = FindStream(streamId);
  if (!s || !data) return;
  if (s->IsAudio()) {
    // A sample too short for its format block carries nothing.
    if (size < static_cast<int32_t>(TAudioFormatBlock::kSize)) return;
    // Copied before the payload check, so a sample holding only a format block still updates the
    // parser's format.
    if (uint8_t* block = s->parser->GetFormatBlock()) std::memcpy(block, data, TAudioFormatBlock::kSize);
    const auto skip = static_cast<int32_t>(TAudioFormatBlock::Read(data).PayloadOffset());
    if (size <= skip) return;
    data += skip;
    size -= skip;
  }
  if (size <= 0) return;
  const int64_t pts = timeValid ? MsToTicks(timeMs) : -1;
  s->Feed(data, size, pts, -1);
}

HRESULT CMuxer::ReceiveData(int32_t mode, ISampleData** out) {
  if (out) *out = nullptr;
  Multiplex(mode);
  HRESULT hr = S_OK;
  // The direct path is open only while output is empty; otherwise new packs would overtake older
  // bytes. With a null out the packs are serialised and kept in output.
  if (output.empty() && out) {
    hr = TakePacks(out);
  } else {
    WritePacks();
    hr = TakeOutput(out);
  }
  // A failed call leaves the notice set, so a later successful call still reports it.
  if (hr == S_OK && muxRateRaisedNotice) {
    muxRateRaisedNotice = false;
    return S_FALSE;
  }
  return hr;
}

// A temporary scheduler is enough because it holds only references; the state that lasts between
// calls lives in this object and its writer.
void CMuxer::Multiplex(int32_t mode) { CMuxScheduler(*this).Multiplex(mode); }

void CMuxer::WritePacks() {
  size_t total = output.size();
  for (const PacketPtr& p : outputQueue) total += p->TotalSize();
  // Reserving the full sum first spares repeated reallocation while the packs are appended.
  output.reserve(total);
  for (const PacketPtr& p : outputQueue) p->WriteTo(output);
  outputQueue.clear();
}

namespace {

// A new sample with room for `n` bytes at `buffer`.
HRESULT NewOutputSample(size_t n, RefPtr<ISampleData>& sample, uint8_t*& buffer) {
  if (Failed(QelCreateInstance(CLSID_SampleData, sample.Out())) || !sample) return QEL_E_SAMPLE_CREATE;
  // The cast cannot overflow: both callers pass at most kMaxOutputSample, 2^30.
  HRESULT hr = sample->Allocate(static_cast<int32_t>(n));
  if (Failed(hr)) return hr;
  hr = sample->get_Buffer(&buffer);
  if (Failed(hr)) return hr;
  return buffer ? S_OK : E_FAIL;
}

}  // namespace

HRESULT CMuxer::TakePacks(ISampleData** out) {
  *out = nullptr;
  size_t total = 0;
  for (const PacketPtr& p : outputQueue) total += p->TotalSize();
  // Nothing queued ends in TakeOutput with S_OK and a null sample; too much for one sample is
  // moved to output and handed out in pieces.
  if (total == 0 || total > kMaxOutputSample) {
    WritePacks();
    return TakeOutput(out);
  }
  RefPtr<ISampleData> sample;
  uint8_t* buffer = nullptr;
  const HRESULT hr = NewOutputSample(total, sample, buffer);
  if (Failed(hr)) {
    WritePacks();  // the bytes stay for the next call
    return hr;
  }
  // Each packet returns the position behind its last byte, where the next one starts.
  for (const PacketPtr& p : outputQueue) buffer = p->WriteTo(buffer);
  outputQueue.clear();
  bytesOutput += static_cast<int64_t>(total);
  *out = sample.Detach();
  return S_OK;
}

// Hands out at most kMaxOutputSample bytes per call: 2.5 GiB pending leaves as 1, 1 and 0.5 GiB.
// On failure output and bytesOutput are unchanged, so the call can be repeated.
HRESULT CMuxer::TakeOutput(ISampleData** out) {
  if (out) *out = nullptr;
  if (output.empty() || !out) return S_OK;
  const size_t n = std::min(output.size(), kMaxOutputSample);
  RefPtr<ISampleData> sample;
  uint8_t* buffer = nullptr;
  const HRESULT hr = NewOutputSample(n, sample, buffer);
  if (Failed(hr)) return hr;
  std::memcpy(buffer, output.data(), n);
  bytesOutput += static_cast<int64_t>(n);
  if (n == output.size()) {
    output.clear();
  } else {
    output.erase(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(n));
  }
  *out = sample.Detach();
  return S_OK;
}

bool CMuxer::AddStream(uint16_t streamId, int32_t extType) {
  if (FindStream(streamId)) return true;
  const TStreamKind kind = ClassifyStream(streamId, extType);
  if (kind.parser == EParserKind::None) return false;
  auto stream = std::make_unique<CESStream>(*this, streamId, kind);
  // A kind whose parser is not available yet is refused like an unsupported one.
  if (!stream->parser) return false;
  streams.push_back(std::move(stream));
  // A changed stream table asks for a new header; adding an id already present returns earlier and
  // does not.
  headerNeeded = true;
  return true;
}

void CMuxer::RemoveStreamByIndex(int32_t index) {
  if (index < 0 || index >= StreamsCount()) return;
  // Later streams move down by one index, so a caller removing several by index should go from the
  // highest down.
  streams.erase(streams.begin() + index);
  headerNeeded = true;
}

void CMuxer::RemoveStreamByID(uint16_t streamId) {
  for (auto it = streams.begin(); it != streams.end(); ++it) {
    if ((*it)->streamId == streamId) {
      streams.erase(it);
      headerNeeded = true;
      // Leaves at once, because the erase has invalidated the iterator.
      return;
    }
  }
}

void CMuxer::RemoveAllStreams() {
  streams.clear();
  headerNeeded = true;
}

uint16_t CMuxer::GetStreamID(int32_t index) const {
  if (index < 0 || index >= StreamsCount()) return 0;
  return streams[static_cast<size_t>(index)]->streamId;
}

// True only in overload, for an enabled stream with an empty queue; an unknown id gives false.
bool CMuxer::StreamNoData(uint16_t streamId) const {
  const CESStream* s = FindStream(streamId);
  return s && packWriter->overload && s->enabled && s->buffer->queued.empty();
}

// Copies the writer's values as they are now; a later change to a delay or to ticksPerPack does
// not reach settings already returned.
TParserSettings CMuxer::ParserSettingsFor(uint16_t streamId) const {
  TParserSettings p;
  p.streamId = streamId;
  p.ticksPerPack = packWriter->ticksPerPack;
  p.sectorsDelay = packWriter->SectorsDelay;
  p.videoDelay = packWriter->VideoDelay;
  p.audioDelay = packWriter->AudioDelay;
  p.privateDelay = packWriter->PrivateDelay;
  p.defaultTimestampsMode = defaultTimestampsMode;
  return p;
}

}  // namespace qelps
