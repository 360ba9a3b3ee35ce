#include "esparse/CAC3Parser.h"

#include <algorithm>
#include <vector>

#include "bitstream/CBitStream.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {
constexpr uint8_t kMaxFscod0Byte4 = 0x25;  // fscod 0 and frmsizecod at most 37
constexpr uint8_t kFirstBadBsidByte = 0x60;  // bsid 12 and above
constexpr double kSamplesPerSecondToUnit = 0.032;  // one unit lasts 32 ms
constexpr int32_t kAc3BitsPerSample = 0;
constexpr int64_t kBytesAfterSyncWord = 4;  // crc1, fscod/frmsizecod, bsid/bsmod
// Bytes the unit search reads of a candidate: sync word, crc1 and the word of bytes 4 to 7.
constexpr int64_t kCandidateBytes = 7;
constexpr uint32_t kFscodBits44k = 0x40000000;
constexpr uint32_t kFscodBits32k = 0x80000000;
constexpr int kAcmodShift = 13;
}  // namespace

CAC3Parser::CAC3Parser(IParserHost& host) : CESAudioParser(host) {}

int32_t CAC3Parser::ChannelCodeOfAcmod(uint32_t acmod) {
  static constexpr int32_t kCodes[8] = {0, 1, 2, 4, 3, 5, 6, 7};
  return kCodes[acmod & 7];
}

uint32_t CAC3Parser::AcmodBitsOfChannelCode(int32_t code) {
  static constexpr uint32_t kAcmod[8] = {0, 1, 2, 4, 3, 5, 6, 7};
  if (code >= 1 && code <= 7) return kAcmod[code] << kAcmodShift;
  if (code >= 8 && code <= 12) return 7u << kAcmodShift;
  return 0;
}

uint32_t CAC3Parser::FindSync() {
  syncWord = 0;
  uint8_t b = 0;
  bool found = false;
  while (HasBytes(4) && ReadU8(b)) {
    syncWord = uint16_t((syncWord << 8) | b);
    if (syncWord != CAc3Info::kSyncWord) continue;
    if (!HasBytes(kBytesAfterSyncWord)) {
      // The check bytes have not arrived: wait on the sync word.
      StepBack(2);
      return 0;
    }
    reader->SkipBytes(2);  // crc1
    uint8_t b4 = 0, b5 = 0;
    ReadU8(b4);
    if (b4 > kMaxFscod0Byte4) {
      reader->MoveBytes(-3);
      syncWord = 0;
      continue;
    }
    ReadU8(b5);
    reader->MoveBytes(-4);
    if (b5 >= kFirstBadBsidByte) {
      syncWord = 0;
      continue;
    }
    found = true;
    break;
  }
  StepBack(2);
  return found ? CAc3Info::kSyncWord : 0;
}

bool CAC3Parser::DecodeRange(int64_t from, int64_t to) {
  std::vector<uint8_t> bytes(size_t(to - from));
  if (storage->ReadBytes(bytes.data(), from, to - from) != CStreamStorage::kOk) return false;
  ac3Info.DropPending();
  return ac3Info.Decode(bytes.data(), bytes.size());
}

bool CAC3Parser::DetectFormat() {
  if (FindSync() == 0) return false;
  unitStart = ReaderPosition();
  uint32_t acmods[kDetectFrames] = {};
  int64_t c = unitStart;
  for (int i = 0; i < kDetectFrames; ++i) {
    bool accepted = false;
    SeekTo(c);
    while (!accepted) {
      reader->SkipBytes(2);
      if (FindSync() == 0) {
        SeekTo(unitStart);
        return false;
      }
      const int64_t d = ReaderPosition();
      const bool whole = DecodeRange(c, d);
      const int64_t length = ac3Info.FrameLength();
      if (length == d - c) {
        if (!whole) {
          SeekTo(unitStart);
          return false;
        }
        acmods[i] = ac3Info.Last().acmod;
        c = d;
        accepted = true;
      } else if (length < d - c) {
        // The frame should have ended before this sync: the candidate is no frame start.
        // Give it up so that detection cannot stall on it.
        SeekTo(unitStart + 2);
        if (FindSync() != 0) unitStart = ReaderPosition();
        return false;
      }
      // Shorter than the frame: a sync pattern inside the frame; look further on.
    }
  }
  SeekTo(unitStart);
  uint32_t acmod = 0;
  if (acmods[0] == acmods[1] || acmods[0] == acmods[2]) {
    acmod = acmods[0];
  } else if (acmods[1] == acmods[2]) {
    acmod = acmods[1];
  }
  if (acmod == CAc3Info::kAcmodDualMono) {
    // Not taken; step past the first frame so that the next attempt looks at later frames
    // and the bytes before them can be released.
    SeekTo(unitStart + ac3Info.FrameLength());
    return false;
  }
  SetFormat(ac3Info.MinBitRate(), ac3Info.FirstSampleRate(), ChannelCodeOfAcmod(acmod), 16);
  formatKnown = true;
  synced = true;
  return true;
}

