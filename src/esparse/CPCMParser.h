#pragma once
// LPCM parser (private stream 1, sub-streams 0xA0 to 0xA7). The input is big-endian samples
// as they go on the disc; a unit is 80 samples of every channel. Only 16, 20 and 24 bits
// per sample have a code in the LPCM header: a stream announcing another depth delivers no
// units and its bytes are dropped.

#include <cstdint>

#include "esparse/CESAudioParser.h"

namespace qelps {

class CPCMParser final : public CESAudioParser {
 public:
  static constexpr uint16_t kTag = 0x674D;
  static constexpr double kPeriodNumerator = 7200000.0;  // 80 samples x 90000
  static constexpr int32_t kDefaultRate = 48000;
  static constexpr int32_t kDefaultChannels = 2;
  static constexpr int32_t kDefaultBits = 16;

  explicit CPCMParser(IParserHost& host) : CESAudioParser(host) {}

  bool DetectFormat() override;
  uint32_t FindSync() override;
  uint32_t FindUnitEnd() override;
  void SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) override;
  void WritePacketHeader(CPacket& packet, int32_t bytesAlreadyPacked) override;

  uint8_t FrameCounter() const { return frameCounter; }
  // Bytes of one unit from the live format block; 0 when the block describes no samples.
  int64_t UnitBytes() const;

 private:
  uint8_t frameCounter = 0;
};

}  // namespace qelps
