#include "esparse/CMPEG12Parser.h"

#include <algorithm>
#include <array>
#include <limits>

#include "bitstream/CBitStream.h"
#include "syntax/MPEG12VideoSyntax.h"
#include "storage/CStreamStorage.h"

namespace qelps {

using namespace mpeg12;

namespace {

// Frame rates by frame_rate_code. Codes 4 and 7 hold the doubles one unit in the last place
// above 30000/1001 and 60000/1001; SetFormat makes code 4 exact, code 7 keeps its value.
constexpr std::array<double, 16> kFrameRates = {
    0.0, 24000.0 / 1001.0, 24.0, 25.0, 0x1.DF853E2556B29p+4, 30.0, 50.0, 0x1.DF853E2556B29p+5,
    60.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

// Minimum bytes left for a search step: the header searches must leave a whole sequence
// header core readable; the picture scan needs one start code.
constexpr int64_t kHeaderSearchMinimum = kSequenceHeaderCoreBytes;
constexpr int64_t kPictureSearchMinimum = kStartCodeBytes;
// The picture coding extension search looks on while a start code and the extension's
// fields up to repeat_first_field fit.
constexpr int64_t kCodingExtensionSearchMinimum = 9;
constexpr int64_t kPictureHeaderMinimum = 2;

constexpr uint32_t kSequenceSearch[] = {kSequenceHeaderCode, kPictureStartCode};
constexpr uint32_t kGroupSearch[] = {kGroupStartCode, kPictureStartCode};
constexpr uint32_t kPictureSearch[] = {kPictureStartCode};

constexpr int32_t kMinVersion = 1;
constexpr int32_t kMaxVersion = 2;
constexpr int32_t kMinBitRate = 32000;
constexpr int32_t kMaxBitRate = 150000000;
constexpr int32_t kSizeAlignMask = ~15;
constexpr double kRepeatFirstFieldFactor = 1.5;
constexpr double kDoubledFrameFactor = 2.0;
constexpr double kTripledFrameFactor = 3.0;

bool IsField(int32_t structure) { return structure == kTopField || structure == kBottomField; }

}  // namespace

CMPEG12Parser::CMPEG12Parser(IParserHost& owner) : CESVideoParser(owner) {}

CMPEG12Parser::~CMPEG12Parser() = default;

double CMPEG12Parser::FrameRateOfCode(uint32_t code) {
  return code < kFrameRates.size() ? kFrameRates[code] : 0.0;
}

uint32_t CMPEG12Parser::FindSequenceHeader() {
  while (AttachOldestSample()) {
    uint32_t code = 0xFFFFFFFF;
    if (ScanStartCode(code, kHeaderSearchMinimum, kSequenceSearch) == kSequenceHeaderCode) {
      lastStartCode = code;
      reader->MoveBytes(-kStartCodeBytes);
      return code;
    }
    DropOldestSample();
  }
  return 0;
}

bool CMPEG12Parser::DetectFormat() {
  for (;;) {
    if (FindSequenceHeader() == 0) return false;
    unitStart = ReaderPosition();
    TSequenceHeader header;
    if (reader->SkipBytes(kStartCodeBytes) != 0 || !ReadSequenceHeader(*reader, header)) {
      synced = false;
      return false;
    }
    double rate = FrameRateOfCode(header.frameRateCode);
    if (rate == 0.0) {
      // A forbidden frame rate gives no usable clock: not a sequence header we can use.
      DropOldestSample();
      continue;
    }
    int64_t rateValue = header.bitRateValue;
    int64_t vbvValue = header.vbvBufferSize;
    uint32_t horizontal = header.horizontalSize;
    uint32_t vertical = header.verticalSize;
    int32_t detectedVersion = version;
    reader->AlignToByte();
    // The sequence extension directly follows the header (after zero stuffing) in MPEG-2.
    uint32_t next = 0;
    while (header.complete && reader->PeekUInt32(next) == 0 &&
           (next & kStartCodePrefixMask) != kStartCodePrefix && (next >> 24) == 0) {
      reader->SkipBytes(1);
    }
    TSequenceExtension extension;
    if (header.complete && next == kExtensionStartCode &&
        reader->SkipBytes(kStartCodeBytes) == 0 && ReadSequenceExtension(*reader, extension)) {
      detectedVersion = kMaxVersion;
      progressiveSequence = extension.progressiveSequence;
      horizontal |= extension.horizontalSizeExtension << kSizeExtensionShift;
      vertical |= extension.verticalSizeExtension << kSizeExtensionShift;
      rateValue |= static_cast<int64_t>(extension.bitRateExtension) << kBitRateExtensionShift;
      vbvValue |= static_cast<int64_t>(extension.vbvBufferSizeExtension)
                  << kVbvBufferSizeExtensionShift;
      rate = rate * (extension.frameRateExtensionN + 1) / (extension.frameRateExtensionD + 1);
    }
    aspectCode = static_cast<int32_t>(header.aspectRatio);
    const int64_t bitsPerSecond = std::min<int64_t>(rateValue * kBitRateUnit,
                                                    std::numeric_limits<int32_t>::max());
    vbvBufferBytes = static_cast<int32_t>(vbvValue * kVbvBufferUnitBytes);
    SetFormat(detectedVersion, static_cast<int32_t>(bitsPerSecond),
              static_cast<int32_t>(horizontal), static_cast<int32_t>(vertical), rate);
    formatKnown = true;
    synced = false;
    return true;
  }
}

void CMPEG12Parser::SetFormat(int32_t newVersion, int32_t newBitRate, int32_t newWidth,
                              int32_t newHeight, double newFrameRate) {
  version = std::clamp(newVersion, kMinVersion, kMaxVersion);
  SetPictureFormat(newWidth, newHeight, kSizeAlignMask, newFrameRate);
  bitRate = std::clamp(newBitRate, kMinBitRate, kMaxBitRate);
  host.ApplyDefaultPstd(version == kMinVersion ? EPstdDefault::Mpeg1Video
                                               : EPstdDefault::Mpeg2Video);
  // A picture may fill the whole buffer the stream was coded for; a smaller one could
  // neither take it nor deliver it in time.
  if (vbvBufferBytes > 0) host.RequireVideoBuffer(vbvBufferBytes);
  formatKnown = true;
  synced = false;
}

uint32_t CMPEG12Parser::FindSync() {
  while (AttachOldestSample()) {
    uint32_t code = 0xFFFFFFFF;
    if (ScanStartCode(code, kHeaderSearchMinimum, kGroupSearch) == kGroupStartCode) {
      lastStartCode = code;
      reader->MoveBytes(-kStartCodeBytes);
      synced = true;
      return code;
    }
    DropOldestSample();
  }
  return 0;
}

bool CMPEG12Parser::ReadPicture(TPictureFacts& facts) {
  if (ReaderRemaining() < kPictureHeaderMinimum) return false;
  facts = TPictureFacts{};
  TPictureHeader header;
  if (!ReadPictureHeader(*reader, header)) return false;
  facts.temporalReference = static_cast<int32_t>(header.temporalReference);
  facts.type = static_cast<int32_t>(header.pictureCodingType);
  reader->AlignToByte();
  // The picture coding extension follows the picture header before the first slice.
  while (ReaderRemaining() >= kCodingExtensionSearchMinimum) {
    reader->SkipBytes(1);
    uint32_t word = 0;
    if (reader->PeekUInt32(word) != 0) break;
    if ((word & kStartCodePrefixMask) != kStartCodePrefix) continue;
    reader->SkipBytes(kStartCodeBytes);
    if (word >= kSliceStartCodeFirst && word <= kSliceStartCodeLast) break;
    if (word != kExtensionStartCode) continue;
    uint32_t id = 0;
    if (reader->PeekBits(kExtensionIdBits, id) != 0) break;
    if (id != kPictureCodingExtensionId) continue;
    TPictureCodingExtension extension;
    if (ReadPictureCodingExtension(*reader, extension)) {
      facts.structure = static_cast<int32_t>(extension.pictureStructure);
      facts.topFieldFirst = extension.topFieldFirst;
      facts.repeatFirstField = extension.repeatFirstField;
    }
    break;
  }
  reader->AlignToByte();
  return true;
}

bool CMPEG12Parser::PictureHeader() {
  durationFactor = 1.0;
  TPictureFacts facts;
  if (!ReadPicture(facts)) return false;
  temporalReference = facts.temporalReference;
  pictureType = facts.type;
  pictureStructure = facts.structure;
  topFieldFirst = facts.topFieldFirst;
  repeatFirstField = facts.repeatFirstField;
  // A repeated first field shows three fields; in a progressive sequence the frame is shown
  // two or three times (ISO/IEC 13818-2 6.3.10).
  if (repeatFirstField) {
    durationFactor = !progressiveSequence ? kRepeatFirstFieldFactor
                     : topFieldFirst      ? kTripledFrameFactor
                                          : kDoubledFrameFactor;
  }
  return true;
}

void CMPEG12Parser::TrackFieldPair() {
  secondField = false;
  if (!IsField(pictureStructure)) {
    pendingField = 0;
    return;
  }
  if (pendingField != 0 && pendingField != pictureStructure &&
      pendingFieldReference == temporalReference) {
    secondField = true;
    pendingField = 0;
    return;
  }
  // A first field: its partner is normally in the same sample.
  pendingField = pictureStructure;
  pendingFieldReference = temporalReference;
  uint32_t code = 0xFFFFFFFF;
  TPictureFacts partner;
  if (ScanStartCode(code, kPictureSearchMinimum, kPictureSearch) == kPictureStartCode &&
      ReadPicture(partner) && IsField(partner.structure) &&
      partner.structure != pictureStructure) {
    pendingField = 0;
  }
}

uint32_t CMPEG12Parser::AnalyseUnit(CFrame& frame) {
  reader->Attach(frame.data.Get());
  gopSeen = false;
  secondField = false;
  uint32_t code = 0xFFFFFFFF;
  if (ReaderRemaining() < kPictureSearchMinimum) return 0;
  for (;;) {
    const uint32_t found = ScanStartCode(code, kPictureSearchMinimum, kGroupSearch);
    if (found == kGroupStartCode) {
      gopSeen = true;
      continue;
    }
    if (found != kPictureStartCode || !PictureHeader()) return 0;
    TrackFieldPair();
    return kPictureStartCode;
  }
}

}  // namespace qelps
