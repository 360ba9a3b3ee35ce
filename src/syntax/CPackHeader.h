#pragma once
// The pack header of an MPEG-2 program stream (ISO/IEC 13818-1 2.5.3.3) or an MPEG-1 system
// stream (ISO/IEC 11172-1 2.4.3.2), read from its start code on. The two forms are told apart
// by the bits after the start code: '01' MPEG-2, anything else is read as MPEG-1 ('0010').

#include <cstdint>
#include <span>

#include "syntax/PackLayerSyntax.h"

namespace qelps {

class CPackHeader {
 public:
  static constexpr int32_t kMpeg2Bytes = 14;  // without stuffing
  static constexpr int32_t kMpeg1Bytes = 12;
  static constexpr int32_t kMaxStuffing = 7;  // 3-bit pack_stuffing_length
  static constexpr int32_t kMaxBytes = kMpeg2Bytes + kMaxStuffing;
  static constexpr int32_t kMuxRateBits = 22;
  static constexpr int32_t kMuxRateUnit = 50;  // bytes per second

  // Reads the header at bytes[0] (00 00 01 BA). NeedMore until the header and its stuffing
  // bytes are all there; Damaged for a wrong start code, form, marker bit or stuffing byte
  // (the fields are read all the same).
  EHeaderRead Read(std::span<const uint8_t> bytes) noexcept;
  // Read without its fast path for whole MPEG-2 headers: the same answer, field for field.
  EHeaderRead ReadGeneral(std::span<const uint8_t> bytes) noexcept;

  // The form told by the byte after the start code: 2 for '01', else 1.
  static int32_t VersionOf(uint8_t firstByte) noexcept { return (firstByte >> 6) == kMpeg2Syntax ? 2 : 1; }

  int32_t mpegVersion = 0;    // 1 or 2; 0 before the byte after the start code was seen
  uint64_t scrBase = 0;       // 90 kHz, 33 bits
  uint32_t scrExtension = 0;  // 27 MHz below one tick; 0 in MPEG-1
  uint32_t muxRate = 0;       // program_mux_rate / mux_rate, in units of 50 bytes per second
  int32_t stuffingLength = 0; // MPEG-2 pack_stuffing_length
  int32_t size = 0;           // bytes from the start code to the end of the stuffing

  bool operator==(const CPackHeader&) const = default;

  // System clock reference at 27 MHz (MPEG-1 clocks scaled by 300).
  int64_t Scr() const noexcept { return static_cast<int64_t>(scrBase) * kScrPerTick + scrExtension; }

 private:
  static constexpr uint32_t kMpeg2Syntax = 1;      // '01'
  static constexpr int32_t kMpeg2SyntaxBits = 2;
  static constexpr uint32_t kMpeg1Syntax = 0x2;    // '0010'
  static constexpr int32_t kMpeg1SyntaxBits = 4;
  static constexpr int32_t kReservedBits = 5;
  static constexpr int32_t kStuffingLengthBits = 3;

  // An MPEG-2 header whole in the bytes (its stuffing too), read from whole bytes; false,
  // deciding nothing, for any other.
  bool ReadCommonMpeg2(std::span<const uint8_t> bytes, EHeaderRead& result) noexcept;
};

}  // namespace qelps
