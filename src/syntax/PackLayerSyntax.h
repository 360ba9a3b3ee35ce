#pragma once
// What the readers of the system layer's headers (CPackHeader, CSystemHeader, CPesHeader)
// share with each other and with the multiplexer's writers: the result of a read, the fixed
// sizes, and the 33-bit time stamp form (ISO/IEC 13818-1 2.4.3.6 and 2.5.3.3; ISO/IEC 11172-1
// 2.4.3.2 and 2.4.3.3).

#include <cstdint>
#include <span>

#include "syntax/CSpanBits.h"
#include "syntax/StreamIds.h"

namespace qelps {

// Result of reading a header from the bytes at hand.
//   Ok        the header is complete and its fixed bits are as the layout has them;
//   NeedMore  the bytes end before the header does (nothing seen so far is wrong);
//   Damaged   the header is complete but a fixed bit or a length is wrong, or the bytes seen
//             already show that it cannot be read. The fields are filled as far as read.
enum class EHeaderRead : uint8_t { Ok, NeedMore, Damaged };

// Start code prefix and identifier.
inline constexpr int32_t kStartCodeBytes = 4;
inline constexpr int32_t kStartCodePrefixBits = 24;
inline constexpr uint32_t kStartCodePrefixValue = 0x000001;
inline constexpr int32_t kStartCodeIdBits = 8;

// Whether bytes begin with a start code prefix (00 00 01) and one more byte.
constexpr bool IsStartCode(std::span<const uint8_t> bytes) noexcept {
  return bytes.size() >= static_cast<size_t>(kStartCodeBytes) && bytes[0] == kStartCodePrefix[0] &&
         bytes[1] == kStartCodePrefix[1] && bytes[2] == kStartCodePrefix[2];
}
// The identifier byte of the start code at bytes[0] (IsStartCode holds).
constexpr uint8_t StartCodeId(std::span<const uint8_t> bytes) noexcept { return bytes[sizeof kStartCodePrefix]; }

// A PES packet begins with its start code and the 16-bit PES_packet_length, which counts the
// bytes after it; so do the system header (header_length) and every packet without a header.
inline constexpr int32_t kPesLengthOffset = 4;
inline constexpr int32_t kPesFixedPrefix = 6;
inline constexpr int32_t kPesLengthBits = 16;

inline constexpr uint8_t kStuffingByte = 0xFF;

// The 5-byte time stamp: a 4-bit prefix, then the 33 bits as 3 + 15 + 15, each part followed
// by a marker bit. The prefixes are those of PTS_DTS_flags ('0010' a PTS alone, '0011' a PTS
// before a DTS, '0001' the DTS); the MPEG-1 SCR takes '0010' as well.
inline constexpr int32_t kTimeStampBytes = 5;
inline constexpr int32_t kTimeStampPrefixBits = 4;
inline constexpr uint8_t kPrefixPtsOnly = 0x2;
inline constexpr uint8_t kPrefixPtsWithDts = 0x3;
inline constexpr uint8_t kPrefixDts = 0x1;
inline constexpr int32_t kTimeStampHighBits = 3;
inline constexpr int32_t kTimeStampPartBits = 15;

// 27 MHz system clock per 90 kHz tick; the SCR extension counts 27 MHz below one tick.
inline constexpr int64_t kScrPerTick = 300;
inline constexpr int32_t kScrExtensionBits = 9;

// (P-)STD buffer size units of the two scales.
inline constexpr int32_t kPstdScaleSmall = 128;   // P-STD_buffer_scale 0; required for audio
inline constexpr int32_t kPstdScaleLarge = 1024;  // P-STD_buffer_scale 1

// The 33 bits of a time stamp whose prefix has been read (3 bits, marker, 15, marker, 15,
// marker); markersOk is cleared when a marker bit is 0.
inline uint64_t ReadTimeStampBits(CSpanBitReader& bits, bool& markersOk) noexcept {
  uint64_t value = bits.Read(kTimeStampHighBits);
  markersOk &= bits.Marker();
  value = value << kTimeStampPartBits | bits.Read(kTimeStampPartBits);
  markersOk &= bits.Marker();
  value = value << kTimeStampPartBits | bits.Read(kTimeStampPartBits);
  markersOk &= bits.Marker();
  return value;
}

}  // namespace qelps
