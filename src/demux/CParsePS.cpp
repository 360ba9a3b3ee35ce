#include "demux/CParsePS.h"

#include <algorithm>

#include "framing/CPESPacket.h"
#include "storage/CStreamStorage.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

// Pack header (ISO/IEC 13818-1 2.5.3.3; ISO/IEC 11172-1 2.4.3.2).
constexpr int32_t kPackSyntaxBits = 2;        // '01' MPEG-2; '00' of '0010' MPEG-1
constexpr uint32_t kMpeg2PackSyntax = 1;
constexpr int32_t kMpeg1PrefixRestBits = 2;   // '10' of '0010'
constexpr int32_t kScrHighBits = 3;
constexpr int32_t kScrPartBits = 15;
constexpr int32_t kScrExtensionBits = 9;
constexpr int32_t kMuxRateBits = 22;
constexpr int32_t kMpeg2MarkerPairBits = 2;
constexpr int32_t kPackReservedBits = 5;
constexpr int32_t kPackStuffingLengthBits = 3;
constexpr int64_t kScrPerTick = 300;          // 27 MHz per 90 kHz

// System header (ISO/IEC 13818-1 2.5.3.5).
constexpr int32_t kStartCodeBytes = 4;
constexpr uint32_t kStartCodePrefixValue = 0x000001;
constexpr uint32_t kSystemHeaderWord = kStartCodePrefixValue << 8 | kSystemHeaderStartCode;
// From the system header on, a 16-bit length follows the start code.
constexpr uint32_t kFirstStreamId = kSystemHeaderStartCode;
constexpr int32_t kRateBoundBits = 22;
constexpr int32_t kAudioBoundBits = 6;
constexpr int32_t kVideoBoundBits = 5;
constexpr int32_t kMpeg2ReservedBits = 7;
constexpr int32_t kMpeg1ReservedBits = 8;
constexpr int32_t kStreamIdBits = 8;
constexpr int32_t kBoundPrefixBits = 2;
constexpr int32_t kBufferSizeBoundBits = 13;
// header_length cannot describe more entries than this; a longer run of entry-like bytes
// is damage and must not grow the record or hold the pack back without end.
constexpr std::size_t kMaxSystemHeaderStreams = (0xFFFF - 6) / 3;

// PES header, MPEG-2 (ISO/IEC 13818-1 2.4.3.6).
constexpr int32_t kPesPrefixBits = 2;         // '10'
constexpr int32_t kScramblingBits = 2;
constexpr int32_t kPesFlagsSkippedBits = 4;   // priority, alignment, copyright, original
constexpr int32_t kHeaderDataLengthBits = 8;
constexpr int32_t kTimeStampPrefixBits = 4;
constexpr int32_t kEscrReservedBits = 2;
constexpr int32_t kEsRateBits = 22;
constexpr int32_t kTrickModeBits = 8;
constexpr int32_t kCopyInfoBits = 7;
constexpr int32_t kExtensionReservedBits = 3;
constexpr int32_t kPrivateDataBytes = 16;
constexpr int32_t kPackFieldLengthBits = 8;
constexpr int32_t kCounterBits = 7;
constexpr int32_t kStuffLengthBits = 6;
constexpr int32_t kPstdPrefixBits = 2;
constexpr int32_t kPstdSizeBits = 13;
constexpr int32_t kExtensionFieldLengthBits = 7;
constexpr int32_t kHeaderFixedBytes = 3;      // flags bytes and PES_header_data_length
constexpr int32_t kPstdScaleLarge = 1024;
constexpr int32_t kPstdScaleSmall = 128;

