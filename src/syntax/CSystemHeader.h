#pragma once
// The system header (ISO/IEC 13818-1 2.5.3.5; ISO/IEC 11172-1 2.4.3.2), read from its start
// code on. Its stream entries run while the next bit is 1, as the syntax defines them;
// header_length is checked against them but does not decide where they end.

#include <cstddef>
#include <cstdint>
#include <span>

#include "syntax/PackLayerSyntax.h"

namespace qelps {

class CSystemHeader {
 public:
  static constexpr int32_t kFixedBytes = 12;  // start code to the last flag byte
  static constexpr int32_t kEntryBytes = 3;
  // header_length cannot describe more entries than this; a longer run of entry-like bytes
  // is damage, and reading stops there.
  static constexpr size_t kMaxEntries = (0xFFFF - (kFixedBytes - kPesFixedPrefix)) / kEntryBytes;

  struct TEntry {
    uint8_t streamId = 0;
    uint8_t bufferBoundScale = 0;   // P-STD_buffer_bound_scale
    uint16_t bufferSizeBound = 0;   // P-STD_buffer_size_bound
  };

  // Reads the header at bytes[0] (00 00 01 BB) in the given form (1 or 2). NeedMore until
  // the entries and the byte after them (whose first bit ends them) are there; Damaged for a
  // wrong start code, marker bit or entry prefix, or a header_length other than the entries'.
  EHeaderRead Read(std::span<const uint8_t> bytes, int32_t mpegVersion) noexcept;
  // Entry i (below entryCount) of the header that Read accepted from the same bytes.
  static TEntry Entry(std::span<const uint8_t> bytes, size_t i) noexcept;

  uint16_t headerLength = 0;
  uint32_t rateBound = 0;  // units of 50 bytes per second
  uint8_t audioBound = 0;
  uint8_t fixedFlag = 0;
  uint8_t cspsFlag = 0;
  uint8_t audioLockFlag = 0;
  uint8_t videoLockFlag = 0;
  uint8_t videoBound = 0;
  uint8_t packetRateRestrictionFlag = 0;  // MPEG-2 only
  size_t entryCount = 0;
  size_t size = 0;  // bytes from the start code to the end of the last entry

 private:
  static constexpr int32_t kRateBoundBits = 22;
  static constexpr int32_t kAudioBoundBits = 6;
  static constexpr int32_t kVideoBoundBits = 5;
  static constexpr int32_t kMpeg2ReservedBits = 7;  // after packet_rate_restriction_flag
  static constexpr int32_t kMpeg1ReservedBits = 8;  // reserved_byte
  static constexpr int32_t kStreamIdBits = 8;
  static constexpr uint32_t kEntryPrefix = 0x3;     // '11'
  static constexpr int32_t kEntryPrefixBits = 2;
  static constexpr int32_t kSizeBoundBits = 13;
};

}  // namespace qelps
