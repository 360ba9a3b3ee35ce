/*
 * Finds a sequence start in the queued samples, settles size, bit rate and frame rate from the
 * headers after it, then numbers each unit's VOP in display order. DetectFormat runs FindSync and
 * ReadHeaders on the oldest sample, measures the step between VOP times if the VOL fixes no rate,
 * and ends in SetFormat. AnalyseUnit depends on the time fields and frameIncrement left by that,
 * so it belongs after a successful DetectFormat. Both rely on ScanSample and share one reader, so
 * whoever moves it to another sample must attach it again.
 */
#include "esparse/CMPEG4Parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "bitstream/CBitStream.h"
#include "esparse/TPacketBody.h"
#include "storage/CStreamStorage.h"

namespace qelps {

using namespace mpeg4;

namespace {

// The sync search must leave room for a start code and the header bytes after it.
constexpr int64_t kSyncSearchMinimum = 11;
constexpr int64_t kUnitSearchMinimum = kStartCodeBytes;
// A header walk turn needs a start code and one byte more.
constexpr int64_t kWalkTurnMinimum = 5;
// Bytes that must follow the VOL header for the walk to succeed.
constexpr int64_t kAfterVolMinimum = 4;
constexpr int64_t kProfileAndLevelBytes = 1;
constexpr int32_t kVersion = 4;
constexpr int32_t kMinBitRate = 32000;
constexpr int32_t kMaxBitRate = 150000000;
constexpr int32_t kSizeAlignMask = ~1;
constexpr int32_t kIncrementAbove1000 = 1000;
// Temporal references outside this range come from damaged times: the unit is then counted
// on from the previous one instead.
constexpr int64_t kMinTemporalReference = -64;
constexpr int64_t kMaxTemporalReference = 1023;

// A VOP start is listed so that the scan stops there: a sequence start behind the first VOP does
// not count as sync.
constexpr uint32_t kSyncSearch[] = {kVisualObjectSequenceStart, kVopStart};

// The codes a unit scan acts on: the sequence, GOV and VOL headers that make a group start,
// and the VOP.
constexpr uint32_t kUnitSearch[] = {kVisualObjectSequenceStart, kGroupOfVopStart, kVopStart,
                                    0x120, 0x121, 0x122, 0x123, 0x124, 0x125, 0x126, 0x127,
                                    0x128, 0x129, 0x12A, 0x12B, 0x12C, 0x12D, 0x12E, 0x12F};

// Rounds to the nearest integer, halves away from zero, for positive b only. The remainder has the
// sign of a: -3 / 2 gives q = -1 and r = -1, and the result is -2.
int64_t DivideRounded(int64_t a, int64_t b) {
  const int64_t q = a / b, r = a % b;
  if (2 * std::llabs(r) >= b) return q + (a < 0 ? -1 : 1);
  return q;
}

}  // namespace

CMPEG4Parser::CMPEG4Parser(IParserHost& owner) : CESVideoParser(owner) {}

CMPEG4Parser::~CMPEG4Parser() = default;

uint32_t CMPEG4Parser::FindSync() {
  while (AttachOldestSample()) {
    uint32_t code = 0xFFFFFFFF;
    if (ScanStartCode(code, kSyncSearchMinimum, kSyncSearch) == kVisualObjectSequenceStart) {
      // Back onto the start code, because ReadHeaders expects to meet it as its first word.
      reader->MoveBytes(-kStartCodeBytes);
      synced = true;
      return code;
    }
    DropOldestSample();
  }
  return 0;
}

CMPEG4Parser::EWalk CMPEG4Parser::ReadHeaders() {
  while (ReaderRemaining() >= kWalkTurnMinimum) {
    // Header fields may end inside a byte, while start codes are byte-aligned; aligning can use up
    // bytes, hence the second length check.
    reader->AlignToByte();
    if (ReaderRemaining() < kWalkTurnMinimum) break;
    uint32_t next = 0;
    if (reader->PeekUInt32(next) != 0) break;
    if (next == kVisualObjectSequenceStart) {
      reader->SkipBytes(kStartCodeBytes + kProfileAndLevelBytes);
    } else if (next == kVisualObjectSequenceEnd || IsVideoObject(next)) {
      reader->SkipBytes(kStartCodeBytes);
    } else if (next == kVisualObjectStart) {
      reader->SkipBytes(kStartCodeBytes);
      TVisualObject object;
      if (!ReadVisualObject(*reader, object) || object.type != kVisualObjectTypeVideo) return EWalk::Failed;
    } else if (next == kGroupOfVopStart) {
      reader->SkipBytes(kStartCodeBytes);
      TGroupOfVop gov;
      if (!ReadGroupOfVop(*reader, gov)) return EWalk::Failed;
    } else if (next == kUserDataStart) {
      reader->SkipBytes(kStartCodeBytes);
      // User data has no length field; it runs to the first zero byte, which may belong to the
      // next start code and is therefore left unread.
      uint8_t byte = 0;
      while (reader->PeekByte(byte) == 0 && byte != 0) reader->SkipBytes(1);
    } else if (IsVideoObjectLayer(next)) {
      reader->SkipBytes(kStartCodeBytes);
      TVideoObjectLayer vol;
      if (ReadVideoObjectLayer(*reader, vol) != EVolResult::Ok) return EWalk::Failed;
      if (ReaderRemaining() < kAfterVolMinimum) return EWalk::Failed;
      // Members change only after the VOL has been accepted, so a failed walk leaves the earlier
      // time fields in place.
      layer = vol;
      layerRead = true;
      timeResolution = static_cast<int32_t>(vol.timeResolution);
      timeIncrementBits = vol.timeIncrementBits;
      if (vol.fixedVopRate) {
        fixedIncrement = static_cast<int32_t>(vol.fixedVopTimeIncrement);
      } else if (timeResolution >= kIncrementAbove1000) {
        // A provisional step, used only if the VOP times show none: a resolution of 30000 would
        // give 30 frames per second.
        fixedIncrement = kIncrementAbove1000;
      }
      if (vol.shape == kShapeRectangular) {
        width = static_cast<int32_t>(vol.width);
        height = static_cast<int32_t>(vol.height);
      }
      bitRate = static_cast<int32_t>(std::min<int64_t>(vol.bitRate, std::numeric_limits<int32_t>::max()));
      return EWalk::Ok;
    } else if (next == kVopStart) {
      return EWalk::Ok;  // a VOP before any VOL: no time fields known
    } else {
      reader->SkipBytes(1);
    }
  }
  return EWalk::Failed;
}

CMPEG4Parser::TSampleScan CMPEG4Parser::ScanSample(CVopClock& vopClock) {
  TSampleScan scan;
  uint32_t code = 0xFFFFFFFF;
  for (;;) {
    const uint32_t found = ScanStartCode(code, kUnitSearchMinimum, kUnitSearch);
    if (found == 0) return scan;
    if (found == kGroupOfVopStart) {
      scan.sequenceHeaders = true;
      TGroupOfVop gov;
      if (ReadGroupOfVop(*reader, gov)) vopClock.OnGroupOfVop(gov);
      reader->AlignToByte();
      // Reading the GOV moved the reader independently of the scan, so the scan state starts
      // afresh.
      code = 0xFFFFFFFF;
      continue;
    }
    if (found != kVopStart) {
      scan.sequenceHeaders = true;
      continue;
    }
    const int bits = timeResolution > 0 ? timeIncrementBits : 0;
    if (!ReadVopHeader(*reader, bits, scan.header)) return scan;
    // Set only after the header was read, so a VOP cut short counts as no VOP.
    scan.vop = true;
    if (scan.header.timeRead) {
      scan.timed = true;
      scan.time = vopClock.OnVop(scan.header, static_cast<uint32_t>(timeResolution));
    }
    reader->AlignToByte();
    return scan;
  }
}

// Takes the greatest common divisor of the distances from the first timed VOP, which works in
// decoding order too: times 0, 3003, 1001, 2002 give 1001. With fewer than two distinct times the
// step stays 0.
int64_t CMPEG4Parser::IncrementFromVopTimes() {
  if (timeResolution <= 0) return 0;
  if (stampQueue.Count() < 1 + kRateLookahead && !inputEnded) return -1;
  // A separate clock, since AnalyseUnit will run the member clock over these same samples later.
  CVopClock probe;
  int64_t first = 0;
  bool haveFirst = false;
  int64_t step = 0;
  int32_t seen = 0;
  for (TTimeStamp& stamp : stampQueue) {
    if (seen++ > kRateLookahead) break;
    if (!stamp.frame) continue;
    reader->Attach(stamp.frame->data.Get());
    const TSampleScan scan = ScanSample(probe);
    if (!scan.timed) continue;
    if (!haveFirst) {
      first = scan.time;
      haveFirst = true;
      continue;
    }
    step = std::gcd(step, std::llabs(scan.time - first));
  }
  return step;
}

bool CMPEG4Parser::DetectFormat() {
  for (;;) {
    if (FindSync() == 0) return false;
    unitStart = ReaderPosition();
    // Cleared so that a walk ending at a VOP without a VOL does not reuse an old rate; SetFormat
    // then raises the 0 to 32000.
    bitRate = 0;
    const EWalk walk = ReadHeaders();
    reader->SetPosition(0, unitStart);
    if (walk != EWalk::Ok) {
      // A sequence whose headers cannot be read would hold the stream for ever: drop the
      // sample and look for the next sequence start.
      synced = false;
      layerRead = false;
      DropOldestSample();
      continue;
    }
    frameIncrement = 0;
    rateFallback = false;
    if (layerRead && layer.fixedVopRate && fixedIncrement > 0) {
      frameIncrement = fixedIncrement;
    } else if (layerRead) {
      const int64_t seen = IncrementFromVopTimes();
      // Measuring left the reader on a later sample; bring it back to the sequence start.
      AttachOldestSample();
      reader->SetPosition(0, unitStart);
      if (seen < 0) {
        synced = true;
        return false;  // wait for the samples that show the VOPs' step
      }
      // A measured step takes precedence over the assumed 1000.
      frameIncrement = seen > 0 ? seen : fixedIncrement;
    }
    double rate = kFallbackFrameRate;
    if (timeResolution > 0 && frameIncrement > 0) {
      rate = static_cast<double>(timeResolution) / static_cast<double>(frameIncrement);
    } else {
      rateFallback = true;
    }
    SetFormat(kVersion, bitRate, width, height, rate);
    formatKnown = true;
    // Must follow SetFormat, which clears synced; the reader already stands at a sequence start.
    synced = true;
    return true;
  }
}

void CMPEG4Parser::SetFormat(int32_t, int32_t newBitRate, int32_t newWidth, int32_t newHeight,
                             double newFrameRate) {
  version = kVersion;
  SetPictureFormat(newWidth, newHeight, kSizeAlignMask, newFrameRate);
  bitRate = std::clamp(newBitRate, kMinBitRate, kMaxBitRate);
  host.ApplyDefaultPstd(EPstdDefault::Mpeg4Video);
  formatKnown = true;
  synced = false;
}

uint32_t CMPEG4Parser::AnalyseUnit(CFrame& frame) {
  reader->Attach(frame.data.Get());
  gopSeen = false;
  if (ReaderRemaining() < kUnitSearchMinimum) return 0;
  const TSampleScan scan = ScanSample(clock);
  if (!scan.vop) return 0;
  // MPEG-4 codes I, P and B as 0, 1 and 2; adding one gives the kUnitType values.
  pictureType = static_cast<int32_t>(scan.header.codingType) + 1;
  const bool intra = scan.header.codingType == kVopI;
  gopSeen = intra && scan.sequenceHeaders;

  bool placed = false;
  if (scan.timed && frameIncrement > 0) {
    if (gopSeen || !haveGroup) {
      // The group's first VOP in display order follows the last anchor before it; a B-VOP
      // after this I-VOP may still be shown before it (an open group).
      groupTime = haveAnchor && gopSeen ? anchorTime + frameIncrement : scan.time;
      // If the times jump back, the anchor may lie beyond this VOP; the cap keeps its reference
      // from going negative.
      if (groupTime > scan.time) groupTime = scan.time;
      haveGroup = true;
    }
    // With a step of 1001, an anchor at 12012 and an I-VOP at 15015, the group starts at 13013:
    // the I-VOP gets 2, and B-VOPs at 13013 and 14014 get 0 and 1.
    const int64_t tr = DivideRounded(scan.time - groupTime, frameIncrement);
    if (tr >= kMinTemporalReference && tr <= kMaxTemporalReference) {
      temporalReference = static_cast<int32_t>(tr);
      placed = true;
    }
  }
  if (!placed) {
    // No usable VOP time: count VOPs since the last I-VOP.
    temporalReference = intra ? 0 : temporalReference + 1;
  }
  // Updated after the group start was worked out, which needs the anchor of the preceding group.
  // B-VOPs are left out because they are shown before an anchor already decoded.
  if (scan.header.codingType != kVopB && scan.timed) {
    anchorTime = scan.time;
    haveAnchor = true;
  }
  return kVopStart;
}

void CMPEG4Parser::WritePacketHeader(TPacketBody& packet, int32_t) {
  // A filled block means the map is already there; a repeated call must not take its size off
  // packet.left again.
  if (!packet.parserBlock.empty()) return;
  uint8_t map[kSingleStreamMapBytes];
  WriteSingleStreamMap(kStreamTypeMpeg4Visual, static_cast<uint8_t>(host.ParserSettings().streamId >> 8), map);
  packet.parserBlock.assign(map, map + kSingleStreamMapBytes);
  packet.left -= static_cast<int32_t>(kSingleStreamMapBytes);
}

}  // namespace qelps
