/*
 * Turns an MPEG-1 or MPEG-2 video sequence header into plain fields and derives frame rates, field
 * times and the display aspect. Read stores the base header first, then adds the high-order bits
 * from the extensions behind it, so that order has to stay. DisplayAspect works from the version,
 * sizes and aspect code that Read leaves behind. FieldsToClock needs only the exact ratio, which
 * OfCode supplies, and so avoids the rounding of the floating-point rate.
 */
#include "syntax/TVideoSequenceHeader.h"

#include <algorithm>
#include <iterator>
#include <numeric>

#include "bitstream/CBitStreamFind.h"
#include "syntax/MPEG12VideoSyntax.h"

namespace qelps {

namespace {

constexpr uint32_t kSequenceExtensionId = mpeg12::kSequenceExtensionId;
// Only the low byte is kept, because Read compares it with the code FindStartCode hands back.
constexpr uint32_t kExtensionStartCode = mpeg12::kExtensionStartCode & 0xFF;

// Scan index -> raster index of the zigzag scan (ISO/IEC 13818-2 figure 7-2).
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Default intra quantiser matrix, raster order (ISO/IEC 13818-2 6.3.11).
constexpr uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
constexpr uint8_t kDefaultNonIntraValue = 16;

// Pel aspect ratio x 10000 of the MPEG-1 codes 1 to 14 (ISO/IEC 11172-2 2.4.3.2).
constexpr int32_t kPelAspect[15] = {0,    10000, 6735, 7031,  7615,  8055,  8437, 8935,
                                    9157, 9815,  10255, 10695, 10950, 11575, 12015};

}  // namespace

double TVideoSequenceHeader::FrameRateOfCode(int32_t code) noexcept {
  // Codes 4 and 7 are one unit in the last place above 30000/1001 and 60000/1001.
  static constexpr double kRates[9] = {0,  23.976023976023978, 24, 25, 29.970029970029973,
                                       30, 50, 59.940059940059946, 60};
  // Codes outside 1 to 8 give 0, which Read tests before dividing to get frameDuration.
  return code >= 1 && code <= 8 ? kRates[code] : 0;
}

TFrameRate TFrameRate::OfCode(int32_t code) noexcept {
  struct TRatio {
    int64_t numerator, denominator;
  };
  static constexpr TRatio kRatios[9] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                        {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  TFrameRate rate;
  // For a code outside 1 to 8 the default-constructed rate is returned as it is.
  if (code >= 1 && code <= 8) {
    rate.numerator = kRatios[code].numerator;
    rate.denominator = kRatios[code].denominator;
  }
  return rate;
}

int64_t TFrameRate::FieldsToClock(int64_t fields) const noexcept {
  if (!Known()) return 0;
  // fields x kClockHz x denominator / (2 x numerator), split so that no product overflows:
  // whole periods of 2 x numerator fields last exactly kClockHz x denominator ticks.
  const int64_t period = 2 * numerator;
  // At 30000/1001 the period is 60000 fields, so 60001 fields split into whole = 1 and rest = 1.
  // Division truncates toward zero, so a negative count gives a rest that is negative or zero.
  const int64_t whole = fields / period;
  const int64_t rest = fields % period;
  const int64_t restTicks = rest * kClockHz * denominator;  // below 2^63 for |rest| < period
  // Adding numerator, half the divisor, rounds to the nearest tick. The negative branch rounds the
  // magnitude, so n and -n fields give opposite results.
  const int64_t rounded = restTicks >= 0 ? (restTicks + numerator) / period : -((-restTicks + numerator) / period);
  return whole * kClockHz * denominator + rounded;
}

// Returns 0 on success and 1 when the start code, the base header or a recognised extension cannot
// be read. Fields are stored as they are parsed, so a failure in an extension leaves the base
// values already written.
int32_t TVideoSequenceHeader::Read(CBitStreamFind& reader) {
  uint32_t startCode = 0;
  if (reader.ReadUInt32(startCode) != 0 || startCode != kStartCode) return 1;
  mpeg12::TSequenceHeader h;
  if (!mpeg12::ReadSequenceHeader(reader, h) || !h.complete) return 1;
  horizontalSize = static_cast<int32_t>(h.horizontalSize);
  verticalSize = static_cast<int32_t>(h.verticalSize);
  aspectRatioInformation = static_cast<int32_t>(h.aspectRatio);
  frameRateCode = static_cast<int32_t>(h.frameRateCode);
  bitRateValue = h.bitRateValue;
  vbvBufferSize = static_cast<int32_t>(h.vbvBufferSize);
  constrainedParameters = h.constrainedParameters ? 1 : 0;
  // Matrices are coded in zigzag scan order and kept in raster order.
  if (h.loadIntraMatrix) {
    // For example, the third coded value (i = 2) lands at raster index 8, the start of the second
    // row.
    for (int i = 0; i < 64; ++i) intraMatrix[kZigzag[i]] = h.intraMatrix[i];
  } else {
    // The default table is already in raster order, so it is copied without the zigzag mapping.
    std::copy(std::begin(kDefaultIntraMatrix), std::end(kDefaultIntraMatrix), intraMatrix);
  }
  if (h.loadNonIntraMatrix) {
    for (int i = 0; i < 64; ++i) nonIntraMatrix[kZigzag[i]] = h.nonIntraMatrix[i];
  } else {
    std::fill(std::begin(nonIntraMatrix), std::end(nonIntraMatrix), kDefaultNonIntraValue);
  }

  frameRate = FrameRateOfCode(frameRateCode);
  rate = TFrameRate::OfCode(frameRateCode);
  frameDuration = frameRate > 0 ? 90000.0 / frameRate : 0;

  // Two passes let the sequence and display extensions come in either order. An extension with
  // another id uses up a pass, and any other start code ends the loop without an error.
  for (int n = 0; n < 2; ++n) {
    uint32_t code = 0;
    if (reader.FindStartCode(&code, true) != 0 || code != kExtensionStartCode) break;
    version = 2;
    uint32_t id = 0;
    // The id is only peeked, so the extension reader chosen below still finds it in the stream.
    if (reader.PeekBits(mpeg12::kExtensionIdBits, id) != 0) return 1;
    if (id == kSequenceExtensionId) {
      mpeg12::TSequenceExtension e;
      if (!mpeg12::ReadSequenceExtension(reader, e)) return 1;
      // The high bits are the profile and the low four the level: 0x48 gives profile 4, level 8.
      profile = static_cast<int32_t>(e.profileAndLevel >> 4);
      level = static_cast<int32_t>(e.profileAndLevel & 0xF);
      progressiveSequence = e.progressiveSequence ? 1 : 0;
      chromaFormat = static_cast<int32_t>(e.chromaFormat);
      // The base header holds just the low-order bits of these values; the shift places the
      // extension bits above them, so adding cannot disturb the low part.
      horizontalSize += static_cast<int32_t>(e.horizontalSizeExtension << mpeg12::kSizeExtensionShift);
      verticalSize += static_cast<int32_t>(e.verticalSizeExtension << mpeg12::kSizeExtensionShift);
      bitRateValue += static_cast<int64_t>(e.bitRateExtension) << mpeg12::kBitRateExtensionShift;
      vbvBufferSize += static_cast<int32_t>(e.vbvBufferSizeExtension << mpeg12::kVbvBufferSizeExtensionShift);
      lowDelay = e.lowDelay ? 1 : 0;
      // Both numbers are coded less one: 0 and 0 keep the rate, while N = 1 and D = 0 turn 30 into
      // 60.
      frameRate = frameRate * (e.frameRateExtensionN + 1) / (e.frameRateExtensionD + 1);
    } else if (id == mpeg12::kSequenceDisplayExtensionId) {
      mpeg12::TSequenceDisplayExtension e;
      if (!mpeg12::ReadSequenceDisplayExtension(reader, e)) return 1;
      videoFormat = static_cast<int32_t>(e.videoFormat);
      colourDescription = e.colourDescription ? 1 : 0;
      if (e.colourDescription) {
        colourPrimaries = static_cast<int32_t>(e.colourPrimaries);
        transferCharacteristics = static_cast<int32_t>(e.transferCharacteristics);
        matrixCoefficients = static_cast<int32_t>(e.matrixCoefficients);
      }
      displayWidth = static_cast<int32_t>(e.displayHorizontalSize);
      displayHeight = static_cast<int32_t>(e.displayVerticalSize);
      hasDisplayExtension = true;
    }
  }
  // This has to follow the loop, so that the fallback size includes the bits added by a sequence
  // extension.
  if (!hasDisplayExtension) {
    displayWidth = horizontalSize;
    displayHeight = verticalSize;
  }
  return 0;
}

void TVideoSequenceHeader::DisplayAspect(int32_t& x, int32_t& y) const noexcept {
  if (version == 2) {
    switch (aspectRatioInformation) {
      // The display size itself is the ratio here and is not reduced: 720 by 576 is returned as
      // 720 and 576.
      case 1: x = displayWidth; y = displayHeight; return;
      case 2: x = 4; y = 3; return;
      case 3: x = 16; y = 9; return;
      case 4: x = 221; y = 100; return;
      default: x = 1; y = 1; return;
    }
  }
  // MPEG-1: the pel aspect ratio applied to the coded size in whole macroblocks.
  const int64_t w16 = (static_cast<int64_t>(horizontalSize) + 15) / 16 * 16;
  // Rounds up to a multiple of 16, so a height of 1080 counts as 1088 while 288 stays 288.
  const int64_t h16 = (static_cast<int64_t>(verticalSize) + 15) / 16 * 16;
  const int32_t code = aspectRatioInformation;
  // The table holds pel height over width, hence the division. With code 8, a 352x288 picture
  // gives 3520000 / 9157 = 384, and 384:288 reduces to 4:3 below. Codes outside the table keep the
  // width, as for square pels.
  const int64_t w = code >= 1 && code <= 14 ? w16 * 10000 / kPelAspect[code] : w16;
  const int64_t g = std::gcd(h16, w);
  // The gcd is 0 only when both sizes are 0; returning 1:1 then avoids dividing by zero.
  if (g == 0) {
    x = 1;
    y = 1;
    return;
  }
  x = static_cast<int32_t>(w / g);
  y = static_cast<int32_t>(h16 / g);
}

}  // namespace qelps
