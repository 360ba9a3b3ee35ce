#pragma once
// What a stream parser needs from the multiplexer stream that owns it. The multiplexer's
// stream implements this; tests use a small fake.

#include <cstdint>

namespace qelps {

// Time base shared by all parsers of one multiplexer: every input stamp is rebased on it.
// Cleared when the multiplexer is reset.
struct TTimeBase {
  bool set = false;
  int64_t value = 0;  // 90 kHz
};

// Multiplexer settings a parser reads once, when it is created.
struct TParserSettings {
  uint16_t streamId = 0;           // high byte stream_id, low byte sub-stream id
  int64_t ticksPerPack = 0;        // 27 MHz; 0 until the first start after a reset
  int32_t sectorsDelay = 0;        // packs
  int32_t videoDelay = 0;          // milliseconds
  int32_t audioDelay = 0;          // milliseconds
  int32_t privateDelay = 0;        // milliseconds
  int32_t defaultTimestampsMode = 0;
};

// Entries of the pack writer's default P-STD table, by stream format.
enum class EPstdDefault : int {
  Mpeg1Video = 0,
  Mpeg2Video = 1,
  Mpeg4Video = 2,
  MpegAudio = 3,    // Layer I or II
  MpegAudioL3 = 4,  // Layer III
  PrivateAudio = 5, // AC-3, DTS, LPCM
};

class IParserHost {
 public:
  virtual TParserSettings ParserSettings() const = 0;
  virtual TTimeBase& SharedTimeBase() = 0;
  // Sets the stream's P-STD size bound and scale from the given entry of the pack writer's
  // default table and gives its buffer model a capacity and free space of size x scale.
  virtual void ApplyDefaultPstd(EPstdDefault entry) = 0;
  // The video stream's own buffer needs `bytes` (its sequence header's vbv_buffer_size):
  // where the multiplexer's format allows, the stream's buffer is made at least that large.
  virtual void RequireVideoBuffer(int32_t /*bytes*/) {}

 protected:
  ~IParserHost() = default;
};

}  // namespace qelps
