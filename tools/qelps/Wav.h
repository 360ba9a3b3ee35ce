#pragma once
// LPCM sample layouts: WAV files (little-endian samples), raw big-endian samples (what
// `lpcm:RATE:CHANNELS:BITS:` inputs and demultiplexed .lpcm files hold: 2 bytes a sample for 16
// bits, 3 for 20 and 24 bits, a 20-bit sample in the upper 20 bits of its 3 bytes), and the DVD
// layout the program stream carries, where 20- and 24-bit samples come in groups.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AtomicOutput.h"

namespace qelps::tool {

struct WavInfo {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  uint64_t dataOffset = 0;
  uint64_t dataSize = 0;
};

// Parses RIFF/WAVE with a PCM (or extensible PCM) "fmt " chunk from the first `size` bytes of a
// file of `fileSize` bytes; fails naming the file.
WavInfo ReadWavHeader(const std::string& path, const uint8_t* data, size_t size, uint64_t fileSize);

// Bytes of one raw (or WAV) sample: 2 for 16 bits, 3 for 20 and 24 bits.
size_t RawSampleBytes(int bitsPerSample);

// The DVD layout of 20- and 24-bit samples: groups of interleaved samples (see
// LpcmGroupSamples), first the upper 16 bits of every sample of the group, then their low bits
// (a byte each at 24 bits, a nibble each at 20 bits, the earlier sample in the upper nibble).
size_t LpcmGroupSamples(int channels);
// Carried bytes of one group (one sample period for 16 bits), and raw bytes of the same samples.
size_t LpcmGroupBytes(int channels, int bitsPerSample);
size_t RawGroupBytes(int channels, int bitsPerSample);

// Raw big-endian samples to the carried layout and back; only whole groups are converted (a
// trailing part group is left out). The low 4 bits of raw 20-bit samples are not carried.
void RawToDvdLpcm(const uint8_t* raw, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out);
void DvdLpcmToRaw(const uint8_t* carried, size_t size, int channels, int bitsPerSample, std::vector<uint8_t>& out);

// Reverses the bytes of every sample: WAV samples to raw big-endian ones and back (a WAV holds
// 20-bit samples as 24-bit ones).
void SwapSampleBytes(const uint8_t* in, size_t size, int bitsPerSample, std::vector<uint8_t>& out);

// Turns a stream of carried LPCM bytes, fed in pieces of any size, into raw samples.
class LpcmUngrouper {
 public:
  LpcmUngrouper(int channels, int bitsPerSample) : channels_(channels), bits_(bitsPerSample) {}
  // The raw samples of the whole groups so far (valid until the next call).
  const std::vector<uint8_t>& Add(const uint8_t* data, size_t size);

 private:
  int channels_, bits_;
  std::vector<uint8_t> carry_, joined_, raw_;
};

// Writes a WAV file from carried LPCM bytes fed in pieces; the sizes are filled in by Finish.
class WavWriter {
 public:
  WavWriter(OutputFile& file, int sampleRate, int channels, int bitsPerSample);
  void AddLpcm(const uint8_t* data, size_t size);
  void Finish();

 private:
  void WriteHeader(uint32_t dataBytes, bool patch);
  OutputFile& file_;
  int sampleRate_, channels_, wavBits_;
  LpcmUngrouper ungroup_;
  std::vector<uint8_t> scratch_;
  uint64_t dataBytes_ = 0;
};

}  // namespace qelps::tool
