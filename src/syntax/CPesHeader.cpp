/*
 * Turns the header of a PES packet into a TPESHeaderInfo, for the MPEG-2 and the MPEG-1 layout.
 * Read tries ReadCommonMpeg2, which takes whole MPEG-2 headers with no optional fields but time
 * stamps, and hands the rest to ReadGeneral, which settles the form and calls ReadMpeg2 or
 * ReadMpeg1. Those two fill fields and return whether the syntax held; ReadGeneral weighs that
 * against the bytes at hand to answer Ok, NeedMore or Damaged. No state is kept between calls, so
 * after NeedMore the header is read again from its start code.
 */
#include "syntax/CPesHeader.h"

#include <algorithm>

#include "syntax/StreamIds.h"

namespace qelps {

namespace {

// MPEG-2 (ISO/IEC 13818-1 2.4.3.6).
constexpr uint32_t kMpeg2Marker = 0x2;  // '10'
constexpr int32_t kMpeg2MarkerBits = 2;
constexpr int32_t kScramblingBits = 2;
constexpr int32_t kPriorityToOriginalBits = 4;  // priority, alignment, copyright, original
constexpr int32_t kPtsDtsFlagsBits = 2;
// This value would announce a DTS without a PTS.
constexpr uint32_t kPtsDtsForbidden = 0x1;      // '01'
constexpr int32_t kHeaderDataLengthBits = 8;
constexpr int32_t kEscrReservedBits = 2;
constexpr int32_t kEsRateBits = 22;
constexpr int32_t kTrickModeBits = 8;
constexpr int32_t kCopyInfoBits = 7;
constexpr int32_t kCrcBits = 16;
constexpr int32_t kExtensionReservedBits = 3;
constexpr int32_t kPackFieldLengthBits = 8;
constexpr int32_t kCounterBits = 7;
constexpr int32_t kStuffLengthBits = 6;
constexpr uint32_t kPstdPrefix = 0x1;           // '01', also the MPEG-1 STD buffer prefix
constexpr int32_t kPstdPrefixBits = 2;
constexpr int32_t kPstdSizeBits = 13;
constexpr int32_t kExtensionFieldLengthBits = 7;

// MPEG-1 (ISO/IEC 11172-1 2.4.3.3): after stuffing and the STD buffer fields, a PTS
// ('0010'), a PTS and a DTS ('0011'), or '0000 1111'.
constexpr uint32_t kMpeg1NoTimeStamps = 0x0;
constexpr uint32_t kMpeg1NoTimeStampsRest = 0xF;

constexpr uint8_t kFormBitsShift = 6;  // the first two bits tell the form

// The first two bytes after PES_packet_length as whole bytes (ISO/IEC 13818-1 2.4.3.6):
// '10', PES_scrambling_control, four flags; PTS_DTS_flags, then the six flags of the optional
// fields after the time stamps (ESCR to PES_extension).
constexpr uint8_t kScramblingShift = 4;
constexpr uint8_t kScramblingMask = 0x3;
constexpr uint8_t kPtsDtsShift = 6;
// If one of these six bits is set, more fields follow the time stamps and the header is left to
// ReadGeneral.
constexpr uint8_t kOptionalFieldFlags = 0x3F;

}  // namespace

// False covers both too few bytes and a wrong start code prefix, and leaves id and length
// untouched; a caller that must tell the two apart has to look at the bytes itself, as ReadGeneral
// does.
bool CPesHeader::ReadPrefix(std::span<const uint8_t> bytes, uint8_t& id, uint16_t& length) noexcept {
  if (bytes.size() < static_cast<size_t>(kPesFixedPrefix)) return false;
  CSpanBitReader bits(bytes);
  if (bits.Read(kStartCodePrefixBits) != kStartCodePrefixValue) return false;
  id = static_cast<uint8_t>(bits.Read(kStartCodeIdBits));
  length = static_cast<uint16_t>(bits.Read(kPesLengthBits));
  return true;
}

// Inlined into Read, its one caller: every packet with a header comes here.
[[gnu::always_inline]] inline bool CPesHeader::ReadCommonMpeg2(std::span<const uint8_t> bytes, int32_t form, TPESHeaderInfo& h,
                                 EHeaderRead& result) noexcept {
  constexpr size_t kFixed = static_cast<size_t>(kPesFixedPrefix + kMpeg2FixedBytes);
  // A form of 0 (detect) or 2 may go on. Every false return in this function comes before h is
  // written, so ReadGeneral starts afresh.
  if (form == 1 || bytes.size() < kFixed || !IsStartCode(bytes)) return false;
  const uint8_t first = bytes[kPesFixedPrefix];
  const uint8_t second = bytes[kPesFixedPrefix + 1];
  const uint8_t dataLength = bytes[kPesFixedPrefix + 2];
  const uint32_t ptsDts = second >> kPtsDtsShift;
  if ((first >> kFormBitsShift) != kMpeg2Marker || (second & kOptionalFieldFlags) != 0 || ptsDts == kPtsDtsForbidden) {
    return false;
  }
  // Each flag bit stands for one stamp: '10' gives one, '11' gives two and '00' none.
  const size_t stampBytes = static_cast<size_t>((ptsDts >> 1) + (ptsDts & 1)) * kTimeStampBytes;
  const uint16_t packetLength = static_cast<uint16_t>(bytes[kPesLengthOffset] << 8 | bytes[kPesLengthOffset + 1]);
  const size_t end = kFixed + dataLength;
  // The stamps inside PES_header_data_length, the header inside the packet and the bytes.
  if (stampBytes > dataLength || end > bytes.size() || end > static_cast<size_t>(kPesFixedPrefix) + packetLength) {
    return false;
  }
  // Every field at once (the others as a new record has them), in declaration order.
  h = TPESHeaderInfo{.mpegVersion = 2,
                     .streamId = StartCodeId(bytes),
                     .packetLength = packetLength,
                     .headerBytes = kMpeg2FixedBytes + dataLength,
                     .headerDataLength = dataLength,
                     .scrambling = static_cast<uint8_t>((first >> kScramblingShift) & kScramblingMask),
                     .headerLength = static_cast<uint8_t>(kMpeg2FixedBytes + dataLength),
                     .hasPts = static_cast<int32_t>(ptsDts >> 1),
                     .hasDts = static_cast<int32_t>(ptsDts & 1)};
  bool ok = true;
  // Starts right after PES_header_data_length, where the first stamp lies; stuffing behind the
  // stamps is not read, as end already accounts for it.
  CSpanBitReader bits(bytes, kFixed);
  ReadMpeg2Stamps(bits, h, ok);
  result = ok ? EHeaderRead::Ok : EHeaderRead::Damaged;
  return true;
}

EHeaderRead CPesHeader::Read(std::span<const uint8_t> bytes, int32_t form, TPESHeaderInfo& h) noexcept {
  EHeaderRead result = EHeaderRead::Ok;
  if (ReadCommonMpeg2(bytes, form, h, result)) return result;
  return ReadGeneral(bytes, form, h);
}

// Shared by the fast and the general path. hasPts and hasDts must be set beforehand; with the
// forbidden '01' flags hasPts is 0 and nothing is read.
void CPesHeader::ReadMpeg2Stamps(CSpanBitReader& bits, TPESHeaderInfo& h, bool& ok) noexcept {
  if (!h.hasPts) return;
  // The prefix before the PTS also tells whether a DTS follows, so it must agree with the flags. A
  // mismatch clears ok, but the stamps are still read and the reader stays in step.
  ok &= bits.Read(kTimeStampPrefixBits) == (h.hasDts ? kPrefixPtsWithDts : kPrefixPtsOnly);
  h.pts = static_cast<int64_t>(ReadTimeStampBits(bits, ok));
  if (h.hasDts) {
    ok &= bits.Read(kTimeStampPrefixBits) == kPrefixDts;
    h.dts = static_cast<int64_t>(ReadTimeStampBits(bits, ok));
  }
}

EHeaderRead CPesHeader::ReadGeneral(std::span<const uint8_t> bytes, int32_t form, TPESHeaderInfo& h) noexcept {
  h = TPESHeaderInfo{};
  // A failed prefix is sorted out by comparing the bytes that are there: 00 01 can no longer
  // become a start code and is Damaged, while 00 00 may still do so and is NeedMore.
  if (!ReadPrefix(bytes, h.streamId, h.packetLength)) {
    for (size_t i = 0; i < sizeof kStartCodePrefix && i < bytes.size(); ++i) {
      if (bytes[i] != kStartCodePrefix[i]) return EHeaderRead::Damaged;
    }
    return EHeaderRead::NeedMore;
  }
  const size_t packetEnd = static_cast<size_t>(kPesFixedPrefix) + h.packetLength;
  // Cutting the view at the packet's end keeps the reader from taking bytes of the next packet for
  // header fields.
  const std::span<const uint8_t> packet = bytes.first(std::min(bytes.size(), packetEnd));
  const bool complete = packet.size() == packetEnd;
  // With the six fixed bytes alone and more announced, the byte that tells the form has not come
  // yet.
  if (packet.size() == static_cast<size_t>(kPesFixedPrefix) && !complete) return EHeaderRead::NeedMore;

  // An empty packet has no byte after its length field; 0 stands in, which reads as MPEG-1 when
  // the form is to be detected.
  const uint8_t first = packet.size() > static_cast<size_t>(kPesFixedPrefix) ? packet[kPesFixedPrefix] : 0;
  // A form given by the caller wins; 0 means judging by the top two bits, so a first byte of 0x80
  // gives 2 and 0x21 gives 1.
  h.mpegVersion = form != 0 ? form : (first >> kFormBitsShift) == kMpeg2Marker ? 2 : 1;
  CSpanBitReader bits(packet, kPesFixedPrefix);
  bool ok = true;
  size_t end = 0;  // bytes from the start code to the payload
  if (h.mpegVersion == 2) {
    ok = ReadMpeg2(bits, packetEnd, h);
    // What the fixed bytes show is damage even while the rest is still to come.
    if (!complete && ((first >> kFormBitsShift) != kMpeg2Marker || (h.hasDts && !h.hasPts))) return EHeaderRead::Damaged;
    // The end comes from the announced length, not from where the reader stopped, so stuffing is
    // passed over: with a data length of 10 and one 5-byte PTS, the last 5 bytes still belong to
    // the header.
    end = static_cast<size_t>(kPesFixedPrefix + kMpeg2FixedBytes) + h.headerDataLength;
    // The optional fields lie inside PES_header_data_length.
    ok &= bits.BitPosition() <= end * 8;
  } else {
    ok = ReadMpeg1(bits, packet, packetEnd, h);
    // Too much stuffing is certain from the bytes seen so far. Other failures may just come from
    // reading past the bytes at hand, so they wait for the checks below.
    if (!ok && !complete && h.stuffingBytes > kMaxMpeg1Stuffing) return EHeaderRead::Damaged;
    // MPEG-1 announces no header length; the header ends where the last field ended.
    end = bits.BytePosition();
  }
  // Counted from after the length field and limited to the packet, so it cannot exceed
  // packetLength even if the header claims to.
  h.headerBytes = static_cast<int32_t>(std::min(end, packetEnd) - kPesFixedPrefix);
  h.headerLength = static_cast<uint8_t>(h.mpegVersion == 2 ? kMpeg2FixedBytes + h.headerDataLength : h.headerBytes);
  // A header larger than its own packet cannot be mended by more input, so this comes before the
  // NeedMore decision.
  if (end > packetEnd) return EHeaderRead::Damaged;
  // MPEG-2 fields running past PES_header_data_length are damage once those bytes are there.
  if (end > packet.size() || (h.mpegVersion == 1 && bits.Short())) {
    return complete ? EHeaderRead::Damaged : EHeaderRead::NeedMore;
  }
  return ok ? EHeaderRead::Ok : EHeaderRead::Damaged;
}

// The reads follow the bit order of the syntax, and each flag decides whether its field takes up
// bits, so leaving out or moving one read would shift all fields after it. The returned value
// covers the marker, the PTS_DTS_flags and the stamps; whether the fields fit the announced length
// is checked by ReadGeneral.
bool CPesHeader::ReadMpeg2(CSpanBitReader& bits, size_t packetEnd, TPESHeaderInfo& h) noexcept {
  bool ok = bits.Read(kMpeg2MarkerBits) == kMpeg2Marker;
  h.scrambling = static_cast<uint8_t>(bits.Read(kScramblingBits));
  bits.Read(kPriorityToOriginalBits);
  const uint32_t ptsDts = bits.Read(kPtsDtsFlagsBits);
  ok &= ptsDts != kPtsDtsForbidden;
  h.hasPts = static_cast<uint8_t>(ptsDts >> 1);
  h.hasDts = static_cast<uint8_t>(ptsDts & 1);
  h.hasEscr = static_cast<uint8_t>(bits.Read(1));
  h.esRateFlag = static_cast<uint8_t>(bits.Read(1));
  h.trickModeFlag = static_cast<uint8_t>(bits.Read(1));
  h.copyInfoFlag = static_cast<uint8_t>(bits.Read(1));
  h.crcFlag = static_cast<uint8_t>(bits.Read(1));
  h.extensionFlag = static_cast<uint8_t>(bits.Read(1));
  h.headerDataLength = static_cast<uint8_t>(bits.Read(kHeaderDataLengthBits));

  ReadMpeg2Stamps(bits, h, ok);
  // The marker bits of the fields below are not checked: nothing depends on them.
  bool ignored = true;
  if (h.hasEscr) {
    bits.Read(kEscrReservedBits);
    const uint64_t base = ReadTimeStampBits(bits, ignored);
    const uint32_t extension = bits.Read(kScrExtensionBits);
    bits.Marker();
    // The base counts 90 kHz ticks of 300 units each: a base of 90000 with an extension of 150
    // gives 27000150.
    h.escr = static_cast<int64_t>(base) * kScrPerTick + extension;
  }
  if (h.esRateFlag) {
    bits.Marker();
    h.esRate = static_cast<int32_t>(bits.Read(kEsRateBits));
    bits.Marker();
  }
  // Read just to step over the byte; its content is not kept.
  if (h.trickModeFlag) bits.Read(kTrickModeBits);
  if (h.copyInfoFlag) {
    bits.Marker();
    h.copyInfo = static_cast<uint8_t>(bits.Read(kCopyInfoBits));
  }
  if (h.crcFlag) h.previousCrc = static_cast<uint16_t>(bits.Read(kCrcBits));
  if (h.extensionFlag) {
    h.privateDataFlag = static_cast<uint8_t>(bits.Read(1));
    h.packHeaderFlag = static_cast<uint8_t>(bits.Read(1));
    h.counterFlag = static_cast<uint8_t>(bits.Read(1));
    h.pstdFlag = static_cast<uint8_t>(bits.Read(1));
    bits.Read(kExtensionReservedBits);
    h.extension2Flag = static_cast<uint8_t>(bits.Read(1));
    if (h.privateDataFlag) {
      // The position counts from the start code. It is recorded if it lies inside the packet, even
      // when the bytes themselves have not arrived yet; the skip is made either way to keep the
      // following fields in place.
      if (bits.BytePosition() < packetEnd) h.privateDataOffset = static_cast<int32_t>(bits.BytePosition());
      bits.SkipBytes(kPrivateDataBytes);
    }
    // The length byte is read first, then that many bytes of the embedded pack header are passed
    // over unread.
    if (h.packHeaderFlag) bits.SkipBytes(bits.Read(kPackFieldLengthBits));
    if (h.counterFlag) {
      bits.Marker();
      h.counter = static_cast<int32_t>(bits.Read(kCounterBits));
      bits.Marker();
      h.mpegIdentifier = static_cast<int32_t>(bits.Read(1));
      h.stuffLength = static_cast<int32_t>(bits.Read(kStuffLengthBits));
    }
    // Two prefix bits, one scale bit and 13 size bits fill two bytes. pstdSize is stored unscaled,
    // with pstdScale beside it.
    if (h.pstdFlag) {
      bits.Read(kPstdPrefixBits);
      h.pstdScale = bits.Read(1) ? kPstdScaleLarge : kPstdScaleSmall;
      h.pstdSize = static_cast<int32_t>(bits.Read(kPstdSizeBits));
    }
    if (h.extension2Flag) {
      bits.Marker();
      h.extensionLength = static_cast<int32_t>(bits.Read(kExtensionFieldLengthBits));
      // The contents are skipped by their length so that the position check in ReadGeneral also
      // covers them.
      bits.SkipBytes(static_cast<size_t>(h.extensionLength));
    }
  }
  return ok;
}

bool CPesHeader::ReadMpeg1(CSpanBitReader& bits, std::span<const uint8_t> packet, size_t packetEnd,
                           TPESHeaderInfo& h) noexcept {
  bool ok = true;
  // The bounds test comes before the peek. The loop counts past the permitted maximum on purpose
  // of position: the fields after the run are then still found, and ReadGeneral can see the excess
  // in stuffingBytes.
  while (bits.BytePosition() < packet.size() && bits.PeekByte() == kStuffingByte) {
    bits.SkipBytes(1);
    ++h.stuffingBytes;
  }
  if (h.stuffingBytes > kMaxMpeg1Stuffing) ok = false;
  // Without its first byte (bytes still to come) the fields cannot be told apart.
  if (bits.BytePosition() >= packet.size() && packet.size() < packetEnd) {
    // Moves the reader beyond the bytes at hand, so that ReadGeneral finds the end past the
    // packet's bytes and answers NeedMore rather than judging fields that were not read.
    bits.Skip(8);
    return ok;
  }
  // Peeking leaves the byte in place when the optional buffer fields are absent, because the same
  // byte then begins the time stamp prefix.
  if ((bits.PeekByte() >> kFormBitsShift) == kPstdPrefix) {
    bits.Read(kPstdPrefixBits);
    h.pstdScale = bits.Read(1) ? kPstdScaleLarge : kPstdScaleSmall;
    h.pstdSize = static_cast<int32_t>(bits.Read(kPstdSizeBits));
  }
  const uint32_t flags = bits.Read(kTimeStampPrefixBits);
  switch (flags) {
    case kPrefixPtsOnly:
      h.hasPts = 1;
      h.pts = static_cast<int64_t>(ReadTimeStampBits(bits, ok));
      break;
    case kPrefixPtsWithDts:
      h.hasPts = 1;
      h.hasDts = 1;
      h.pts = static_cast<int64_t>(ReadTimeStampBits(bits, ok));
      // The DTS carries a prefix of its own, checked apart from the one that announced the pair.
      ok &= bits.Read(kTimeStampPrefixBits) == kPrefixDts;
      h.dts = static_cast<int64_t>(ReadTimeStampBits(bits, ok));
      break;
    case kMpeg1NoTimeStamps:
      // Together with the four zero bits already read this makes the single byte 0x0F, the whole
      // of a header without time stamps.
      ok &= bits.Read(kTimeStampPrefixBits) == kMpeg1NoTimeStampsRest;
      break;
    default:
      // Takes the other half of the byte so that the reader ends on a byte boundary and the header
      // length stays a whole number of bytes.
      bits.Read(kTimeStampPrefixBits);
      ok = false;
      break;
  }
  return ok;
}

}  // namespace qelps
