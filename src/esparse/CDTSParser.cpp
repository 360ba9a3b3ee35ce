/*
 * Splits the audio bytes into core frames by the length in each frame header, and scans for the
 * sync word where no valid header stands. FindSync puts the reader on the first frame, and each
 * successful FindUnitEnd moves it on to where the next one should begin. A result of 0 asks for
 * more data and leaves the reader where a later call can resume.
 */
#include "esparse/CDTSParser.h"

#include "bitstream/CBitStream.h"
#include "syntax/CDtsHeader.h"

namespace qelps {

namespace {
constexpr int64_t kSyncSearchMinimum = 8;  // sync word and the frame size field
constexpr int64_t kHeaderBytesRead = 8;
}  // namespace

// Reads no data and settles on 48 kHz, so the frame period is 46080000 / 48000 = 960 ticks. The
// bit rate can stay 0 because lengths come from the frame headers.
bool CDTSParser::DetectFormat() {
  SetFormat(0, kAssumedRate, 0, 0);
  return true;
}

void CDTSParser::SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t) {
  WriteCommonFormat(kTag, kbps, rate, channels, 0);
  samplesPerFrame = kSamplesPerUnit;
  expectedHeader = CDtsHeader::kSyncWord;
  headerMask = 0xFFFFFFFF;
  framePeriod = rate > 0 ? kPeriodNumerator / rate : 0;
  host.ApplyDefaultPstd(EPstdDefault::PrivateAudio);
}

uint32_t CDTSParser::ScanForSync(int64_t minimum) {
  syncWord = 0;
  int64_t shifted = 0;
  uint8_t b = 0;
  while (HasBytes(minimum) && ReadU8(b)) {
    syncWord = (syncWord << 8) | b;
    ++shifted;
    if (shifted >= int64_t(CDtsHeader::kSyncBytes) && syncWord == CDtsHeader::kSyncWord) {
      reader->MoveBytes(-int64_t(CDtsHeader::kSyncBytes));
      return syncWord;
    }
  }
  const int64_t keep = int64_t(CDtsHeader::kSyncBytes) - 1;
  StepBack(shifted < keep ? shifted : keep);
  return 0;
}

uint32_t CDTSParser::FindSync() { return ScanForSync(kSyncSearchMinimum); }

uint32_t CDTSParser::FindUnitEnd() {
  const int64_t s = ReaderPosition();
  uint32_t word = 0;
  if (!HasBytes(4) || !PeekU32(word)) return 0;
  if (word == CDtsHeader::kSyncWord) {
    if (!HasBytes(kHeaderBytesRead)) return 0;
    reader->SkipBytes(CDtsHeader::kSyncBytes);
    uint32_t fsize = 0;
    reader->SkipBits(CDtsHeader::kBitsBeforeFsize);
    reader->ReadBits(CDtsHeader::kFsizeBits, fsize);
    reader->SkipBits(CDtsHeader::kBitsAfterFsize);
    if (fsize >= CDtsHeader::kMinFsize) {
      // An fsize of 1005 means a frame of 1006 bytes, of which 998 are still to be skipped.
      const int64_t rest = int64_t(fsize) + 1 - kHeaderBytesRead;
      if (HasBytes(rest)) {
        reader->SkipBytes(rest);
        return CDtsHeader::kSyncWord;
      }
      SeekTo(s);
      return 0;
    }
    // A frame size below the minimum is no frame: search on.
    SeekTo(s + 1);
  } else if (s == unitStart) {
    // The previous frame was ended by its length alone, so the bytes behind it are first checked
    // for a sync word here.
    return SkipToNextUnit();
  }
  // unitStart does not move here, so the bytes passed over stay in the current unit.
  return ScanForSync(1);
}

}  // namespace qelps
