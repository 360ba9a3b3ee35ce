#pragma once
// The LPCM audio sub-stream header of private stream 1: the common audio sub-stream fields
// (CPrivateAudioHeader), then the audio frame number, the format byte (quantisation,
// sampling frequency, channels) and the dynamic range byte.

#include <cstddef>
#include <cstdint>

#include "syntax/CPrivateAudioHeader.h"

namespace qelps {

struct TLpcmHeader {
  TPrivateAudioHeader common;
  uint8_t frameNumber = 0;  // low 5 bits; emphasis and mute flags above are 0
  int bitsPerSample = 16;   // 16, 20 or 24
  int sampleRate = 48000;   // 48000 or 96000
  int channels = 2;         // 1 to 8
  uint8_t dynamicRange = kNoDynamicRangeControl;

  static constexpr uint8_t kNoDynamicRangeControl = 0x80;
};

class CLpcmHeader {
 public:
  static constexpr size_t kBytes = 7;
  static constexpr size_t kFrameNumberOffset = 4;
  static constexpr size_t kFormatOffset = 5;
  static constexpr size_t kDynamicRangeOffset = 6;

  // Format byte: quantisation (2 bits), sampling frequency (2), reserved (1), channels - 1 (3).
  static constexpr int kQuantisationShift = 6;
  static constexpr int kSamplingShift = 4;
  static constexpr uint8_t kChannelsMask = 0x07;
  static constexpr uint32_t kQuantisationReserved = 3;
  static constexpr uint32_t kSampling96k = 1;  // odd codes are read as 96 kHz
  static constexpr int kBaseBits = 16;
  static constexpr int kBitsPerQuantisationStep = 4;
  static constexpr int kBaseRate = 48000;
  static constexpr int kHighRate = 96000;

  // Samples of every channel in one multiplexer access unit.
  static constexpr int kSamplesPerUnit = 80;
  // Units counted by the frame number wrap at this value.
  static constexpr int kFrameNumberModulo = 20;

  // True when the bit depth has a quantisation code (16, 20, 24).
  static bool IsSupportedDepth(int bitsPerSample);
  // The format byte for a depth, rate and channel count; false when the depth has no code.
  static bool MakeFormatByte(int bitsPerSample, int sampleRate, int channels, uint8_t& out);
  // Decodes a format byte; false for the reserved quantisation code.
  static bool ReadFormatByte(uint8_t b, int& bitsPerSample, int& sampleRate, int& channels);
  // Decodes a format byte taking every quantisation code as it stands (the reserved code 3
  // reads as 28 bits), for readers that pass damaged headers on rather than refuse them.
  static void DecodeFormatByte(uint8_t b, int& bitsPerSample, int& sampleRate, int& channels);

  static bool Read(const uint8_t* p, size_t n, TLpcmHeader& out);
  // Writes kBytes bytes; false (nothing written) when the depth has no code.
  static bool Write(uint8_t* p, const TLpcmHeader& h);
};

}  // namespace qelps
