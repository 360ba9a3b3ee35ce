#pragma once
// WAV files for LPCM: reading a WAV header (mux input), converting between WAV's little-endian
// samples and the big-endian DVD LPCM layout, and writing a WAV of demultiplexed LPCM.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FileIO.h"

namespace qelps::tool {

struct WavInfo {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  size_t dataOffset = 0;
  size_t dataSize = 0;
};

// Parses RIFF/WAVE with a PCM (or extensible PCM) "fmt " chunk; fails naming the file.
WavInfo ReadWavHeader(const std::string& path, const uint8_t* data, size_t size);

// The DVD LPCM layout of 20- and 24-bit samples: groups of interleaved samples (see
// LpcmGroupSamples), first the upper 16 bits of every sample of the group, then their low bits.
size_t LpcmGroupSamples(int channels);
// Bytes of one group (one sample period for 16 bits).
size_t LpcmGroupBytes(int channels, int bitsPerSample);

// WAV sample bytes (16 or 24 bits, little-endian) to DVD LPCM (big-endian, paired layout for 24
// bits). `size` must be a whole number of groups; a trailing partial group is left out.
void WavToDvdLpcm(const uint8_t* data, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out);

// DVD LPCM to WAV sample bytes (16 bits stay 16, 20 and 24 bits become 24-bit samples).
void DvdLpcmToWav(const uint8_t* data, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out);

// Writes a WAV file from DVD LPCM bytes fed in pieces; the sizes are filled in by Finish.
class WavWriter {
 public:
  WavWriter(const std::string& path, int sampleRate, int channels, int bitsPerSample);
  void AddLpcm(const uint8_t* data, size_t size);
  void Finish();

 private:
  void WriteHeader(uint32_t dataBytes);
  OutputFile file_;
  int sampleRate_, channels_, lpcmBits_, wavBits_;
  std::vector<uint8_t> carry_;  // an incomplete group waiting for the next piece
  std::vector<uint8_t> scratch_;
  uint64_t dataBytes_ = 0;
};

}  // namespace qelps::tool
