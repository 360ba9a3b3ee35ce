// The library example of the README, compiled here so that it keeps building: create the
// program stream demultiplexer by class identifier, feed it a file, pull every frame.
#include "ReadmeExample.h"

// --- README example begins ---
#include <cstdio>
#include <cstring>

#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

using namespace qelps;

// Prints one line per frame of every stream of a program stream or VOB; returns the count.
long ListFrames(const char* path) {
  IQELPSDemuxer* demuxer = nullptr;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  if (QelCreateInstance(CLSID_QELPSDemuxer, &demuxer) != S_OK) return std::fclose(file), -1;
  long frames = 0;
  for (bool more = true; more;) {
    uint8_t chunk[65536];
    size_t n = std::fread(chunk, 1, sizeof chunk, file);
    ISampleData* input = nullptr;  // no sample at all means: end of input
    if ((more = n > 0) && QelCreateInstance(CLSID_SampleData, &input) == S_OK) {
      uint8_t* buffer = nullptr;
      input->Allocate(static_cast<int32_t>(n));
      input->get_Buffer(&buffer);
      std::memcpy(buffer, chunk, n);
    }
    demuxer->SendData(input, nullptr);
    if (input) input->Release();
    int32_t streams = 0;
    demuxer->get_StreamsCount(&streams);
    for (int32_t i = 0; i < streams; ++i) {
      uint16_t id = 0;
      IUnknown* out = nullptr;
      demuxer->StreamIDGetAt(i, &id);
      while (demuxer->ReceiveData(id, &out) == S_OK && out) {  // one whole frame per call
        ISampleData* frame = nullptr;
        if (out->QueryInterface(IID_ISampleData, reinterpret_cast<void**>(&frame)) == S_OK) {
          int32_t size = 0;
          double ms = 0;
          frame->get_DataSize(&size);
          frame->get_Time(&ms);
          std::printf("%04x %10.3f ms %7d bytes\n", id, ms, size);
          frame->Release();
        }
        out->Release();
        ++frames;
      }
    }
  }
  std::fclose(file);
  demuxer->Release();
  return frames;
}
// --- README example ends ---
