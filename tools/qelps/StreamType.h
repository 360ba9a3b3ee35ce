#pragma once
// Kinds of input the tool recognises, and how an input argument names its file and type.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelps::tool {

enum class StreamType {
  kUnknown,
  kProgramStream,  // MPEG-1 system stream, MPEG-2 program stream or VOB
  kMpeg12Video,
  kMpeg4Video,
  kMpegAudio,
  kAc3,
  kDts,
  kAac,  // ADTS; recognised so that it can be refused by name
  kLpcm,
  kSubpicture,
};

// Short name used in prefixes and tables: "m2v", "m4v", "mpa", "ac3", "dts", "aac", "lpcm", "sub".
const char* TypeName(StreamType type);

struct LpcmFormat {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
};

struct InputSpec {
  std::string path;
  StreamType type = StreamType::kUnknown;
  bool typeGiven = false;  // named by a TYPE: prefix
  bool wav = false;        // a WAV file (little-endian PCM) rather than raw big-endian LPCM
  LpcmFormat lpcm;         // from the lpcm:RATE:CHANNELS:BITS: prefix or the WAV header
  std::string timesPath;   // subpictures: the file holding the units' times
};

// Splits an argument of the form [TYPE:]PATH. A prefix that is not a known type is an argument
// error (exit code 2) unless a file of that whole name exists.
InputSpec ParseInputArgument(const std::string& argument);

// The type of an input from its first bytes (and, for subpictures only, the ".sub" extension).
// Fills `spec.type`, `spec.wav` and, for WAV files, `spec.lpcm`; fails naming the file when the
// content is not recognised.
void SniffInput(InputSpec& spec, const uint8_t* data, size_t size);

// Content sniffing alone: kUnknown when nothing matches.
StreamType SniffContent(const uint8_t* data, size_t size);

}  // namespace qelps::tool