// PES header, MPEG-1 (ISO/IEC 11172-1 2.4.3.3).
constexpr uint32_t kStuffingByte = 0xFF;
constexpr uint32_t kStdBufferPrefix = 1;      // '01'
constexpr int32_t kStdBufferPrefixBits = 2;
constexpr int32_t kTimeStampFlagsBits = 4;
constexpr uint32_t kMpeg1NoTimeStamps = 0x0;  // '0000' of 0x0F
constexpr uint32_t kMpeg1PtsOnly = 0x2;       // '0010'
constexpr uint32_t kMpeg1PtsAndDts = 0x3;     // '0011'

}  // namespace

CParsePS::CParsePS(CStreamStorage* storage) : CParsePES(storage), pool_(MakeRef<CPacketPool>()) {}

CParsePS::~CParsePS() = default;

bool CParsePS::HasNoPesHeader(uint8_t streamId) noexcept {
  switch (streamId) {
    case kProgramStreamMapId:
    case kPaddingStreamId:
    case kPrivateStream2:
    case kEcmStreamId:
    case kEmmStreamId:
    case kDsmccStreamId:
    case kH2221TypeEStreamId:
    case kProgramStreamDirectoryId:
      return true;
    default:
      return false;
  }
}

void CParsePS::ReleaseSpares() noexcept { pool_->ReleaseSpares(); }

int32_t CParsePS::SeekTo(int64_t position) { return SetPosition(0, position); }

int32_t CParsePS::FindPackStart() {
  uint32_t code = 0;
  for (;;) {
    const int32_t r = FindStartCode(&code, true);
    if (r != 0) return r;
    if (code == kPackStartCode) return 0;
    StepBackOverZeroId(code);
  }
}

void CParsePS::StepBackOverZeroId(uint32_t code) {
  // In damaged data a start code may begin on the identifier byte of another (00 00 01 00
  // 00 01 BA): search again from that byte.
  if (code == 0x00) MoveBytes(-1);
}

int32_t CParsePS::ParsePack(TPackRecord* out, bool forward) {
  if (out) out->Clear();
  if (!forward) return kNotSupported;

  int32_t r = FindPackStart();
  if (r != 0) return r;

  TPackRecord local;
  TPackRecord& record = out ? *out : local;
  r = ParsePackHeader(record);
  if (r != 0) return r;

  r = LocatePackets();
  if (r != 0) {
    SetPosition(0, record.packStart);
    return r;
  }

  // The pack is complete: now make its packets, then stand where the walk ended.
  const int64_t end = GetBytePosition();
  const int64_t packScr = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(record.scr)));
  record.packets.reserve(spans_.size());
  for (const TPacketSpan& span : spans_) {
    if (SetPosition(0, span.start + CPESPacket::kPrefixSize) > 1) break;
    RefPtr<CPESPacket> packet = MakePacket(span);
    if (!packet) continue;
    packet->packScr = packScr;
    record.packets.push_back(std::move(packet));
  }
  SetPosition(0, end);
  SetLastResult(0);
  return 0;
}

int32_t CParsePS::AdjacentStartCode(uint32_t& code) {
  // The packets of a pack follow each other directly (zero bytes before a start code are
  // tolerated). Stray bytes are passed over only up to a start code that proves to begin a
  // packet or to end the pack: a start code inside foreign bytes is not taken on trust.
  const int64_t from = GetBytePosition();
  for (;;) {
    uint32_t word = 0;
    if (PeekUInt32(word) != 0) {
      // The data ran out: the pack may go on once more data has come.
      if (endOfInput_) return kEndOfPack;
      return GetBytePosition() - from < kMaxGapInPack ? kWaitForData : kEndOfPack;
    }
    if ((word >> 8) == kStartCodePrefixValue) {
      SkipBytes(kStartCodeBytes);
      code = word & 0xFF;
      return 0;
    }
    if (GetBytePosition() - from >= kMaxGapInPack) return kEndOfPack;
    if ((word >> 24) != 0) return ResyncInPack(code);
    SkipBytes(1);
  }
}

