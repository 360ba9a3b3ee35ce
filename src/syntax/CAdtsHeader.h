#pragma once
// The fixed and variable ADTS header of AAC (ISO/IEC 13818-7 6.2.1, ISO/IEC 14496-3
// 1.A.2.2), read and written in field order.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TAdtsHeader {
  uint32_t id = 0;                // 1 bit: 0 MPEG-4, 1 MPEG-2
  uint32_t layer = 0;             // 2 bits, always 0
  uint32_t protectionAbsent = 1;  // 1 bit: 0 = a CRC word follows the header
  uint32_t profile = 1;           // 2 bits: audio object type minus 1
  uint32_t samplingIndex = 3;     // 4 bits
  uint32_t privateBit = 0;        // 1 bit
  uint32_t channelConfig = 2;     // 3 bits
  uint32_t originalCopy = 0;      // 1 bit
  uint32_t home = 0;              // 1 bit
  uint32_t copyrightBit = 0;      // 1 bit
  uint32_t copyrightStart = 0;    // 1 bit
  uint32_t frameLength = 0;       // 13 bits: header included
  uint32_t bufferFullness = 0x7FF;  // 11 bits
  uint32_t rawBlocks = 0;         // 2 bits: raw data blocks in the frame minus 1
};

class CAdtsHeader {
 public:
  static constexpr uint32_t kSync = 0xFFF;  // 12 bits
  static constexpr size_t kBytes = 7;       // without the CRC word
  static constexpr size_t kCrcBytes = 2;
  static constexpr uint32_t kFirstReservedSamplingIndex = 13;
  static constexpr int kSamplesPerRawBlock = 1024;
  // Bytes of the speaker mask, reserved word and profile word that precede the copied header
  // in the format block extra data of an ADTS stream.
  static constexpr size_t kExtraPrefixBytes = 8;
  static constexpr size_t kExtraBytes = kExtraPrefixBytes + kBytes;

  // Reads the header at p; false when short, when the sync or layer is wrong, the sampling
  // index is reserved or the frame is shorter than its header.
  static bool Read(const uint8_t* p, size_t n, TAdtsHeader& out);
  // Writes kBytes bytes.
  static void Write(uint8_t* p, const TAdtsHeader& h);

  static int SampleRate(uint32_t samplingIndex);  // 0 for reserved indexes
  static int Channels(uint32_t channelConfig);    // 0 when the configuration is in-band
  static uint32_t ChannelMask(uint32_t channelConfig);
  static int SamplesPerFrame(const TAdtsHeader& h) {
    return int(h.rawBlocks + 1) * kSamplesPerRawBlock;
  }
};

}  // namespace qelps
