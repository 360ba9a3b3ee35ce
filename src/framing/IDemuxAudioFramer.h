#pragma once

#include <cstdint>

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Format of a DVD LPCM stream, read from its sub-stream header.
struct TLpcmParameters {
  int32_t channels = 0;
  int32_t samplesPerSec = 0;
  int32_t avgBytesPerSec = 0;
  int32_t blockAlign = 0;
  int32_t bitsPerSample = 0;
};

// What the program stream demultiplexer asks of an audio framer beyond the framer base. An
// audio framer implements it next to CBitStreamFrameParser; the demultiplexer finds it when
// the stream is created.
class IDemuxAudioFramer {
 public:
  // True while the framer's format block still has 0 samples per second.
  virtual bool NeedsLpcmParameters() const = 0;
  // Stores the LPCM parameters in the format block and derives the frame parameters.
  virtual void ApplyLpcmParameters(const TLpcmParameters& parameters) = 0;
  // One media sample of whole frames lasting at least durationMs (one reference), or leaves
  // *out null; endOfInput lets the last frames out.
  virtual HRESULT TakeAudio(double durationMs, bool endOfInput, IUnknown** out) = 0;

 protected:
  ~IDemuxAudioFramer() = default;
};

}  // namespace qelps
