#pragma once
// One multiplexer run: creates the multiplexer for a preset, applies the user's settings,
// declares the streams, passes samples in and writes every pack the library hands out to the
// output, which is renamed into place only when the run has succeeded. Unless told not to, it
// checks the output as it is produced (OutputCheck).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AtomicOutput.h"
#include "Com.h"
#include "Commands.h"
#include "OutputCheck.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"

namespace qelps::tool {

class MuxEngine {
 public:
  // `inputs` are the files the output must not replace ("-" = standard input).
  MuxEngine(const std::string& outPath, const MuxSettings& settings, const std::vector<std::string>& inputs);
  ~MuxEngine();

  // Fails naming the source when the library refuses the stream. LPCM of 20 or 24 bits
  // (`lpcmBits`) is checked as raw samples: `payload` handed to Send must be those.
  void AddStream(uint16_t id, int32_t extType, const std::string& source, const std::string& description,
                 int lpcmChannels = 0, int lpcmBits = 0);
  // Hands one sample to the stream and writes whatever output is ready. `payload` and `units`
  // are what the sample adds to the stream (for the check); a null `payload` says the caller
  // digests the stream itself and hands the digest over with SetDigest.
  void Send(uint16_t id, IUnknown* sample, const uint8_t* payload, size_t payloadSize, uint64_t units);
  // The digest of everything sent to the stream, made by the caller.
  void SetDigest(uint16_t id, ByteDigest digest);
  // Ends the program stream, finishes the check and puts the output in place.
  void Finish();

  int Preset() const { return preset_; }
  // Start delays in ms as the multiplexer holds them (preset and settings applied).
  int VideoDelayMs() const;
  int AudioDelayMs() const;
  const std::string& OutPath() const { return outPath_; }
  uint64_t BytesWritten() const { return out_->BytesWritten(); }
  const std::vector<SentStream>& Streams() const { return streams_; }
  bool Checked() const { return check_ != nullptr; }
  // One line per stream once Finish has compared them.
  const std::string& CheckSummary() const { return checkSummary_; }

 private:
  void Receive(int32_t mode);
  SentStream* Find(uint16_t id);

  std::string outPath_;
  MuxSettings settings_;
  int preset_ = 2;
  bool dvd_ = false;
  int32_t cellId_ = 1;
  double nextCellMs_ = -1;  // video time at which the next cell is announced (-1: none yet)
  double videoClockMs_ = 0;
  ComPtr<IQELPSMuxer> muxer_;
  OutputSet outputs_;
  OutputFile* out_ = nullptr;
  std::vector<SentStream> streams_;
  std::unique_ptr<OutputCheck> check_;
  std::string checkSummary_;
};

}  // namespace qelps::tool
