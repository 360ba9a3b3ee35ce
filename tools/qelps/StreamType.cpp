/*
 * Works out what kind of stream an input is, from a TYPE: prefix on the argument or from the
 * leading bytes of the data. ParseInputArgument splits the argument first and records whether a
 * type was given; SniffInput then completes the same InputSpec once data is at hand. A given type
 * overrules the content, though WAV data is still recognised under an lpcm prefix. SniffContent
 * tests container and video signatures before it searches for audio sync words, which turn up by
 * chance more easily.
 */
#include "StreamType.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <vector>

#include "AudioHeaders.h"
#include "ToolError.h"
#include "Wav.h"
#include "syntax/CId3Tag.h"
#include "syntax/StreamIds.h"
#include "syntax/VideoHeaderBytes.h"

namespace qelps::tool {

namespace {

struct PrefixName {
  const char* name;
  StreamType type;
};
constexpr PrefixName kPrefixes[] = {
    {"m2v", StreamType::kMpeg12Video}, {"m1v", StreamType::kMpeg12Video}, {"m4v", StreamType::kMpeg4Video},
    {"mpa", StreamType::kMpegAudio},   {"ac3", StreamType::kAc3},         {"dts", StreamType::kDts},
    {"aac", StreamType::kAac},         {"lpcm", StreamType::kLpcm},       {"sub", StreamType::kSubpicture},
};

// The whole text must be consumed, so "16bit" and an empty string are refused; from_chars also
// takes no leading blank or plus sign.
bool ParseInt(const std::string& s, int& out) {
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// A header at `off` whose successor (when the data reaches it) is a header of the same kind.
bool ConfirmedMpegAudio(const uint8_t* d, size_t n, size_t off) {
  MpegAudioHeader h, next;
  // A length below the 4-byte header is refused; with 0 the header would be compared with itself
  // and confirm itself.
  if (!ParseMpegAudioHeader(d + off, n - off, h) || h.frameBytes < 4) return false;
  size_t nx = off + h.frameBytes;
  // Too little data to check the successor counts as confirmed: a 417-byte frame at offset 0 of
  // 419 bytes needs 421 and passes on its own header.
  if (nx + 4 > n) return true;  // a single frame
  return ParseMpegAudioHeader(d + nx, n - nx, next) && next.layer == h.layer && next.version == h.version;
}

bool ConfirmedAc3(const uint8_t* d, size_t n, size_t off) {
  Ac3Header h;
  if (!ParseAc3Header(d + off, n - off, h) || h.frameBytes < 8) return false;
  size_t nx = off + h.frameBytes;
  // Two bytes are enough here, because only the sync word of the next frame is tested.
  if (nx + 2 > n) return true;
  return IsAc3Sync(d + nx, n - nx);
}

bool ConfirmedAdts(const uint8_t* d, size_t n, size_t off) {
  AdtsHeader h, next;
  if (!ParseAdtsHeader(d + off, n - off, h)) return false;
  size_t nx = off + h.frameBytes;
  if (nx + 7 > n) return true;
  return ParseAdtsHeader(d + nx, n - nx, next);
}

}  // namespace

const char* TypeName(StreamType type) {
  switch (type) {
    case StreamType::kProgramStream: return "ps";
    case StreamType::kMpeg12Video: return "m2v";
    case StreamType::kMpeg4Video: return "m4v";
    case StreamType::kMpegAudio: return "mpa";
    case StreamType::kAc3: return "ac3";
    case StreamType::kDts: return "dts";
    case StreamType::kAac: return "aac";
    case StreamType::kLpcm: return "lpcm";
    case StreamType::kSubpicture: return "sub";
    case StreamType::kUnknown: break;
  }
  return "unknown";
}

InputSpec ParseInputArgument(const std::string& argument) {
  InputSpec spec;
  spec.path = argument;
  size_t colon = argument.find(':');
  // Without a colon, or with one in front, the whole argument is the path and the type is left to
  // sniffing.
  if (colon == std::string::npos || colon == 0) return spec;
  std::error_code ec;
  if (std::filesystem::exists(argument, ec)) return spec;  // a file name that holds a colon
  std::string prefix = argument.substr(0, colon);
  for (const auto& p : kPrefixes) {
    if (prefix != p.name) continue;
    spec.type = p.type;
    spec.typeGiven = true;
    std::string rest = argument.substr(colon + 1);
    if (p.type == StreamType::kLpcm) {
      // lpcm:RATE:CHANNELS:BITS:PATH
      std::vector<std::string> parts;
      size_t start = 0;
      // Only the first three colons split, so the file name may hold more:
      // "lpcm:48000:2:16:a:b.pcm" gives 48000, 2, 16 and "a:b.pcm".
      for (int i = 0; i < 3; ++i) {
        size_t c = rest.find(':', start);
        if (c == std::string::npos) UsageError(argument + ": expected lpcm:RATE:CHANNELS:BITS:FILE");
        parts.push_back(rest.substr(start, c - start));
        start = c + 1;
      }
      if (!ParseInt(parts[0], spec.lpcm.sampleRate) || !ParseInt(parts[1], spec.lpcm.channels) ||
          !ParseInt(parts[2], spec.lpcm.bitsPerSample))
        UsageError(argument + ": expected lpcm:RATE:CHANNELS:BITS:FILE with whole numbers");
      rest = rest.substr(start);
    }
    if (rest.empty()) UsageError(argument + ": no file name after the type prefix");
    spec.path = rest;
    return spec;
  }
  // Only a short alphanumeric word counts as an attempted prefix ("C:\x" style names aside).
  bool word = prefix.size() <= 5;
  for (char ch : prefix) word = word && std::isalnum(static_cast<unsigned char>(ch));
  // "foo:x" is reported as a mistyped prefix, while "C:\x" (one letter) and "my-file:1" (a hyphen,
  // too long) stay plain paths.
  if (word && prefix.size() > 1)
    UsageError(argument + ": unknown stream type '" + prefix + "' (known: m2v, m4v, mpa, ac3, dts, lpcm, sub)");
  return spec;
}

// The order of the tests matters, as the first match wins. The DTS tests look at offset 0 alone,
// whereas the other audio kinds are searched for over a window.
StreamType SniffContent(const uint8_t* d, size_t n) {
  if (StartCodeAt(d, n) == (mpeg12::kStartCodePrefix | kPackStartCode)) return StreamType::kProgramStream;
  if (n >= 12 && std::string(reinterpret_cast<const char*>(d), 4) == "RIFF" &&
      std::string(reinterpret_cast<const char*>(d + 8), 4) == "WAVE")
    return StreamType::kLpcm;
  // Video elementary streams: the first start code after any zero stuffing.
  size_t z = 0;
  while (z < n && z < 4096 && d[z] == 0) ++z;
  if (z >= 2) {
    // Steps back onto the last two zeros, which belong to the start code: with 00 00 00 00 01 B3,
    // z is 4 and the code is read from offset 2.
    const uint32_t code = StartCodeAt(d + z - 2, n - (z - 2));
    if (code == mpeg12::kSequenceHeaderCode) return StreamType::kMpeg12Video;
    // Zero lies below the upper bound as well but is no start code, so it has to be excluded
    // separately.
    if (code == mpeg4::kVisualObjectSequenceStart || (code != 0 && code <= mpeg4::kVideoObjectLayerLast))
      return StreamType::kMpeg4Video;
  }
  if (IsDtsSync(d, n)) return StreamType::kDts;
  if (IsOtherDtsSync(d, n)) return StreamType::kDts;
  // Audio: a confirmed sync near the start (after an ID3 tag for MPEG audio).
  size_t first = CId3Tag::Version2Bytes(d, n);
  // Limits where a frame may start, not how far its confirmation may look. A tag that reaches past
  // the data leaves no offset to try, and the result is kUnknown.
  size_t limit = std::min(n, first + 4096);
  for (size_t off = first; off + 4 <= limit; ++off) {
    if (IsAc3Sync(d + off, n - off) && ConfirmedAc3(d, n, off)) return StreamType::kAc3;
    if (ConfirmedAdts(d, n, off)) return StreamType::kAac;
    if (ConfirmedMpegAudio(d, n, off)) return StreamType::kMpegAudio;
  }
  return StreamType::kUnknown;
}

void SniffInput(InputSpec& spec, const uint8_t* data, size_t size) {
  StreamType sniffed = SniffContent(data, size);
  bool isWav = size >= 12 && std::string(reinterpret_cast<const char*>(data), 4) == "RIFF" &&
               std::string(reinterpret_cast<const char*>(data + 8), 4) == "WAVE";
  // A prefix other than lpcm keeps a WAV file from being treated as PCM here; the given type then
  // stands.
  if (isWav && (!spec.typeGiven || spec.type == StreamType::kLpcm)) {
    WavInfo info = ReadWavHeader(spec.path, data, size, size);
    spec.type = StreamType::kLpcm;
    spec.wav = true;
    // Figures written in an lpcm prefix take precedence over those in the WAV header.
    if (!spec.typeGiven) {
      spec.lpcm.sampleRate = info.sampleRate;
      spec.lpcm.channels = info.channels;
      spec.lpcm.bitsPerSample = info.bitsPerSample;
    }
    return;
  }
  if (spec.typeGiven) return;
  // The extension is consulted only when the content gave no match, and the comparison is
  // case-sensitive.
  if (sniffed == StreamType::kUnknown &&
      std::filesystem::path(spec.path).extension() == ".sub")
    sniffed = StreamType::kSubpicture;
  if (sniffed == StreamType::kUnknown)
    Fail(spec.path, "unknown stream type (no sequence header or audio sync word found; name it with a TYPE: prefix)");
  spec.type = sniffed;
}

}  // namespace qelps::tool