int32_t CParsePS::ResyncInPack(uint32_t& code) {
  const int64_t from = GetBytePosition();
  for (;;) {
    if (FindStartCode(&code, true) != 0) {
      if (endOfInput_) return kEndOfPack;
      return GetSize() - from < kMaxGapInPack ? kWaitForData : kEndOfPack;
    }
    const int64_t at = GetBytePosition() - kStartCodeBytes;
    if (at - from >= kMaxGapInPack) {
      SetPosition(0, at);
      return kEndOfPack;
    }
    if (code == kProgramEndCode || code == kPackStartCode) return 0;
    if (code >= kFirstStreamId) {
      const int32_t check = CheckStrayPacket(at, code);
      SetPosition(0, at + kStartCodeBytes);
      if (check == kPlausible) return 0;
      if (check == kWaitForData) return kWaitForData;
    }
    StepBackOverZeroId(code);
  }
}

bool CParsePS::PackEndWithin(int64_t from, int64_t to) {
  SetPosition(0, from);
  uint32_t code = 0;
  while (FindStartCode(&code, true) == 0 && GetBytePosition() - kStartCodeBytes < to) {
    if (code == kPackStartCode || code == kProgramEndCode) return true;
    StepBackOverZeroId(code);
  }
  return false;
}

int32_t CParsePS::CheckStrayPacket(int64_t at, uint32_t id) {
  CStreamStorage* storage = GetStorage();
  const int64_t size = GetSize();
  const int32_t missing = endOfInput_ ? kImplausible : kWaitForData;
  uint8_t prefix[CPESPacket::kPrefixSize] = {};
  if (at + CPESPacket::kPrefixSize > size || storage->ReadBytes(prefix, at, sizeof prefix) != 0) return missing;
  const int32_t length = (int32_t{prefix[4]} << 8) | prefix[5];
  const int64_t end = at + CPESPacket::kPrefixSize + length;
  if (!HasNoPesHeader(static_cast<uint8_t>(id))) {
    const int32_t header = CheckPesHeader(at + CPESPacket::kPrefixSize, length);
    if (header != kPlausible) return header;
  }
  if (end + kStartCodeBytes <= size) {
    uint8_t next[kStartCodeBytes] = {};
    if (storage->ReadBytes(next, end, sizeof next) != 0) return kImplausible;
    const uint32_t word = (uint32_t{next[0]} << 24) | (uint32_t{next[1]} << 16) | (uint32_t{next[2]} << 8) | next[3];
    return (word >> 8) == kStartCodePrefixValue && (word & 0xFF) >= kProgramEndCode ? kPlausible : kImplausible;
  }
  if (endOfInput_) return end == size ? kPlausible : kImplausible;
  // Its end is not there yet: a packet never covers the start of the next pack.
  return PackEndWithin(at + CPESPacket::kPrefixSize, std::min(end, size)) ? kImplausible : kWaitForData;
}

