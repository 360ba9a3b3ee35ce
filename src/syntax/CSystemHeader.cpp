/*
 * Reads a system header and the stream entries behind it, asking for more bytes only while those
 * present are still sound. Read resets the object, stores the fixed fields, and counts the entries
 * without keeping them; Entry then decodes a single one from the same bytes on demand.
 */
#include "syntax/CSystemHeader.h"

#include "syntax/StreamIds.h"

namespace qelps {

EHeaderRead CSystemHeader::Read(std::span<const uint8_t> bytes, int32_t mpegVersion) noexcept {
  *this = CSystemHeader{};
  const size_t have = bytes.size();
  bool ok = true;
  // Checks as much of the start code as is there, so a wrong byte gives Damaged at once instead of
  // a wait for more.
  for (size_t i = 0; i < kStartCodeBytes && i < have; ++i) {
    const uint8_t expected = i < sizeof kStartCodePrefix ? kStartCodePrefix[i] : kSystemHeaderStartCode;
    if (bytes[i] != expected) ok = false;
  }
  if (have < static_cast<size_t>(kFixedBytes)) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;

  CSpanBitReader bits(bytes, kStartCodeBytes);
  headerLength = static_cast<uint16_t>(bits.Read(kPesLengthBits));
  // A wrong marker only clears ok, so the fields after it are still filled.
  ok &= bits.Marker();
  rateBound = bits.Read(kRateBoundBits);
  ok &= bits.Marker();
  audioBound = static_cast<uint8_t>(bits.Read(kAudioBoundBits));
  fixedFlag = static_cast<uint8_t>(bits.Read(1));
  cspsFlag = static_cast<uint8_t>(bits.Read(1));
  audioLockFlag = static_cast<uint8_t>(bits.Read(1));
  videoLockFlag = static_cast<uint8_t>(bits.Read(1));
  ok &= bits.Marker();
  videoBound = static_cast<uint8_t>(bits.Read(kVideoBoundBits));
  if (mpegVersion == 2) {
    packetRateRestrictionFlag = static_cast<uint8_t>(bits.Read(1));
    bits.Read(kMpeg2ReservedBits);
  } else {
    bits.Read(kMpeg1ReservedBits);
  }

  // An entry begins with a 1 bit (its stream_id is at least 0x80).
  constexpr uint8_t kEntryBit = 0x80;
  size_t at = kFixedBytes;
  while (entryCount < kMaxEntries) {
    // The byte after an entry is needed too, since its clear top bit is what shows that the
    // entries have ended.
    if (at >= have) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;
    if ((bytes[at] & kEntryBit) == 0) break;
    if (at + kEntryBytes > have) return ok ? EHeaderRead::NeedMore : EHeaderRead::Damaged;
    CSpanBitReader entry(bytes, at + 1);
    ok &= entry.Read(kEntryPrefixBits) == kEntryPrefix;
    at += kEntryBytes;
    ++entryCount;
  }
  size = at;
  // Two entries end at 12 + 2 * 3 = 18, so header_length must be 12: it leaves out the first 6
  // bytes.
  ok &= size == static_cast<size_t>(kPesFixedPrefix) + headerLength;
  return ok ? EHeaderRead::Ok : EHeaderRead::Damaged;
}

CSystemHeader::TEntry CSystemHeader::Entry(std::span<const uint8_t> bytes, size_t i) noexcept {
  // Entries have a fixed size, so entry 2 begins at byte 12 + 2 * 3 = 18.
  CSpanBitReader bits(bytes, kFixedBytes + i * kEntryBytes);
  TEntry entry;
  entry.streamId = static_cast<uint8_t>(bits.Read(kStreamIdBits));
  bits.Read(kEntryPrefixBits);
  entry.bufferBoundScale = static_cast<uint8_t>(bits.Read(1));
  entry.bufferSizeBound = static_cast<uint16_t>(bits.Read(kSizeBoundBits));
  return entry;
}

}  // namespace qelps
