#include "demux/CParsePS.h"

#include <algorithm>

#include "framing/CPESPacket.h"
#include "storage/CStreamStorage.h"
#include "syntax/CPackHeader.h"
#include "syntax/CPesHeader.h"
#include "syntax/CSystemHeader.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

// From the system header on, a 16-bit length follows the start code.
constexpr uint32_t kFirstStreamId = kSystemHeaderStartCode;

}  // namespace

CParsePS::CParsePS(CStreamStorage* storage) : CParsePES(storage), pool_(MakeRef<CPacketPool>()) {}

CParsePS::~CParsePS() = default;

std::span<const uint8_t> CParsePS::ViewElsewhere(int64_t at, int64_t want) {
  want = std::min(want, GetSize() - at);
  if (want <= 0) return {};
  if (currentBlock_ && at >= currentBlock_->GetStart() && at + want <= currentBlock_->GetEnd()) {
    return {currentBlock_->GetAddress() + (at - currentBlock_->GetStart()), static_cast<size_t>(want)};
  }
  CStreamStorage* storage = GetStorage();
  uint8_t* address = nullptr;
  int32_t available = 0;
  if (storage->Locate(address, at, available) == 0 && available >= want) return {address, static_cast<size_t>(want)};
  scratch_.resize(static_cast<size_t>(want));
  if (storage->ReadBytes(scratch_.data(), at, want) != 0) return {};
  return {scratch_.data(), scratch_.size()};
}

void CParsePS::ReleaseSpares() noexcept { pool_->ReleaseSpares(); }

int32_t CParsePS::SeekTo(int64_t position) { return SetPosition(0, position); }

// The steps of ParsePack, each called from one place only, are inlined there: every pack goes
// through them.
[[gnu::always_inline]] inline int32_t CParsePS::FindPackStart() {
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
  const int64_t size = GetSize();
  const int32_t missing = endOfInput_ ? kImplausible : kWaitForData;
  uint8_t streamId = 0;
  uint16_t length = 0;
  if (!CPesHeader::ReadPrefix(View(at, kPesFixedPrefix), streamId, length)) return missing;
  const int64_t end = at + kPesFixedPrefix + length;
  if (!HasNoPesHeader(static_cast<uint8_t>(id))) {
    const int32_t header = CheckPesHeader(at, length);
    if (header != kPlausible) return header;
  }
  if (end + kStartCodeBytes <= size) {
    const std::span<const uint8_t> next = View(end, kStartCodeBytes);
    if (next.size() < static_cast<size_t>(kStartCodeBytes)) return kImplausible;
    return IsStartCode(next) && StartCodeId(next) >= kProgramEndCode ? kPlausible : kImplausible;
  }
  if (endOfInput_) return end == size ? kPlausible : kImplausible;
  // Its end is not there yet: a packet never covers the start of the next pack.
  return PackEndWithin(at + kPesFixedPrefix, std::min(end, size)) ? kImplausible : kWaitForData;
}

