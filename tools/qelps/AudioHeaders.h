#pragma once
// What the tool reports and checks of the audio frame headers it meets: MPEG audio, AC-3 (and
// E-AC-3, to name it), DTS, ADTS. The headers are read by the library's syntax classes; each
// Parse function answers false when the bytes do not start a valid header.

#include <cstddef>
#include <cstdint>
#include <string>

namespace qelps::tool {

struct MpegAudioHeader {
  uint32_t word = 0;
  int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (the header's own coding)
  int layer = 0;    // 1, 2 or 3
  int bitrateIndex = 0;
  int bitrateKbps = 0;
  int sampleRate = 0;
  int padding = 0;
  int mode = 0;  // 3 = single channel
  int channels = 0;
  uint32_t frameBytes = 0;
  int samplesPerFrame = 0;
  std::string VersionName() const;  // "MPEG-1", "MPEG-2", "MPEG-2.5"
  bool IsMpeg1() const;
};
bool ParseMpegAudioHeader(const uint8_t* p, size_t avail, MpegAudioHeader& h);

struct Ac3Header {
  int fscod = 0;
  int frmsizecod = 0;
  int bsid = 0;
  int acmod = 0;
  int lfe = 0;
  int sampleRate = 0;
  int bitrateKbps = 0;
  int channels = 0;  // including the LFE channel
  uint32_t frameBytes = 0;
};
// Needs 8 bytes. E-AC-3 (bsid above 10) is reported with `bsid` set and answers true with
// frameBytes from its own frame size field, so that callers can name it.
bool ParseAc3Header(const uint8_t* p, size_t avail, Ac3Header& h);

struct DtsHeader {
  int sfreqCode = 0;
  int sampleRate = 0;  // 0 for a reserved code
  int rateCode = 0;
  int bitrateKbps = 0;  // 0 for open, variable or lossless rates
  int amode = 0;
  int channels = 0;  // including LFE
  int samplesPerFrame = 0;
  uint32_t frameBytes = 0;
};
// 16-bit big-endian core frames; needs kDtsHeaderBytes bytes.
inline constexpr size_t kDtsHeaderBytes = 12;
bool ParseDtsHeader(const uint8_t* p, size_t avail, DtsHeader& h);
// The other DTS sync forms (14-bit or little-endian), which the multiplexer does not take.
bool IsOtherDtsSync(const uint8_t* p, size_t avail);

struct AdtsHeader {
  int profile = 0;
  int sampleRate = 0;
  int channels = 0;
  uint32_t frameBytes = 0;
};
bool ParseAdtsHeader(const uint8_t* p, size_t avail, AdtsHeader& h);

// The bytes at p open with the AC-3 sync word (2 bytes) / the 16-bit big-endian DTS one (4).
bool IsAc3Sync(const uint8_t* p, size_t avail);
bool IsDtsSync(const uint8_t* p, size_t avail);

}  // namespace qelps::tool