void CAC3Parser::SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t) {
  WriteCommonFormat(kTag, kbps, rate, channels, kAc3BitsPerSample);
  samplesPerFrame = int32_t(rate * kSamplesPerSecondToUnit);
  framePeriod = kFramePeriod;
  headerMask = kHeaderMask;
  expectedHeader = AcmodBitsOfChannelCode(channels);
  if (rate == 32000) {
    expectedHeader |= kFscodBits32k;
  } else if (rate == 44100) {
    expectedHeader |= kFscodBits44k;
  }
  host.ApplyDefaultPstd(EPstdDefault::PrivateAudio);
}

uint32_t CAC3Parser::FindUnitEnd() {
  const int64_t s = ReaderPosition();
  uint16_t w = 0;
  if (!HasBytes(2) || !ReadU16(w)) return 0;
  if (w == CAc3Info::kSyncWord) {
    // Length from the live format block; a block without a rate leaves the frame's own.
    uint32_t length = UnitLengthFromFormat(kSamplesPerUnit);
    if (length == 0) length = uint32_t(OwnFrameLength(s));
    if (length >= 2) {
      const int64_t skip = int64_t(length) - 2;
      if (!HasBytes(skip)) {
        SeekTo(s);
        return 0;
      }
      reader->SkipBytes(skip);
      uint16_t next = 0;
      if (PeekU16(next) && next == CAc3Info::kSyncWord) return CAc3Info::kSyncWord;
      if (!HasBytes(2)) {
        // The data ends where the frame does: when its own header gives the same length it
        // is whole, so the last frame of a stream is not held back for a sync word that
        // never comes.
        if (!HasBytes(1) && OwnFrameLength(s) == int64_t(length)) return CAc3Info::kSyncWord;
        SeekTo(s);
        return 0;
      }
      reader->SkipBytes(2);
      if (PeekU16(next) && next == CAc3Info::kSyncWord) return CAc3Info::kSyncWord;
    }
    SeekTo(s + 2);
  } else {
    SeekTo(s);
    if (s == unitStart) return SkipToNextUnit();
  }
  return ScanForMatch();
}

int64_t CAC3Parser::OwnFrameLength(int64_t at) const {
  uint8_t head[CAc3Info::kHeaderBytes] = {};
  const int64_t n = std::min<int64_t>(int64_t(sizeof head), storage->GetSize() - at);
  TAc3Header h;
  if (n < int64_t(CAc3Info::kCheckBytes) || storage->ReadBytes(head, at, n) != CStreamStorage::kOk ||
      !CAc3Info::Read(head, size_t(n), h)) {
    return 0;
  }
  return CAc3Info::FrameBytes(h);
}

uint32_t CAC3Parser::ScanForMatch() {
  // The next sync word whose sampling frequency and channel mode are this stream's.
  syncWord = 0;
  uint8_t b = 0;
  bool found = false;
  while (HasBytes(kCandidateBytes) && ReadU8(b)) {
    syncWord = uint16_t((syncWord << 8) | b);
    if (syncWord != CAc3Info::kSyncWord) continue;
    reader->SkipBytes(2);
    uint32_t word = 0;
    ReadU32(word);
    reader->MoveBytes(-6);
    if ((word & headerMask) == expectedHeader) {
      found = true;
      break;
    }
    syncWord = 0;
  }
  StepBack(2);
  return found ? CAc3Info::kSyncWord : 0;
}

}  // namespace qelps
