#pragma once
// DTS parser (private stream 1, sub-streams 0x88 to 0x8F). Units are core frames: from a
// sync word, FSIZE + 1 bytes as the frame header says.

#include <cstdint>

#include "esparse/CESAudioParser.h"

namespace qelps {

class CDTSParser final : public CESAudioParser {
 public:
  static constexpr uint16_t kTag = kAudioTagDts;
  static constexpr int32_t kSamplesPerUnit = kDtsSamplesPerFrame;
  static constexpr double kPeriodNumerator = 46080000.0;  // 512 x 90000
  static constexpr int32_t kAssumedRate = 48000;

  explicit CDTSParser(IParserHost& host) : CESAudioParser(host) {}

  bool DetectFormat() override;
  uint32_t FindSync() override;
  uint32_t FindUnitEnd() override;
  void SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) override;
  const TAudioCodec& Codec() const override { return AudioCodec(kTag); }

 private:
  // Shifts bytes in until the register holds the sync word (the reader ends on it) or the
  // data ends (the reader backs up so that a sync word split there is found next time).
  uint32_t ScanForSync(int64_t minimum);
  uint32_t ScanForMatch() override { return ScanForSync(1); }

  uint32_t syncWord = 0;
};

}  // namespace qelps
