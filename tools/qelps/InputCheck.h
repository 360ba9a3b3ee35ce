#pragma once
// What the multiplexer will take from an elementary stream, checked before multiplexing: an input
// that the library's parsers would drop (in whole or in part) is refused with the reason, so
// that nothing is lost silently. An accepted input comes with what the host must send with it
// (the audio format block, the access unit boundaries).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StreamType.h"

namespace qelps::tool {

struct Unit {
  size_t offset = 0;
  size_t size = 0;
};

struct AcceptedInput {
  InputSpec spec;
  std::string description;  // e.g. "MPEG-1 Layer II, 48000 Hz, 2 ch, 192 kbit/s"
  // Bytes to send (into the mapped file; for WAV the data chunk, converted while sending).
  size_t payloadOffset = 0;
  size_t payloadSize = 0;
  // Audio: the 18-byte block in the layout the multiplexer expects in front of every sample.
  std::array<uint8_t, 18> formatBlock{};
  int extType = 0;               // AddStream's ExtType
  std::vector<Unit> units;       // audio frames, MPEG-4 pictures or subpicture units
  double unitMs = 0;             // duration of one unit (audio frame, video frame)
  double unitTicks = 0;          // audio: the multiplexer's own unit period (90 kHz)
  double durationMs = 0;         // of the whole input
  uint64_t bytesLeftOut = 0;     // a tail the multiplexer would not take (said on stderr)
  std::string leftOutReason;
  int width = 0, height = 0;     // video
  double frameRate = 0;          // video
  int firstTemporalReference = 0;  // MPEG-1/2 video: of the first picture
  int sampleRate = 0, channels = 0, bitsPerSample = 0;  // audio
};

// Checks `data` (the whole input) against what the multiplexer accepts; fails with
// "FILE: reason" when it would drop the stream or part of it.
AcceptedInput CheckInput(const InputSpec& spec, const uint8_t* data, size_t size);

}  // namespace qelps::tool