int32_t CParsePS::CheckPesHeader(int64_t at, int32_t length) {
  // The fields looked at: the fixed bits of the header and of its time stamps.
  constexpr uint8_t kMpeg2PrefixMask = 0xC0, kMpeg2Prefix = 0x80;
  constexpr int32_t kPtsDtsShift = 6;
  // PTS_DTS_flags values, which are also the prefixes of the stamps ('0010' PTS alone, '0011'
  // PTS before a DTS, '0001' the DTS).
  constexpr uint32_t kForbiddenPtsDts = 1, kPtsOnly = 2, kPtsAndDts = 3, kDtsPrefix = 1;
  constexpr int32_t kTimeStampBytes = 5;
  constexpr int32_t kMaxMpeg1Stuffing = 16;
  constexpr uint8_t kStdBufferMask = 0xC0, kStdBufferBits = 0x40;
  constexpr int32_t kStdBufferBytes = 2;
  constexpr uint8_t kNoTimeStampsByte = 0x0F;
  constexpr int32_t kLongestHeader = kMaxMpeg1Stuffing + kStdBufferBytes + 2 * kTimeStampBytes;

  CStreamStorage* storage = GetStorage();
  const int32_t missing = endOfInput_ ? kImplausible : kWaitForData;
  const int32_t n = std::min<int32_t>(length, kLongestHeader);
  uint8_t b[kLongestHeader] = {};
  if (at + n > GetSize() || (n > 0 && storage->ReadBytes(b, at, n) != 0)) return missing;
  // A time stamp: its 4-bit prefix and its three marker bits.
  const auto stampAt = [&](int32_t i, uint32_t prefix) {
    return i + kTimeStampBytes <= n && (b[i] >> 4) == prefix && (b[i] & 1) && (b[i + 2] & 1) && (b[i + 4] & 1);
  };
  if (mpegVersion_ == 2) {
    if (n < kHeaderFixedBytes || (b[0] & kMpeg2PrefixMask) != kMpeg2Prefix) return kImplausible;
    const uint32_t ptsDts = b[1] >> kPtsDtsShift;
    const int32_t dataLength = b[2];
    if (kHeaderFixedBytes + dataLength > length || ptsDts == kForbiddenPtsDts) return kImplausible;
    if (ptsDts == kPtsOnly && (dataLength < kTimeStampBytes || !stampAt(kHeaderFixedBytes, kPtsOnly)))
      return kImplausible;
    if (ptsDts == kPtsAndDts &&
        (dataLength < 2 * kTimeStampBytes || !stampAt(kHeaderFixedBytes, kPtsAndDts) ||
         !stampAt(kHeaderFixedBytes + kTimeStampBytes, kDtsPrefix)))
      return kImplausible;
    return kPlausible;
  }
  int32_t i = 0;
  while (i < n && b[i] == kStuffingByte && i < kMaxMpeg1Stuffing) ++i;
  if (i < n && (b[i] & kStdBufferMask) == kStdBufferBits) i += kStdBufferBytes;
  if (i >= n) return kImplausible;
  if (b[i] == kNoTimeStampsByte) return kPlausible;
  if (stampAt(i, kPtsOnly)) return kPlausible;
  if (stampAt(i, kPtsAndDts) && stampAt(i + kTimeStampBytes, kDtsPrefix)) return kPlausible;
  return kImplausible;
}

int32_t CParsePS::NextStartCodeInPack(uint32_t& code) {
  const int64_t from = GetBytePosition();
  const int32_t r = FindStartCode(&code, true);
  if (r == 0 || endOfInput_) return r;
  // The data ran out before a start code: the pack may go on once more data has come. Only
  // foreign bytes make a gap this long, and the pack is then taken as it stands.
  return GetSize() - from < kMaxGapInPack ? kWaitForData : r;
}

int32_t CParsePS::LocatePackets() {
  spans_.clear();
  uint32_t code = 0;
  // The first packet is searched for: a damaged pack header may have been read with the
  // wrong length. Every further one must follow its predecessor directly.
  int32_t r = NextStartCodeInPack(code);
  while (r == 0) {
    if (code >= kFirstStreamId) {
      const int64_t start = GetBytePosition() - kStartCodeBytes;
      uint16_t length = 0;
      if (ReadUInt16(length) != 0) return 1;
      const int64_t end = start + CPESPacket::kPrefixSize + length;
      const int64_t size = GetSize();
      // A packet ending exactly at the end of the data is taken only once a byte follows,
      // so that the pack's next packet (or the next pack) is known to begin there.
      if (end > size || (end == size && !endOfInput_)) {
        if (!endOfInput_) return 1;
        // No more data will come: the length is damaged. The pack ends before this packet
        // and the next search starts after its start code.
        SetPosition(0, start + kStartCodeBytes);
        break;
      }
      spans_.push_back({start, static_cast<int32_t>(length) + CPESPacket::kPrefixSize,
                        static_cast<uint8_t>(code)});
      if (SetPosition(0, end) != 0) break;  // exactly at the end of the ended input
    } else if (code == kProgramEndCode || code == kPackStartCode) {
      MoveBytes(-kStartCodeBytes);
      break;
    }
    // Start codes 0x00 to 0xB8 inside a pack are passed over.
    StepBackOverZeroId(code);
    r = AdjacentStartCode(code);
  }
  return r == kWaitForData ? 1 : 0;
}

