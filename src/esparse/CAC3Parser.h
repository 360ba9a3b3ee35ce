#pragma once
// AC-3 parser (private stream 1, sub-streams 0x80 to 0x87). Detection reads three
// consecutive 48 kHz frames and takes the channel mode two of them share; units are then
// cut at frame length from the format block, or at the next sync word whose sampling
// frequency and channel mode match.

#include <cstdint>

#include "syntax/CAc3Info.h"
#include "esparse/CESAudioParser.h"

namespace qelps {

class CAC3Parser final : public CESAudioParser {
 public:
  static constexpr uint16_t kTag = kAudioTagAc3;
  static constexpr uint32_t kSamplesPerUnit = CAc3Info::kSamplesPerFrame;
  static constexpr double kFramePeriod = 2880.0;  // 1536 samples at 48 kHz
  // Big-endian word of frame bytes 4 to 7: fscod (top 2 bits) and acmod (bits 15 to 13).
  static constexpr uint32_t kHeaderMask = 0xC000E000;
  static constexpr int kDetectFrames = 3;

  explicit CAC3Parser(IParserHost& host);

  bool DetectFormat() override;
  uint32_t FindSync() override;
  uint32_t FindUnitEnd() override;
  void SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) override;
  const TAudioCodec& Codec() const override { return AudioCodec(kTag); }

  const CAc3Info& Info() const { return ac3Info; }

  // acmod -> channel code used by SetFormat, and the acmod bits of a channel code.
  static int32_t ChannelCodeOfAcmod(uint32_t acmod);
  static uint32_t AcmodBitsOfChannelCode(int32_t code);

 private:
  // Hands the bytes [from, to) of the storage to the header decoder.
  bool DecodeRange(int64_t from, int64_t to);
  // Length of the frame whose header is at `at`, 0 when it is no valid header.
  int64_t OwnFrameLength(int64_t at) const;
  // Shifts bytes in until a sync word whose fscod and acmod match; the reader ends on it.
  uint32_t ScanForMatch() override;

  uint16_t syncWord = 0;
  CAc3Info ac3Info;
};

}  // namespace qelps