int32_t CParsePS::CheckPesHeader(int64_t at, int32_t length) {
  // Every header ends within kMaxBytes, or is damaged before (MPEG-1 stuffing).
  TPESHeaderInfo header;
  switch (CPesHeader::Read(View(at, std::min<int64_t>(kPesFixedPrefix + length, CPesHeader::kMaxBytes)), mpegVersion_,
                           header)) {
    case EHeaderRead::Ok:
      return kPlausible;
    case EHeaderRead::NeedMore:
      return endOfInput_ ? kImplausible : kWaitForData;
    case EHeaderRead::Damaged:
      break;
  }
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

[[gnu::always_inline]] inline bool CParsePS::LocatePacketsInBlock() {
  spans_.clear();
  if (!currentBlock_ || !currentBlock_->IsMemory() || available_ <= 0 || bitOffset_ != 0) return false;
  const uint8_t* const base = currentBlock_->GetAddress();
  const int64_t blockStart = currentBlock_->GetStart();
  const int64_t blockEnd = currentBlock_->GetEnd();
  const int64_t size = GetSize();
  const auto code = [base, blockStart](int64_t at) -> std::span<const uint8_t> {
    return {base + (at - blockStart), static_cast<size_t>(kStartCodeBytes)};
  };
  const auto fail = [this] {
    spans_.clear();
    return false;
  };
  int64_t at = GetBytePosition();
  // The first packet must begin right here (the reader's walk searches for it).
  if (blockEnd - at < kStartCodeBytes || !IsStartCode(code(at))) return fail();
  for (;;) {
    const uint8_t id = StartCodeId(code(at));
    if (id == kProgramEndCode || id == kPackStartCode) break;
    if (id < kFirstStreamId || blockEnd - at < kPesFixedPrefix) return fail();
    // The rest of the block, so that the reader loads whole words.
    const std::span<const uint8_t> prefix{base + (at - blockStart), static_cast<size_t>(blockEnd - at)};
    uint8_t streamId = 0;
    uint16_t length = 0;
    CPesHeader::ReadPrefix(prefix, streamId, length);
    const int64_t end = at + kPesFixedPrefix + length;
    // A packet across blocks, or ending at or past the end of the data, is the reader's case.
    if (end > blockEnd || end >= size) return fail();
    spans_.push_back({at, static_cast<int32_t>(length) + kPesFixedPrefix, streamId, currentBlock_});
    at = end;
    // Zero bytes may come before the next start code.
    while (at < blockEnd && base[at - blockStart] == 0 && (blockEnd - at < kStartCodeBytes || !IsStartCode(code(at)))) ++at;
    if (at == blockEnd) {
      // The pack ends with the block only where the next block begins with its end code.
      CStreamAllocBlock* next = NextMemoryBlockAt(at);
      if (next && next->GetSize() >= kStartCodeBytes) {
        const std::span<const uint8_t> following{next->GetAddress(), static_cast<size_t>(kStartCodeBytes)};
        if (IsStartCode(following) &&
            (StartCodeId(following) == kProgramEndCode || StartCodeId(following) == kPackStartCode)) {
          // The reader stands on that code, as after its own walk.
          EnterNextBlock(at);
          return true;
        }
      }
      return fail();
    }
    if (blockEnd - at < kStartCodeBytes || !IsStartCode(code(at))) return fail();
  }
  // The reader stands on the code that ends the pack, as after its own walk.
  SetPosition(0, at);
  return true;
}

[[gnu::always_inline]] inline int32_t CParsePS::LocatePackets() {
  if (blockWalk_ && LocatePacketsInBlock()) return 0;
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
      const int64_t end = start + kPesFixedPrefix + length;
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
      // Plain memory only: its address stays valid without a lock while the storage holds it.
      CStreamAllocBlock* block = currentBlock_ && currentBlock_->IsMemory() && start >= currentBlock_->GetStart() &&
                                         end <= currentBlock_->GetEnd()
                                     ? currentBlock_
                                     : nullptr;
      spans_.push_back({start, static_cast<int32_t>(length) + kPesFixedPrefix, static_cast<uint8_t>(code), block});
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

[[gnu::always_inline]] inline int32_t CParsePS::ParsePackHeader(TPackRecord& record) {
  record.packStart = GetBytePosition() - kStartCodeBytes;
  // Wrong marker bits are tolerated (the fields are read all the same); only a header whose
  // bytes are still to come holds the pack back. So do the 4 bytes after it, which tell
  // whether a system header follows.
  // The pack is read again from its start code once more data has come.
  const auto wait = [&] {
    SetPosition(0, record.packStart);
    SetLastResult(0);
    record.systemHeader.reset();
    return 1;
  };
  CPackHeader pack;
  const std::span<const uint8_t> bytes = View(record.packStart, CPackHeader::kMaxBytes + kStartCodeBytes);
  if (pack.Read(bytes) == EHeaderRead::NeedMore) return wait();
  const int64_t next = record.packStart + pack.size;
  const std::span<const uint8_t> code = bytes.subspan(static_cast<size_t>(pack.size));
  if (code.size() < static_cast<size_t>(kStartCodeBytes)) return wait();
  int64_t end = next;
  if (IsStartCode(code) && StartCodeId(code) == kSystemHeaderStartCode) {
    record.systemHeader.emplace();
    const int64_t length = ParseSystemHeader(next, pack.mpegVersion, *record.systemHeader);
    if (length == 0) return wait();
    end += length;
  }
  mpegVersion_ = pack.mpegVersion;
  record.scr = pack.Scr();
  SkipBytes(end - GetBytePosition());
  return 0;
}

int64_t CParsePS::ParseSystemHeader(int64_t at, int32_t mpegVersion, TSystemHeaderInfo& info) {
  uint8_t id = 0;
  uint16_t headerLength = 0;
  if (!CPesHeader::ReadPrefix(View(at, kPesFixedPrefix), id, headerLength)) return 0;
  // The entries normally end where header_length says; the byte after them tells.
  int64_t want = kPesFixedPrefix + int64_t{headerLength} + 1;
  constexpr int64_t kLongest = CSystemHeader::kFixedBytes + CSystemHeader::kMaxEntries * CSystemHeader::kEntryBytes + 1;
  CSystemHeader header;
  std::span<const uint8_t> bytes;
  for (;;) {
    bytes = View(at, want);
    if (header.Read(bytes, mpegVersion) != EHeaderRead::NeedMore) break;
    // The data ends inside the header, or it runs on past header_length.
    if (static_cast<int64_t>(bytes.size()) < want || want >= kLongest) return 0;
    want = std::min(kLongest, want * 2);
  }
  info.fields = header;
  info.streams.resize(header.entryCount);
  for (size_t i = 0; i < header.entryCount; ++i) info.streams[i] = CSystemHeader::Entry(bytes, i);
  return static_cast<int64_t>(header.size);
}

[[gnu::always_inline]] inline void CParsePS::ParsePESHeader(CPESPacket& packet, const TPacketSpan& span) {
  // The packet is complete; a damaged header is taken as read, its payload starting where
  // the header says (never past the packet's end).
  const int64_t want =
      mpegVersion_ == 2 ? std::min<int64_t>(packet.Size(), CPesHeader::kMaxBytes) : packet.Size();
  const std::span<const uint8_t> bytes =
      span.block ? std::span<const uint8_t>(span.block->GetAddress() + (span.start - span.block->GetStart()),
                                            static_cast<size_t>(want))
                 : View(packet.Position(), want);
  TPESHeaderInfo& info = packet.headerInfo.emplace();
  CPesHeader::Read(bytes, mpegVersion_, info);
  packet.payloadOffset = CPesHeader::PayloadOffset(info);
  SetLastResult(0);
}

[[gnu::always_inline]] inline RefPtr<CPESPacket> CParsePS::MakePacket(const TPacketSpan& span) {
  RefPtr<CPESPacket> packet = pool_->Take();
  packet->stream_id = span.streamId;
  if (span.block) {
    packet->SetBytesInBlock(span.block, span.start, span.size);
  } else if (packet->SetBytes(GetStorage(), span.start, span.size) != 0) {
    return nullptr;
  }

  if (HasNoPesHeader(span.streamId)) {
    packet->payloadOffset = kPesFixedPrefix;
  } else {
    ParsePESHeader(*packet, span);
  }
  return packet;
}

int32_t CParsePS::ParsePack(TPackRecord* out, bool forward) {
  if (!out) {
    TPackRecord local;  // for a caller that wants no record
    return ParsePack(&local, forward);
  }
  out->Clear();
  if (!forward) return kNotSupported;

  int32_t r = FindPackStart();
  if (r != 0) return r;

  TPackRecord& record = *out;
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
  bool moved = false;
  for (const TPacketSpan& span : spans_) {
    // A packet inside one block is made from that block; one across blocks is read where the
    // reader stands on it.
    if (!span.block) {
      moved = true;
      if (SetPosition(0, span.start + kPesFixedPrefix) > 1) break;
    }
    RefPtr<CPESPacket> packet = MakePacket(span);
    if (!packet) continue;
    packet->packScr = packScr;
    record.packets.push_back(std::move(packet));
  }
  if (moved) SetPosition(0, end);
  SetLastResult(0);
  return 0;
}

}  // namespace qelps
