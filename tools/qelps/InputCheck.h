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

#include "InputWindow.h"
#include "StreamType.h"

namespace qelps::tool {

struct Unit {
  uint64_t offset = 0;
  size_t size = 0;
};

struct AcceptedInput {
  InputSpec spec;
  std::string description;  // e.g. "MPEG-1 Layer II, 48000 Hz, 2 ch, 192 kbit/s"
  // Bytes to send (offsets into the input; for WAV the data chunk, converted while sending).
  // Pipes (MPEG-1/2 video only): payloadSize is 0, the input is sent to its end.
  uint64_t payloadOffset = 0;
  uint64_t payloadSize = 0;
  // Audio: the 18-byte block in the layout the multiplexer expects in front of every sample.
  std::array<uint8_t, 18> formatBlock{};
  int extType = 0;               // AddStream's ExtType
  std::vector<Unit> units;       // audio frames, MPEG-4 pictures or subpicture units
  double unitMs = 0;             // duration of one unit (audio frame, video frame)
  std::vector<double> unitTimesMs;  // subpictures: each unit's presentation time
  double firstPictureMs = 0;        // video: when the multiplexer shows the first picture
  double unitTicks = 0;          // audio: the multiplexer's own unit period (90 kHz)
  double durationMs = 0;         // of the whole input
  uint64_t bytesLeftOut = 0;     // a tail the multiplexer would not take (said on stderr)
  std::string leftOutReason;
  int width = 0, height = 0;     // video
  double frameRate = 0;          // video
  int firstTemporalReference = 0;  // MPEG-1/2 video: of the first picture
  int sampleRate = 0, channels = 0, bitsPerSample = 0;  // audio
};

// Checks the input against what the multiplexer accepts, reading it through `input`; fails with
// "FILE: reason" when it would drop the stream or part of it. A pipe can be checked only where
// its first bytes tell (MPEG-1/2 video); other kinds of input must be files.
AcceptedInput CheckInput(const InputSpec& spec, InputWindow& input);

}  // namespace qelps::tool
