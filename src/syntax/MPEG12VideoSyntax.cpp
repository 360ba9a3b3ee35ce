/*
 * Reads MPEG-1/2 video headers field by field from a bit stream into plain structures. Each reader
 * resets its output, then chains its reads with short-circuit logic, so the order of the
 * conditions is the order of the fields and the first failure ends the reading. Values stay as
 * coded: the extension bits are not merged into the sequence header's sizes and rates here. A
 * result of false can leave some fields filled.
 */
#include "syntax/MPEG12VideoSyntax.h"

#include "bitstream/CBitStream.h"

namespace qelps::mpeg12 {

namespace {

// Reads n bits; false when the data ends.
bool Bits(CBitStream& r, int n, uint32_t& out) { return r.ReadBits(n, out) == 0; }

// Leaves out untouched when the data ends, so the flag keeps its earlier value.
bool Flag(CBitStream& r, bool& out) {
  uint32_t v = 0;
  if (!Bits(r, kFlagBits, v)) return false;
  out = v != 0;
  return true;
}

// A quantiser matrix: 64 bytes as coded.
bool Matrix(CBitStream& r, uint8_t (&matrix)[64]) {
  // A matrix cut short keeps the bytes read so far.
  for (uint8_t& value : matrix) {
    uint8_t v = 0;
    if (r.ReadBits(8, v) != 0) return false;
    value = v;
  }
  return true;
}

}  // namespace

bool ReadSequenceHeader(CBitStream& r, TSequenceHeader& h) {
  h = TSequenceHeader{};
  if (!Bits(r, kHorizontalSizeBits, h.horizontalSize) ||
      !Bits(r, kVerticalSizeBits, h.verticalSize) || !Bits(r, kAspectRatioBits, h.aspectRatio) ||
      !Bits(r, kFrameRateCodeBits, h.frameRateCode) ||
      !Bits(r, kBitRateValueBits, h.bitRateValue)) {
    return false;
  }
  uint32_t marker = 0;
  // The fields through bit_rate_value are in, so data that ends from here on still counts as
  // success, with complete left false.
  if (!Bits(r, kMarkerBits, marker) || !Bits(r, kVbvBufferSizeBits, h.vbvBufferSize) ||
      !Flag(r, h.constrainedParameters)) {
    return true;
  }
  // A matrix follows its flag directly and is in the data only when the flag is set; otherwise its
  // 64 bytes stay zero.
  if (!Flag(r, h.loadIntraMatrix) || (h.loadIntraMatrix && !Matrix(r, h.intraMatrix))) return true;
  if (!Flag(r, h.loadNonIntraMatrix) || (h.loadNonIntraMatrix && !Matrix(r, h.nonIntraMatrix))) {
    return true;
  }
  h.complete = true;
  return true;
}

// Stops after picture_coding_type; the rest of the picture header stays unread in r.
bool ReadPictureHeader(CBitStream& r, TPictureHeader& h) {
  h = TPictureHeader{};
  return Bits(r, kTemporalReferenceBits, h.temporalReference) &&
         Bits(r, kPictureCodingTypeBits, h.pictureCodingType);
}

bool ReadSequenceExtension(CBitStream& r, TSequenceExtension& e) {
  e = TSequenceExtension{};
  uint32_t id = 0;
  uint32_t marker = 0;
  // Another extension's identifier gives false just as short data does. Every field is required,
  // down to the last one.
  return Bits(r, kExtensionIdBits, id) && id == kSequenceExtensionId &&
         Bits(r, kProfileAndLevelBits, e.profileAndLevel) && Flag(r, e.progressiveSequence) &&
         Bits(r, kChromaFormatBits, e.chromaFormat) &&
         Bits(r, kSizeExtensionBits, e.horizontalSizeExtension) &&
         Bits(r, kSizeExtensionBits, e.verticalSizeExtension) &&
         Bits(r, kBitRateExtensionBits, e.bitRateExtension) && Bits(r, kMarkerBits, marker) &&
         Bits(r, kVbvBufferSizeExtensionBits, e.vbvBufferSizeExtension) &&
         Flag(r, e.lowDelay) && Bits(r, kFrameRateExtensionNBits, e.frameRateExtensionN) &&
         Bits(r, kFrameRateExtensionDBits, e.frameRateExtensionD);
}

bool ReadGroupOfPicturesHeader(CBitStream& r, TGroupOfPicturesHeader& g) {
  g = TGroupOfPicturesHeader{};
  // The marker bit is stored, not checked: a header with a 0 there still succeeds, and the caller
  // can judge it.
  if (!Flag(r, g.dropFrame) || !Bits(r, kTimeCodeHoursBits, g.hours) ||
      !Bits(r, kTimeCodeMinutesBits, g.minutes) || !Flag(r, g.marker) ||
      !Bits(r, kTimeCodeSecondsBits, g.seconds) || !Bits(r, kTimeCodePicturesBits, g.pictures)) {
    return false;
  }
  // broken_link is tried only after closed_gop was there. A missing flag reads as false, the same
  // as a coded 0.
  if (Flag(r, g.closedGop)) Flag(r, g.brokenLink);
  return true;
}

bool ReadSequenceDisplayExtension(CBitStream& r, TSequenceDisplayExtension& e) {
  e = TSequenceDisplayExtension{};
  uint32_t id = 0;
  uint32_t marker = 0;
  if (!Bits(r, kExtensionIdBits, id) || id != kSequenceDisplayExtensionId ||
      !Bits(r, kVideoFormatBits, e.videoFormat) || !Flag(r, e.colourDescription)) {
    return false;
  }
  // With the flag clear the three colour codes are absent from the data and keep their default of
  // 1.
  if (e.colourDescription &&
      (!Bits(r, kColourFieldBits, e.colourPrimaries) ||
       !Bits(r, kColourFieldBits, e.transferCharacteristics) ||
       !Bits(r, kColourFieldBits, e.matrixCoefficients))) {
    return false;
  }
  return Bits(r, kDisplaySizeBits, e.displayHorizontalSize) && Bits(r, kMarkerBits, marker) &&
         Bits(r, kDisplaySizeBits, e.displayVerticalSize);
}

bool ReadPictureCodingExtension(CBitStream& r, TPictureCodingExtension& e) {
  e = TPictureCodingExtension{};
  uint32_t id = 0;
  // The identifier decides the layout of what follows, so nothing is stored before it matches.
  if (!Bits(r, kExtensionIdBits, id) || id != kPictureCodingExtensionId) return false;
  for (uint32_t& f : e.fCode) {
    if (!Bits(r, kFCodeBits, f)) return false;
  }
  if (!Bits(r, kIntraDcPrecisionBits, e.intraDcPrecision) ||
      !Bits(r, kPictureStructureBits, e.pictureStructure) || !Flag(r, e.topFieldFirst) ||
      !Flag(r, e.framePredFrameDct) || !Flag(r, e.concealmentMotionVectors) ||
      !Flag(r, e.qScaleType) || !Flag(r, e.intraVlcFormat) || !Flag(r, e.alternateScan) ||
      !Flag(r, e.repeatFirstField)) {
    return false;
  }
  // The two flags after repeat_first_field are informative only.
  if (Flag(r, e.chroma420Type)) Flag(r, e.progressiveFrame);
  return true;
}

}  // namespace qelps::mpeg12