int32_t CParsePS::ParsePackHeader(TPackRecord& record) {
  record.packStart = GetBytePosition() - kStartCodeBytes;
  // Results are gathered: a failed read leaves the position, so a later read of fewer bits
  // could succeed on the wrong bytes.
  int32_t bad = 0;
  uint32_t syntax = 0;
  bad |= ReadBits(kPackSyntaxBits, syntax);
  mpegVersion_ = syntax == kMpeg2PackSyntax ? 2 : 1;

  uint64_t a = 0, b = 0, c = 0, e = 0;
  uint32_t ignored = 0;
  if (mpegVersion_ == 2) {
    bad |= ReadBits(kScrHighBits, a);
    bad |= SkipMarker();
    bad |= ReadBits(kScrPartBits, b);
    bad |= SkipMarker();
    bad |= ReadBits(kScrPartBits, c);
    bad |= SkipMarker();
    bad |= ReadBits(kScrExtensionBits, e);
    bad |= SkipMarker();
    bad |= ReadBits(kMuxRateBits, ignored);
    bad |= ReadBits(kMpeg2MarkerPairBits, ignored);
    bad |= SkipBits(kPackReservedBits);
    uint32_t stuffing = 0;
    bad |= ReadBits(kPackStuffingLengthBits, stuffing);
    if (bad == 0 && stuffing > 0) bad |= SkipBytes(stuffing);
  } else {
    bad |= ReadBits(kMpeg1PrefixRestBits, ignored);
    bad |= ReadBits(kScrHighBits, a);
    bad |= SkipMarker();
    bad |= ReadBits(kScrPartBits, b);
    bad |= SkipMarker();
    bad |= ReadBits(kScrPartBits, c);
    bad |= SkipMarker();
    bad |= SkipMarker();
    bad |= ReadBits(kMuxRateBits, ignored);
    bad |= SkipMarker();
  }
  const int64_t scr = static_cast<int64_t>((((a << kScrPartBits) + b) << kScrPartBits) + c) * kScrPerTick +
                      static_cast<int64_t>(e);

  if (bad == 0) {
    uint32_t word = 0;
    bad = PeekUInt32(word);
    if (bad == 0 && word == kSystemHeaderWord) {
      SkipBytes(kStartCodeBytes);
      record.systemHeader.emplace();
      bad = ParseSystemHeader(*record.systemHeader);
    }
  }
  if (bad != 0) {
    SetPosition(0, record.packStart);
    SetLastResult(0);
    record.systemHeader.reset();
    return 1;
  }
  record.scr = scr;
  return 0;
}

