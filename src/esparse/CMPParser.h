#pragma once
// MPEG audio parser (stream_id 0xC0 to 0xDF). The first valid header decides the format;
// afterwards only MPEG-1 Layer II headers (first header Layer I or II), or MPEG-1 Layer III
// headers at the first header's bit rate, at that sampling frequency start units.

#include <cstdint>

#include "esparse/CESAudioParser.h"

namespace qelps {

class CMPParser final : public CESAudioParser {
 public:
  static constexpr uint16_t kTagLayer12 = kAudioTagMpeg;
  static constexpr uint16_t kTagLayer3 = kAudioTagMpegLayer3;
  static constexpr int32_t kLayerFormatI_II = 1;
  static constexpr int32_t kLayerFormatIII = 2;
  static constexpr uint32_t kSamplesPerUnit = kMpegAudioSamplesPerFrame;
  static constexpr uint32_t kLayer12Mask = 0xFFFE0C00;  // sync, version, layer, sampling
  static constexpr uint32_t kLayer3Mask = 0xFFFE0C00 | 0x0000F000;  // and the bit rate index
  static constexpr int32_t kBitsPerSample = 16;

  explicit CMPParser(IParserHost& host) : CESAudioParser(host) {}

  bool DetectFormat() override;
  uint32_t FindSync() override;
  uint32_t FindUnitEnd() override;
  void SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) override;
  const TAudioCodec& Codec() const override {
    return AudioCodec(layerFormat == kLayerFormatIII ? kTagLayer3 : kTagLayer12);
  }

  int32_t LayerFormat() const { return layerFormat; }

 private:
  bool Matches(uint32_t word) const { return (word & headerMask) == expectedHeader; }
  // Shifts bytes in until the register holds a matching header; the reader ends on it.
  uint32_t ScanForMatch() override;

  uint32_t header = 0;
  int32_t layerFormat = kLayerFormatI_II;
};

}  // namespace qelps
