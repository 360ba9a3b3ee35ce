// The library example of the README, compiled here so that it keeps building: create the
// program stream demultiplexer by class identifier, feed it a file, pull every frame.
#include "ReadmeExample.h"

// --- README example begins ---
#include <algorithm>
#include <cstdio>
#include <vector>

#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

using namespace qelps;

// Prints one line per frame of every stream of a program stream or VOB; returns the count.
long ListFrames(const char* path) {
  IQELPSDemuxer* demuxer = nullptr;
  if (QelCreateInstance(CLSID_QELPSDemuxer, &demuxer) != S_OK) return -1;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) { demuxer->Release(); return -1; }
  long frames = 0;
  std::vector<uint8_t> chunk(64 * 1024);
  for (bool more = true; more;) {
    size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    more = n > 0;
    ISampleData* input = nullptr;                // a media sample holding the next bytes
    if (more && QelCreateInstance(CLSID_SampleData, &input) == S_OK) {
      uint8_t* buffer = nullptr;
      input->Allocate(static_cast<int32_t>(n));
      input->get_Buffer(&buffer);
      std::copy(chunk.begin(), chunk.begin() + n, buffer);
    }
    int32_t newStreams = 0;
    demuxer->SendData(input, &newStreams);       // no sample: end of input
    if (input) input->Release();
    int32_t count = 0;
    demuxer->get_StreamsCount(&count);
    for (int32_t i = 0; i < count; ++i) {
      uint16_t id = 0;
      demuxer->StreamIDGetAt(i, &id);
      IUnknown* out = nullptr;
      while (demuxer->ReceiveData(id, &out) == S_OK && out) {
        ISampleData* frame = nullptr;
        if (out->QueryInterface(IID_ISampleData, reinterpret_cast<void**>(&frame)) == S_OK) {
          int32_t size = 0;
          double ms = 0;
          frame->get_DataSize(&size);
          frame->get_Time(&ms);
          std::printf("%04x %8.3f ms %6d bytes\n", id, ms, size);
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
