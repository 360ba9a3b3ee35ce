#pragma once
// A host driving the program stream demultiplexer through its public interfaces only: the
// input goes in pieces (fixed or seeded random sizes), every stream the object reports is
// drained after each piece, and the frames come back with their times and picture types.
// Every call's result is checked and every drain loop is bounded, so a stuck object fails
// the test instead of hanging it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

namespace qelps::test {

using Bytes = std::vector<uint8_t>;

struct TOutFrame {
  Bytes bytes;             // the frame; for audio the bytes behind the format block
  bool hasTime = false;
  int64_t ticks = -1;      // time in 90 kHz ticks, -1 without one
  int32_t type = 0;        // picture type of a video frame
  double durationMs = 0;
  bool discontinuity = false;
  ComPtr<IUnknown> sample; // the sample itself, when kept
  bool isSample = true;    // false for navigation data objects
};

struct TDemuxRun {
  std::vector<uint16_t> ids;  // in order of discovery
  std::map<uint16_t, std::vector<TOutFrame>> frames;
  int32_t newStreamsReported = 0;
  bool stuck = false;  // a drain loop did not end

  Bytes Joined(uint16_t id) const {
    Bytes out;
    auto it = frames.find(id);
    if (it == frames.end()) return out;
    for (const TOutFrame& f : it->second) out.insert(out.end(), f.bytes.begin(), f.bytes.end());
    return out;
  }
  size_t Count(uint16_t id) const {
    auto it = frames.find(id);
    return it == frames.end() ? 0 : it->second.size();
  }
};

inline ComPtr<ISampleData> BytesSample(const uint8_t* p, size_t n) {
  ComPtr<ISampleData> s;
  if (Failed(QelCreateInstance(CLSID_SampleData, s.Out())) || !s) return s;
  s->Allocate(static_cast<int32_t>(n));
  uint8_t* buffer = nullptr;
  s->get_Buffer(&buffer);
  if (n && buffer) std::memcpy(buffer, p, n);
  return s;
}

// Reads one sample handed out by a demultiplexer.
inline TOutFrame ReadFrame(IUnknown* unknown, bool keepSample) {
  TOutFrame f;
  if (keepSample) f.sample = ComPtr<IUnknown>(unknown);
  ComPtr<ISampleData> s = QueryAs<ISampleData>(unknown);
  if (!s) {
    f.isSample = false;
    return f;
  }
  uint8_t* data = nullptr;
  int32_t size = 0;
  s->get_Buffer(&data);
  s->get_DataSize(&size);
  size_t skip = 0;
  if (ComPtr<ICompressedAudioSample> a = QueryAs<ICompressedAudioSample>(unknown)) {
    int32_t offset = 0;
    EXPECT_EQ(a->get_PayloadOffset(&offset), S_OK);
    skip = static_cast<size_t>(std::clamp(offset, 0, std::max(size, 0)));
  }
  if (ComPtr<ICompressedVideoSample> v = QueryAs<ICompressedVideoSample>(unknown)) v->get_PictureType(&f.type);
  if (data && size > 0) f.bytes.assign(data + skip, data + size);
  VARIANT_BOOL flag = 0;
  s->get_TimePresent(&flag);
  f.hasTime = flag != 0;
  double ms = 0;
  s->get_Time(&ms);
  f.ticks = f.hasTime ? std::llround(ms * 90.0) : -1;
  s->get_Duration(&f.durationMs);
  s->get_Discontinuity(&flag);
  f.discontinuity = flag != 0;
  return f;
}

struct TDemuxOptions {
  // Size of the next piece; default: the whole input at once.
  std::function<size_t(size_t remaining)> piece;
  bool endOfInput = true;   // finish with SendData(null)
  bool keepSamples = false;
  double audioDurationMs = 0;  // > 0: audio through ReceiveAudio
  size_t drainLimit = 200000;  // frames per drain before the object counts as stuck
};

inline std::function<size_t(size_t)> FixedPieces(size_t n) {
  return [n](size_t remaining) { return std::min(n, remaining); };
}

inline std::function<size_t(size_t)> RandomPieces(uint32_t seed, size_t maxPiece) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, maxPiece](size_t remaining) {
    return std::min(remaining, std::uniform_int_distribution<size_t>(1, maxPiece)(*rng));
  };
}

inline bool IsAudioId(uint16_t id) {
  const uint8_t sid = uint8_t(id >> 8), sub = uint8_t(id);
  return (sid >= 0xC0 && sid <= 0xDF) || (sid == 0xBD && sub >= 0x80 && sub <= 0xAF);
}

// Takes every frame the object has ready from every stream it knows.
inline bool DrainAll(IQELPSDemuxer* d, TDemuxRun& run, const TDemuxOptions& o) {
  int32_t count = 0;
  EXPECT_EQ(d->get_StreamsCount(&count), S_OK);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    EXPECT_EQ(d->StreamIDGetAt(i, &id), S_OK);
    if (std::find(run.ids.begin(), run.ids.end(), id) == run.ids.end()) run.ids.push_back(id);
    size_t n = 0;
    for (;; ++n) {
      if (n > o.drainLimit) {
        ADD_FAILURE() << "drain of stream " << std::hex << id << " does not end";
        run.stuck = true;
        return false;
      }
      ComPtr<IUnknown> out;
      const HRESULT hr = o.audioDurationMs > 0 && IsAudioId(id) ? d->ReceiveAudio(id, o.audioDurationMs, out.Out())
                                                               : d->ReceiveData(id, out.Out());
      EXPECT_EQ(hr, S_OK) << std::hex << id;
      if (!out) break;
      run.frames[id].push_back(ReadFrame(out.Get(), o.keepSamples));
    }
  }
  return true;
}

inline TDemuxRun DemuxWith(IQELPSDemuxer* d, const Bytes& input, const TDemuxOptions& o) {
  TDemuxRun run;
  size_t at = 0;
  while (at < input.size()) {
    const size_t n = o.piece ? std::max<size_t>(1, o.piece(input.size() - at)) : input.size() - at;
    ComPtr<ISampleData> s = BytesSample(input.data() + at, n);
    int32_t created = -1;
    EXPECT_EQ(d->SendData(s.Get(), &created), S_OK);
    EXPECT_GE(created, 0);
    run.newStreamsReported += std::max(created, 0);
    at += n;
    if (!DrainAll(d, run, o)) return run;
  }
  if (o.endOfInput) {
    int32_t created = -1;
    EXPECT_EQ(d->SendData(nullptr, &created), S_OK);
    run.newStreamsReported += std::max(created, 0);
    DrainAll(d, run, o);
  }
  return run;
}

inline ComPtr<IQELPSDemuxer> MakeDemuxer() {
  ComPtr<IQELPSDemuxer> d;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, d.Out()), S_OK);
  return d;
}

inline TDemuxRun Demux(const Bytes& input, const TDemuxOptions& o = {}) {
  ComPtr<IQELPSDemuxer> d = MakeDemuxer();
  if (!d) return {};
  return DemuxWith(d.Get(), input, o);
}

}  // namespace qelps::test
