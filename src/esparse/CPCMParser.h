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
  static constexpr uint16_t kTag = kAudioTagLpcm;
  static constexpr double kPeriodNumerator = 7200000.0;  // 80 samples x 90000
  static constexpr int32_t kDefaultRate = 48000;
  static constexpr int32_t kDefaultChannels = 2;
  static constexpr int32_t kDefaultBits = 16;

  explicit CPCMParser(IParserHost& host) : CESAudioParser(host) {}

  bool DetectFormat() override;
  uint32_t FindSync() override;
  uint32_t FindUnitEnd() override;
  void SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) override;
  void WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked) override;
  const TAudioCodec& Codec() const override { return AudioCodec(kTag); }

  uint8_t FrameCounter() const { return frameCounter; }

 protected:
  // PCM is timed by its byte count. Program streams stamp packets, not units, and some
  // writers stamp a packet's first byte or let their stamps run off the sample clock;
  // following such stamps makes the unit times irregular, and the signalled times then
  // disagree with the buffer model. A stamp within this distance of the sample clock
  // keeps the clock; a real break in the input moves it.
  static constexpr double kStampTolerance = 3600;  // 40 ms, 90 kHz
  double StampTolerance() const override { return kStampTolerance; }

 public:
  // Bytes of one unit from the live format block; 0 when the block describes no samples.
  int64_t UnitBytes() const;

 private:
  uint8_t frameCounter = 0;
};

}  // namespace qelps
