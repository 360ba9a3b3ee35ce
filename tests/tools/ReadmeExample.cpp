// The library example of the README, compiled here so that it keeps building: create the
// program stream demultiplexer by class identifier, feed it a file, pull every frame.
#include "ReadmeExample.h"

// --- README example begins ---
#include <cstdio>
#include <span>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/ResultText.h"
#include "qelps/SampleFromBytes.h"
#include "qelps/Samples.h"

using namespace qelps;

// Prints one line per frame of every stream of a program stream or VOB; returns the count.
long ListFrames(const char* path) {
  ComPtr<IQELPSDemuxer> demuxer;
  if (HRESULT hr = QelCreateInstance(CLSID_QELPSDemuxer, demuxer.Out()); Failed(hr)) {
    std::fprintf(stderr, "%s\n", QelResultText(hr).c_str());
    return -1;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  long frames = 0;
  for (bool more = true; more;) {
    uint8_t chunk[65536];
    size_t n = std::fread(chunk, 1, sizeof chunk, file);
    ComPtr<ISampleData> input;  // no sample at all means: end of input
    if ((more = n > 0)) QelMakeSample(std::span(chunk, n), std::nullopt, input.Out());
    demuxer->SendData(input.Get(), nullptr);
    int32_t streams = 0;
    demuxer->get_StreamsCount(&streams);
    for (int32_t i = 0; i < streams; ++i) {
      uint16_t id = 0;
      demuxer->StreamIDGetAt(i, &id);
      ComPtr<IUnknown> out;
      while (demuxer->ReceiveData(id, out.Out()) == S_OK && out) {  // one whole frame per call
        if (auto frame = QueryAs<ISampleData>(out)) {
          int32_t size = 0;
          double ms = 0;
          frame->get_DataSize(&size);
          frame->get_Time(&ms);
          std::printf("%04x %10.3f ms %7d bytes\n", id, ms, size);
        }
        ++frames;
      }
    }
  }
  std::fclose(file);
  return frames;
}
// --- README example ends ---
