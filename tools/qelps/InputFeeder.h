#pragma once
// Feeds one elementary stream input to the multiplexer, unit by unit, as the library expects
// it: MPEG-1/2 video cut into pictures by the raw video demultiplexer, MPEG-4 video one picture
// per sample, audio in chunks of whole frames behind its format block (LPCM converted to the
// carried layout), subpictures one unit per sample. Inputs are interleaved by the time of their
// next unit and read in pieces.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Com.h"
#include "InputCheck.h"
#include "InputWindow.h"
#include "MuxEngine.h"
#include "qelps/Demuxer.h"

namespace qelps::tool {

class InputFeeder {
 public:
  virtual ~InputFeeder() = default;
  // Time of the next unit in ms from the start of the input; done when Done().
  virtual double NextTimeMs() const = 0;
  virtual bool Done() const = 0;
  // Sends the next sample.
  virtual void SendNext(MuxEngine& engine) = 0;
  virtual uint64_t BytesRead() const = 0;
  // Once Done: hands the engine what the feeder kept for the check (a digest made elsewhere).
  virtual void Finish(MuxEngine&) {}

  uint16_t streamId = 0;
};

// Creates the feeder for an accepted input read through `input` (which outlives the feeder).
// `skipUnits` leading units are sent but not expected back (the multiplexer drops them).
// `digestHere`: the feeder may digest what it sends on its own thread (the engine checks).
std::unique_ptr<InputFeeder> MakeFeeder(const AcceptedInput& input, InputWindow& window, uint16_t streamId,
                                        size_t skipUnits = 0, bool digestHere = false);

// How many leading units of an audio input the multiplexer would drop: those timed before the
// first picture, which is due at `firstPictureTicks` (90 kHz) when audio starts at
// `audioDelayMs`.
size_t LeadingUnitsBefore(const AcceptedInput& audio, int64_t firstPictureTicks, int audioDelayMs);

// The first free stream id for the input's type, given the ids already used. With
// `numberAudioAcrossFormats` (DVD presets) every audio stream takes the lowest audio number no
// audio stream of any format has (AC-3 bd80, then MPEG audio c100, ...), as a DVD tells audio
// streams apart by that number.
uint16_t StreamIdFor(StreamType type, const std::vector<uint16_t>& used, const std::string& path,
                     bool numberAudioAcrossFormats = false);

// The number of an audio stream id (0 for bd80, c000, bda0 ...), or -1 for other streams.
int AudioNumberOf(uint16_t id);

}  // namespace qelps::tool
