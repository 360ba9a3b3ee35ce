/*
 * Decodes a pack header into the object's own fields by one of two routes. Read first tries
 * ReadCommonMpeg2, which loads eight bytes as one word and cuts the fields out by shifting; input
 * it declines goes to ReadGeneral, which walks the bits in order and also handles MPEG-1, wrong
 * start codes and headers cut short. NeedMore can come only from ReadGeneral. Both clear the
 * object before filling it, so nothing carries over from an earlier header.
 */
#include "syntax/CPackHeader.h"

#include <cstring>

#include "syntax/StreamIds.h"

namespace qelps {

namespace {

// The MPEG-2 pack header after its start code as one 64-bit word (bytes 4 to 11), fields at
// their bit offsets from its top: '01', the SCR base in 3 + 15 + 15 bits and the SCR
// extension, each followed by a marker bit, then the first 16 bits of program_mux_rate.
// Byte 12 holds its last 6 bits and two marker bits, byte 13 5 reserved bits and
// pack_stuffing_length.
constexpr int kWordBytes = 8;
// Each offset is the previous one plus that field's width, so changing one width moves all later
// fields; the static_assert catches a layout that no longer leaves 16 mux rate bits in the word.
constexpr int kScrHighAt = 2;
constexpr int kMarker1At = kScrHighAt + kTimeStampHighBits;
constexpr int kScrMidAt = kMarker1At + 1;
constexpr int kMarker2At = kScrMidAt + kTimeStampPartBits;
constexpr int kScrLowAt = kMarker2At + 1;
constexpr int kMarker3At = kScrLowAt + kTimeStampPartBits;
constexpr int kExtensionAt = kMarker3At + 1;
constexpr int kMarker4At = kExtensionAt + kScrExtensionBits;
constexpr int kMuxRateAt = kMarker4At + 1;
constexpr int kMuxRateTailBits = 6;  // in byte 12
constexpr int kMuxRateHeadBits = 8 * kWordBytes - kMuxRateAt;
static_assert(kMuxRateHeadBits + kMuxRateTailBits == CPackHeader::kMuxRateBits);
constexpr uint8_t kByte12Markers = 0x3;

// Offsets count from the top bit, so the marker at offset 5 becomes bit 63 - 5 = 58 of the word.
constexpr uint64_t MarkerBit(int at) { return uint64_t{1} << (8 * kWordBytes - 1 - at); }
constexpr uint64_t kMarkers = MarkerBit(kMarker1At) | MarkerBit(kMarker2At) | MarkerBit(kMarker3At) | MarkerBit(kMarker4At);
constexpr uint8_t kStuffingLengthMask = 0x7;

// Shifts the field's last bit down to bit 0 and masks off what lies above it: for the 3 bits at
// offset 2 the shift is 64 - 2 - 3 = 59 and the mask is 7.
constexpr uint64_t At(uint64_t word, int at, int bits) {
  return (word >> (8 * kWordBytes - at - bits)) & ((uint64_t{1} << bits) - 1);
}

}  // namespace

// Inlined into Read, its one caller: every pack comes here.
inline bool CPackHeader::ReadCommonMpeg2(std::span<const uint8_t> bytes, EHeaderRead& result) noexcept {
  constexpr size_t kFixed = static_cast<size_t>(kMpeg2Bytes);
  // The size test has to stand first, because the tests after it and the loads below index up to
  // byte 13.
  if (bytes.size() < kFixed || !IsStartCode(bytes) || StartCodeId(bytes) != kPackStartCode ||
      VersionOf(bytes[kStartCodeBytes]) != 2) {
    return false;
  }
  const uint8_t* b = bytes.data() + kStartCodeBytes;
  uint64_t word = 0;
  // The copy avoids an unaligned 64-bit access; the swap then puts the first stream byte on top,
  // as the offsets expect, given a little-endian host.
  std::memcpy(&word, b, sizeof word);
  word = __builtin_bswap64(word);
  const uint8_t tail = b[kWordBytes];
  const int32_t stuffing = b[kWordBytes + 1] & kStuffingLengthMask;
  // With a stuffing length of 3 the header needs 17 bytes. Declining here, before any field is
  // touched, leaves it to ReadGeneral to answer NeedMore.
  if (bytes.size() < kFixed + static_cast<size_t>(stuffing)) return false;
  *this = CPackHeader{};
  mpegVersion = 2;
  scrBase = At(word, kScrHighAt, kTimeStampHighBits) << (2 * kTimeStampPartBits) |
            At(word, kScrMidAt, kTimeStampPartBits) << kTimeStampPartBits | At(word, kScrLowAt, kTimeStampPartBits);
  scrExtension = static_cast<uint32_t>(At(word, kExtensionAt, kScrExtensionBits));
  // The word holds the upper 16 bits and the tail byte the lower 6: a rate of 25200 arrives as 393
  // and 48, and 393 * 64 + 48 gives it back.
  muxRate = static_cast<uint32_t>(At(word, kMuxRateAt, kMuxRateHeadBits) << kMuxRateTailBits |
                                  static_cast<uint64_t>(tail >> (8 - kMuxRateTailBits)));
  stuffingLength = stuffing;
  size = kMpeg2Bytes + stuffing;
  // Failures are only collected from here on, so a damaged header still has all its fields and its
  // size.
  bool ok = (tail & kByte12Markers) == kByte12Markers;
  ok &= (word & kMarkers) == kMarkers;
  for (int32_t i = kMpeg2Bytes; i < size; ++i) ok &= bytes[static_cast<size_t>(i)] == kStuffingByte;
  result = ok ? EHeaderRead::Ok : EHeaderRead::Damaged;
  return true;
}

EHeaderRead CPackHeader::Read(std::span<const uint8_t> bytes) noexcept {
  EHeaderRead result = EHeaderRead::Ok;
  if (ReadCommonMpeg2(bytes, result)) return result;
  return ReadGeneral(bytes);
}

EHeaderRead CPackHeader::ReadGeneral(std::span<const uint8_t> bytes) noexcept {
  *this = CPackHeader{};
  CSpanBitReader bits(bytes);
  bool ok = true;
  const size_t have = bytes.size();
  // A wrong start code is damage as soon as the bytes show it.
  for (size_t i = 0; i < kStartCodeBytes && i < have; ++i) {
    const uint8_t expected = i < sizeof kStartCodePrefix ? kStartCodePrefix[i] : kPackStartCode;
    if (bytes[i] != expected) ok = false;
  }
  // With exactly four bytes the form is still unknown, so mpegVersion stays 0.
  if (have <= static_cast<size_t>(kStartCodeBytes)) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;
  bits.SkipBytes(kStartCodeBytes);

  mpegVersion = VersionOf(bytes[kStartCodeBytes]);
  // Checked ahead of the length test so that a bad first byte such as 0x00 is reported as damage
  // at once instead of asking for more bytes.
  if (mpegVersion == 1 && (bytes[kStartCodeBytes] >> (8 - kMpeg1SyntaxBits)) != kMpeg1Syntax) ok = false;
  const int32_t fixed = mpegVersion == 2 ? kMpeg2Bytes : kMpeg1Bytes;
  if (have < static_cast<size_t>(fixed)) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;

  if (mpegVersion == 2) {
    // VersionOf has already tested these two bits; they are read just to move the reader on.
    bits.Read(kMpeg2SyntaxBits);
    scrBase = ReadTimeStampBits(bits, ok);
    scrExtension = bits.Read(kScrExtensionBits);
    ok &= bits.Marker();
    muxRate = bits.Read(kMuxRateBits);
    ok &= bits.Marker();
    ok &= bits.Marker();
    bits.Read(kReservedBits);
    stuffingLength = static_cast<int32_t>(bits.Read(kStuffingLengthBits));
  } else {
    ok &= bits.Read(kMpeg1SyntaxBits) == kMpeg1Syntax;
    scrBase = ReadTimeStampBits(bits, ok);
    ok &= bits.Marker();
    muxRate = bits.Read(kMuxRateBits);
    ok &= bits.Marker();
  }
  // In MPEG-1 stuffingLength is still 0 from the reset, so size is the fixed 12 bytes.
  size = fixed + stuffingLength;
  // Checks the stuffing that has arrived, so one wrong byte gives Damaged even if others are still
  // to come.
  for (int32_t i = fixed; i < size && static_cast<size_t>(i) < have; ++i) ok &= bytes[i] == kStuffingByte;
  if (!ok) return EHeaderRead::Damaged;
  return have < static_cast<size_t>(size) ? EHeaderRead::NeedMore : EHeaderRead::Ok;
}

}  // namespace qelps
