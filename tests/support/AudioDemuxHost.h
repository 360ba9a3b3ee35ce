#pragma once
// A host for the audio tests that drives the program stream demultiplexer through its public
// interface: the program stream goes in in pieces, and one stream's frames come out, one
// sample per frame (ReceiveData) or gathered by duration (ReceiveAudio).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qelps/AudioFormatBlock.h"

namespace qelps::test {

struct TOutSample {
  std::vector<uint8_t> audio;  // behind the format block and its extra bytes
  TAudioFormatBlock block;
  double timeMs = 0;
  bool timePresent = false;
  double durationMs = 0;
  bool discontinuity = false;
};

struct TDemuxed {
  std::vector<TOutSample> samples;
  std::vector<uint8_t> joined;  // the audio of all samples
  int32_t tag = 0, rate = 0, channels = 0, bitRate = 0;
  bool described = false;  // the stream's format description was there
};

enum class ETake { kReceiveData, kReceiveAudio };

TDemuxed Demux(const std::vector<uint8_t>& ps, uint16_t streamId, ETake take = ETake::kReceiveData,
               double durationMs = 0, size_t piece = 65536);

}  // namespace qelps::test
