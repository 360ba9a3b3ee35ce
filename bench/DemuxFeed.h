#pragma once
// The demultiplexing loop the benchmarks share: every input sample, then the end of input,
// each followed by pulling every frame the demultiplexer has for each of its streams.

#include <cstdint>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Samples.h"

namespace qelps::bench {

// onFrame(streamId, frame) sees every frame handed out, in the order of the pulls.
template <class OnFrame>
void DemuxSamples(IQELPSDemuxer* d, const std::vector<ComPtr<ISampleData>>& samples, OnFrame&& onFrame) {
  const auto drain = [&] {
    int32_t count = 0;
    d->get_StreamsCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      uint16_t id = 0;
      d->StreamIDGetAt(i, &id);
      for (;;) {
        ComPtr<IUnknown> out;
        d->ReceiveData(id, out.Out());
        if (!out) break;
        onFrame(id, out);
      }
    }
  };
  for (const ComPtr<ISampleData>& s : samples) {
    int32_t created = 0;
    d->SendData(s.Get(), &created);
    drain();
  }
  int32_t created = 0;
  d->SendData(nullptr, &created);
  drain();
}

// Adds a frame's byte count to `bytes` (frames that are media samples).
inline void CountFrameBytes(const ComPtr<IUnknown>& frame, size_t& bytes) {
  if (ComPtr<ISampleData> s = QueryAs<ISampleData>(frame)) {
    int32_t size = 0;
    s->get_DataSize(&size);
    bytes += static_cast<size_t>(size);
  }
}

}  // namespace qelps::bench
