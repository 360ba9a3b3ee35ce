#pragma once
// One multiplexer run: creates the multiplexer for a preset, applies the user's settings,
// declares the streams, passes samples in and writes every pack the library hands out to the
// output file. Also keeps, per stream, what was sent, for the check after multiplexing.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Com.h"
#include "Commands.h"
#include "FileIO.h"
#include "Progress.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"

namespace qelps::tool {

// FNV-1a over a byte run, continued piece by piece.
struct ByteDigest {
  uint64_t hash = 1469598103934665603ull;
  uint64_t bytes = 0;
  void Add(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    bytes += size;
  }
  bool operator==(const ByteDigest& o) const { return hash == o.hash && bytes == o.bytes; }
};

struct SentStream {
  uint16_t id = 0;
  std::string source;  // the input it came from (file name)
  std::string description;
  uint64_t units = 0;  // frames or units sent
  ByteDigest digest;   // of the elementary stream bytes sent (audio: without format blocks)
};

class MuxEngine {
 public:
  MuxEngine(const std::string& outPath, const MuxSettings& settings);
  ~MuxEngine();

  // Fails naming the source when the library refuses the stream.
  void AddStream(uint16_t id, int32_t extType, const std::string& source, const std::string& description);
  // Hands one sample to the stream and writes whatever output is ready. `payload` and `units`
  // are what the sample adds to the stream (for the check after multiplexing).
  void Send(uint16_t id, IUnknown* sample, const uint8_t* payload, size_t payloadSize, uint64_t units);
  // Ends the program stream and closes the output.
  void Finish();

  int Preset() const { return preset_; }
  // Start delays in ms as the multiplexer holds them (preset and settings applied).
  int VideoDelayMs() const;
  int AudioDelayMs() const;
  const std::string& OutPath() const { return outPath_; }
  uint64_t BytesWritten() const { return out_ ? out_->BytesWritten() : written_; }
  const std::vector<SentStream>& Streams() const { return streams_; }

 private:
  void Receive(int32_t mode);
  SentStream* Find(uint16_t id);

  std::string outPath_;
  MuxSettings settings_;
  int preset_ = 2;
  bool dvd_ = false;
  ComPtr<IQELPSMuxer> muxer_;
  std::unique_ptr<OutputFile> out_;
  uint64_t written_ = 0;
  bool finished_ = false;
  std::vector<SentStream> streams_;
};

// Compares what was sent with what a demultiplexer finds in the output; fails naming the
// output and the first stream that did not arrive whole.
void CheckRoundTrip(const std::string& outPath, const std::vector<SentStream>& sent, bool quiet,
                    std::string* summary = nullptr);

}  // namespace qelps::tool