int32_t CParsePS::ParseSystemHeader(TSystemHeaderInfo& info) {
  int32_t bad = 0;
  uint32_t v = 0;
  bad |= ReadUInt16(info.header_length);
  bad |= SkipMarker();
  bad |= ReadBits(kRateBoundBits, v);
  info.rate_bound = static_cast<int32_t>(v);
  bad |= SkipMarker();
  bad |= ReadBits(kAudioBoundBits, info.audio_bound);
  bad |= ReadBits(1, info.fixed_flag);
  bad |= ReadBits(1, info.CSPS_flag);
  bad |= ReadBits(1, info.system_audio_lock_flag);
  bad |= ReadBits(1, info.system_video_lock_flag);
  bad |= SkipMarker();
  bad |= ReadBits(kVideoBoundBits, info.video_bound);
  if (mpegVersion_ == 2) {
    bad |= ReadBits(1, info.packet_rate_restriction_flag);
    bad |= SkipBits(kMpeg2ReservedBits);
  } else {
    bad |= SkipBits(kMpeg1ReservedBits);
  }
  if (bad != 0) return 1;

  // Entries run while the next bit is 1; header_length is not consulted.
  int32_t bit = 0;
  for (;;) {
    if (PeekBit(bit) != 0) return 1;  // the data ends inside the header
    if (bit != 1 || info.streams.size() >= kMaxSystemHeaderStreams) break;
    TSystemHeaderStream entry;
    bad |= ReadBits(kStreamIdBits, entry.stream_id);
    bad |= ReadBits(kBoundPrefixBits, v);
    bad |= ReadBits(1, entry.bufferBoundScale);
    bad |= ReadBits(kBufferSizeBoundBits, entry.bufferSizeBound);
    if (bad != 0) return 1;
    info.streams.push_back(entry);
  }
  return 0;
}

RefPtr<CPESPacket> CParsePS::MakePacket(const TPacketSpan& span) {
  RefPtr<CPESPacket> packet = pool_->Take();
  packet->stream_id = span.streamId;
  if (packet->SetBytes(GetStorage(), span.start, span.size) != 0) return nullptr;

  if (HasNoPesHeader(span.streamId)) {
    packet->payloadOffset = CPESPacket::kPrefixSize;
  } else {
    ParsePESHeader(*packet);
  }
  return packet;
}

int64_t CParsePS::ReadTimeStamp() {
  uint64_t high = 0, middle = 0, low = 0;
  ReadBits(kScrHighBits, high);
  SkipMarker();
  ReadBits(kScrPartBits, middle);
  SkipMarker();
  ReadBits(kScrPartBits, low);
  SkipMarker();
  return static_cast<int64_t>((high << 30) + (middle << 15) + low);
}

void CParsePS::ParsePESHeader(CPESPacket& packet) {
  TPESHeaderInfo& info = packet.headerInfo.emplace();
  const int64_t start = packet.Position();
  if (mpegVersion_ == 2) {
    ParseMpeg2Header(info, start);
  } else {
    ParseMpeg1Header(info, start, packet.Size());
  }
  packet.payloadOffset = static_cast<int32_t>(info.headerLength) + CPESPacket::kPrefixSize;
  SetLastResult(0);
}

