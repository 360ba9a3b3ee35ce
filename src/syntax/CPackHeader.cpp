#include "syntax/CPackHeader.h"

#include "syntax/StreamIds.h"

namespace qelps {

EHeaderRead CPackHeader::Read(std::span<const uint8_t> bytes) noexcept {
  *this = CPackHeader{};
  CHeaderBits bits(bytes);
  bool ok = true;
  const size_t have = bytes.size();
  // A wrong start code is damage as soon as the bytes show it.
  for (size_t i = 0; i < kStartCodeBytes && i < have; ++i) {
    const uint8_t expected = i < sizeof kStartCodePrefix ? kStartCodePrefix[i] : kPackStartCode;
    if (bytes[i] != expected) ok = false;
  }
  if (have <= static_cast<size_t>(kStartCodeBytes)) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;
  bits.SkipBytes(kStartCodeBytes);

  mpegVersion = VersionOf(bytes[kStartCodeBytes]);
  if (mpegVersion == 1 && (bytes[kStartCodeBytes] >> (8 - kMpeg1SyntaxBits)) != kMpeg1Syntax) ok = false;
  const int32_t fixed = mpegVersion == 2 ? kMpeg2Bytes : kMpeg1Bytes;
  if (have < static_cast<size_t>(fixed)) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;

  if (mpegVersion == 2) {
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
  size = fixed + stuffingLength;
  for (int32_t i = fixed; i < size && static_cast<size_t>(i) < have; ++i) ok &= bytes[i] == kStuffingByte;
  if (!ok) return EHeaderRead::Damaged;
  return have < static_cast<size_t>(size) ? EHeaderRead::NeedMore : EHeaderRead::Ok;
}

}  // namespace qelps
