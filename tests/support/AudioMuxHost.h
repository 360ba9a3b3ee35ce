#pragma once
// A host for the audio tests that drives the program stream multiplexer through its public
// interface: an MPEG-2 video stream and audio streams go in sample by sample, in time order,
// the way an authoring application feeds it, and the program stream comes out.

#include <cstdint>
#include <string>
#include <vector>

#include "qelps/AudioFormatBlock.h"

namespace qelps::test {

struct TMuxAudioInput {
  uint16_t streamId = 0;
  std::vector<uint8_t> es;           // the elementary stream
  TAudioFormatBlock block;           // heads every sample
  std::vector<size_t> sampleStarts;  // where each sample begins in es
  std::vector<double> sampleTimesMs;
  // Bad input: before each sample, also send one shorter than its own format block.
  bool sendShortSamples = false;
};

// Audio samples of whole frames (one frame each) with their times, the frames found with
// the frame header readers; LPCM in samples of `lpcmSamplesPerChunk` sample groups.
// `startMs` is the time of the first frame. False when the stream cannot be cut.
bool PrepareAudioInput(uint16_t streamId, const std::vector<uint8_t>& es, double startMs,
                       TMuxAudioInput& out, int lpcmSamplesPerChunk = 480);

// Multiplexes the video elementary stream (first picture at startMs) with the audio
// inputs under the preset; "" and a recorded failure when an operation fails.
std::vector<uint8_t> MuxWithVideo(int preset, const std::vector<uint8_t>& m2v, double startMs,
                                  const std::vector<TMuxAudioInput>& audio);

}  // namespace qelps::test