void CParsePS::ParseMpeg2Header(TPESHeaderInfo& info, int64_t packetStart) {
  uint32_t ignored = 0;
  ReadBits(kPesPrefixBits, ignored);
  ReadBits(kScramblingBits, info.scrambling);
  SkipBits(kPesFlagsSkippedBits);
  ReadBits(1, info.hasPts);
  ReadBits(1, info.hasDts);
  ReadBits(1, info.hasEscr);
  ReadBits(1, info.esRateFlag);
  ReadBits(1, info.trickModeFlag);
  ReadBits(1, info.copyInfoFlag);
  ReadBits(1, info.crcFlag);
  ReadBits(1, info.extensionFlag);
  ReadBits(kHeaderDataLengthBits, info.headerLength);

  if (info.hasPts) {
    SkipBits(kTimeStampPrefixBits);
    info.pts = ReadTimeStamp();
    if (info.hasDts) {
      SkipBits(kTimeStampPrefixBits);
      info.dts = ReadTimeStamp();
    }
  }
  if (info.hasEscr) {
    ReadBits(kEscrReservedBits, ignored);
    const int64_t base = ReadTimeStamp();
    uint32_t extension = 0;
    ReadBits(kScrExtensionBits, extension);
    SkipMarker();
    info.escr = base * kScrPerTick + extension;
  }
  if (info.esRateFlag) {
    SkipMarker();
    ReadBits(kEsRateBits, info.esRate);
    SkipMarker();
  }
  if (info.trickModeFlag) SkipBits(kTrickModeBits);
  if (info.copyInfoFlag) {
    SkipMarker();
    ReadBits(kCopyInfoBits, info.copyInfo);
  }
  if (info.crcFlag) ReadUInt16(info.previousCrc);

  info.counter = 0;
  info.mpegIdentifier = -1;
  info.stuffLength = 0;
  info.pstdScale = 0;
  info.pstdSize = 0;
  info.extensionLength = 0;

  if (info.extensionFlag) {
    ReadBits(1, info.privateDataFlag);
    ReadBits(1, info.packHeaderFlag);
    ReadBits(1, info.counterFlag);
    ReadBits(1, info.pstdFlag);
    SkipBits(kExtensionReservedBits);
    ReadBits(1, info.extension2Flag);
    if (info.privateDataFlag) {
      info.privateDataOffset = static_cast<int32_t>(static_cast<uint32_t>(GetBytePosition()) -
                                                    static_cast<uint32_t>(packetStart));
      SkipBytes(kPrivateDataBytes);
    } else {
      info.privateDataOffset = 0;
    }
    if (info.packHeaderFlag) {
      uint32_t n = 0;
      if (ReadBits(kPackFieldLengthBits, n) == 0) SkipBytes(n);
    }
    if (info.counterFlag) {
      SkipMarker();
      ReadBits(kCounterBits, info.counter);
      SkipMarker();
      ReadBits(1, info.mpegIdentifier);
      ReadBits(kStuffLengthBits, info.stuffLength);
    }
    if (info.pstdFlag) {
      ReadBits(kPstdPrefixBits, ignored);
      int32_t scale = 0;
      ReadBits(1, scale);
      info.pstdScale = scale ? kPstdScaleLarge : kPstdScaleSmall;
      ReadBits(kPstdSizeBits, info.pstdSize);
    }
    if (info.extension2Flag) {
      SkipMarker();
      if (ReadBits(kExtensionFieldLengthBits, info.extensionLength) == 0) SkipBytes(info.extensionLength);
    }
  }
  info.headerLength = static_cast<uint8_t>(info.headerLength + kHeaderFixedBytes);
}

void CParsePS::ParseMpeg1Header(TPESHeaderInfo& info, int64_t packetStart, int32_t packetSize) {
  info.mpegIdentifier = -1;
  // Stuffing bytes, up to the packet's end at most (the packet is complete here).
  const int64_t packetEnd = packetStart + packetSize;
  uint8_t byte = 0;
  while (GetBytePosition() < packetEnd && PeekByte(byte) == 0 && byte == kStuffingByte) {
    if (SkipBytes(1) != 0) break;
  }
  uint32_t prefix = 0;
  if (PeekBits(kStdBufferPrefixBits, prefix) == 0 && prefix == kStdBufferPrefix) {
    SkipBits(2);
    int32_t scale = 0;
    ReadBit(scale);
    info.pstdScale = scale ? kPstdScaleLarge : kPstdScaleSmall;
    ReadBits(kPstdSizeBits, info.pstdSize);
  }
  uint32_t flags = 0;
  ReadBits(kTimeStampFlagsBits, flags);
  switch (flags) {
    case kMpeg1NoTimeStamps:
      SkipBits(kTimeStampFlagsBits);
      break;
    case kMpeg1PtsOnly:
      info.hasPts = 1;
      info.pts = ReadTimeStamp();
      break;
    case kMpeg1PtsAndDts:
      info.hasPts = 1;
      info.hasDts = 1;
      info.pts = ReadTimeStamp();
      SkipBits(kTimeStampPrefixBits);
      info.dts = ReadTimeStamp();
      break;
    default:
      SkipBits(kTimeStampFlagsBits);
      break;
  }
  info.headerLength = static_cast<uint8_t>(GetBytePosition() - packetStart - CPESPacket::kPrefixSize);
}

}  // namespace qelps
