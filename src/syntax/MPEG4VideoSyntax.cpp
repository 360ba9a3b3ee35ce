/*
 * Reads MPEG-4 video headers from a bit stream and turns the times of VOPs into ticks. The longer
 * headers go through CFields, which remembers the first failed read, so a reader can run through
 * its fields and ask once at the end whether the data sufficed. The layer header gives the time
 * resolution and the width of the time increment, and ReadVopHeader needs that width to read a
 * VOP's time. CVopClock then combines group and VOP times, carrying its second counters from call
 * to call.
 */
#include "syntax/MPEG4VideoSyntax.h"

#include "bitstream/CBitStream.h"

namespace qelps::mpeg4 {

namespace {

// aspect_ratio_info value that is followed by an explicit pixel aspect ratio.
constexpr uint32_t kExtendedPar = 0xF;
// sprite_enable values.
constexpr uint32_t kSpriteStatic = 1;
constexpr uint32_t kSpriteGmc = 2;
// estimation_method values that carry the complexity estimation sets.
constexpr uint32_t kEstimationMethod0 = 0;
constexpr uint32_t kEstimationMethod1 = 1;
constexpr int kMaxMatrixValues = 64;

// Reads fields in order; the first read that runs out of data makes every later read fail.
class CFields {
 public:
  explicit CFields(CBitStream& r) : r_(r) {}
  uint32_t Get(int bits) {
    uint32_t v = 0;
    // After a failure values read as 0 and flags as false, so conditions on them stay defined and
    // the reader's position is no longer touched.
    if (ok_ && r_.ReadBits(bits, v) != 0) ok_ = false;
    return ok_ ? v : 0;
  }
  bool Flag() { return Get(1) != 0; }
  void Skip(int bits) {
    if (ok_ && r_.SkipBits(bits) != 0) ok_ = false;
  }
  bool Ok() const { return ok_; }

 private:
  CBitStream& r_;
  bool ok_ = true;
};

// A quantiser matrix as coded: up to 64 8-bit values, ended early by a zero value.
void SkipMatrix(CFields& f) {
  // The ending zero is itself consumed, while a full matrix of 64 values has no zero after it.
  for (int i = 0; i < kMaxMatrixValues && f.Ok(); ++i) {
    if (f.Get(8) == 0) break;
  }
}

// define_vop_complexity_estimation_header().
void SkipComplexityEstimation(CFields& f) {
  // With another method nothing further is skipped, as its layout is not known here.
  const uint32_t method = f.Get(2);
  if (method != kEstimationMethod0 && method != kEstimationMethod1) return;
  // These are disable flags: the group of bits follows when the flag is 0.
  if (!f.Flag()) f.Skip(6);  // shape_complexity_estimation_disable, then its six flags
  if (!f.Flag()) f.Skip(4);  // texture_complexity_estimation_set_1_disable
  f.Skip(1);                 // marker_bit
  if (!f.Flag()) f.Skip(4);  // texture_complexity_estimation_set_2_disable
  if (!f.Flag()) f.Skip(6);  // motion_compensation_complexity_disable
  f.Skip(1);                 // marker_bit
  if (method == kEstimationMethod1 && !f.Flag()) f.Skip(2);  // version2_..._disable
}

}  // namespace

// Bits needed to hold 0 to timeResolution - 1, at least 1. For 25 the largest value is 24, binary
// 11000, which gives 5 bits; for 1 the loop does not run and the result is 1.
int TimeIncrementBits(uint32_t timeResolution) {
  if (timeResolution == 0) return 1;
  int bits = 0;
  for (uint32_t v = timeResolution - 1; v != 0; v >>= 1) ++bits;
  return bits < 1 ? 1 : bits;
}

// Fields that the data does not carry keep the defaults of TVisualObject. False means the data
// ended somewhere in the header, even if earlier fields were read.
bool ReadVisualObject(CBitStream& r, TVisualObject& o) {
  o = TVisualObject{};
  CFields f(r);
  if (f.Flag()) {  // is_visual_object_identifier
    o.verid = f.Get(4);
    o.priority = f.Get(3);
  }
  o.type = f.Get(4);
  if (o.type == kVisualObjectTypeVideo || o.type == 2) {
    o.videoSignalType = f.Flag();
    if (o.videoSignalType) {
      o.videoFormat = f.Get(3);
      o.videoRange = f.Flag();
      o.colourDescription = f.Flag();
      if (o.colourDescription) {
        o.colourPrimaries = f.Get(8);
        o.transferCharacteristics = f.Get(8);
        o.matrixCoefficients = f.Get(8);
      }
    }
  }
  return f.Ok();
}

// The time code has whole seconds only; the VOPs that follow supply the fraction.
bool ReadGroupOfVop(CBitStream& r, TGroupOfVop& g) {
  g = TGroupOfVop{};
  CFields f(r);
  g.hours = f.Get(5);
  g.minutes = f.Get(6);
  f.Skip(1);  // marker_bit
  g.seconds = f.Get(6);
  g.closedGov = f.Flag();
  g.brokenLink = f.Flag();
  return f.Ok();
}

// Many fields exist only for certain values of verid, shape or earlier flags, so one wrong
// condition shifts all that follows. Unsupported arises in two cases: a scalable layer, whose
// fields have been read by then, and a grayscale layer with quantType set, where reading stops and
// the later fields keep their defaults. Short takes precedence over Unsupported.
EVolResult ReadVideoObjectLayer(CBitStream& r, TVideoObjectLayer& v) {
  v = TVideoObjectLayer{};
  CFields f(r);
  v.randomAccessibleVol = f.Flag();
  v.objectTypeIndication = f.Get(8);
  if (f.Flag()) {  // is_object_layer_identifier
    v.verid = f.Get(4);
    v.priority = f.Get(3);
  }
  v.aspectRatioInfo = f.Get(4);
  if (v.aspectRatioInfo == kExtendedPar) {
    v.parWidth = f.Get(8);
    v.parHeight = f.Get(8);
  }
  v.controlParameters = f.Flag();
  if (v.controlParameters) {
    v.chromaFormat = f.Get(2);
    v.lowDelay = f.Flag();
    v.vbvParameters = f.Flag();
    if (v.vbvParameters) {
      // Marker bits split the long values, and they are stepped over without a check.
      const uint32_t firstHalfBitRate = f.Get(15);
      f.Skip(1);
      const uint32_t latterHalfBitRate = f.Get(15);
      f.Skip(1);
      const uint32_t firstHalfVbv = f.Get(15);
      f.Skip(1);
      const uint32_t latterHalfVbv = f.Get(3);
      f.Skip(11);  // first_half_vbv_occupancy
      f.Skip(1);
      f.Skip(15);  // latter_half_vbv_occupancy
      f.Skip(1);
      // Halves 1 and 7232 give 32768 + 7232 = 40000 units, or 16,000,000 bits per second. The
      // 64-bit type is needed because 30 bits times 400 do not fit in 32.
      v.bitRate = (int64_t{firstHalfBitRate} << 15 | latterHalfBitRate) * 400;
      // Halves 13 and 5 give 13 * 8 + 5 = 109, left in coded units.
      v.vbvBufferSize = firstHalfVbv << 3 | latterHalfVbv;
    }
  }
  v.shape = f.Get(2);
  if (v.shape == kShapeGrayscale && v.verid != 1) v.shapeExtension = f.Get(4);
  f.Skip(1);  // marker_bit
  v.timeResolution = f.Get(16);
  // Must come before fixedVopTimeIncrement, which is coded in this width. If the data has ended,
  // the resolution is 0 and the width 1.
  v.timeIncrementBits = TimeIncrementBits(v.timeResolution);
  f.Skip(1);  // marker_bit
  v.fixedVopRate = f.Flag();
  if (v.fixedVopRate) v.fixedVopTimeIncrement = f.Get(v.timeIncrementBits);
  // A binary-only layer has no size, sprite or quantiser fields, so its header ends early.
  if (v.shape == kShapeBinaryOnly) {
    if (v.verid != 1) {
      v.scalability = f.Flag();
      if (v.scalability) f.Skip(4 + 5 * 4);  // ref_layer_id and the shape sampling factors
    }
    v.resyncMarkerDisable = f.Flag();
    if (!f.Ok()) return EVolResult::Short;
    return v.scalability ? EVolResult::Unsupported : EVolResult::Ok;
  }
  if (v.shape == kShapeRectangular) {
    f.Skip(1);
    v.width = f.Get(13);
    f.Skip(1);
    v.height = f.Get(13);
    f.Skip(1);
  }
  v.interlaced = f.Flag();
  v.obmcDisable = f.Flag();
  // One bit can only say 0 or 1, so the GMC value 2 needs a verid other than 1.
  v.spriteEnable = f.Get(v.verid == 1 ? 1 : 2);
  if (v.spriteEnable == kSpriteStatic || v.spriteEnable == kSpriteGmc) {
    // Four 13-bit values, each with a marker bit, make 56 bits; GMC carries none of them.
    if (v.spriteEnable != kSpriteGmc) f.Skip(4 * (13 + 1));  // sprite size and position
    v.spriteWarpingPoints = f.Get(6);
    f.Skip(2);  // sprite_warping_accuracy
    f.Skip(1);  // sprite_brightness_change
    if (v.spriteEnable != kSpriteGmc) f.Skip(1);  // low_latency_sprite_enable
  }
  if (v.verid != 1 && v.shape != kShapeRectangular) f.Skip(1);  // sadct_disable
  v.not8Bit = f.Flag();
  if (v.not8Bit) {
    v.quantPrecision = f.Get(4);
    v.bitsPerPixel = f.Get(4);
  }
  if (v.shape == kShapeGrayscale) f.Skip(3);  // no_gray_quant_update, composition flags
  v.quantType = f.Flag();
  if (v.quantType) {
    // The grayscale matrices depend on the auxiliary components, which are not read here.
    if (v.shape == kShapeGrayscale) return f.Ok() ? EVolResult::Unsupported : EVolResult::Short;
    if (f.Flag()) SkipMatrix(f);  // load_intra_quant_mat
    if (f.Flag()) SkipMatrix(f);  // load_nonintra_quant_mat
  }
  if (v.verid != 1) v.quarterSample = f.Flag();
  v.complexityEstimationDisable = f.Flag();
  if (!v.complexityEstimationDisable) SkipComplexityEstimation(f);
  v.resyncMarkerDisable = f.Flag();
  v.dataPartitioned = f.Flag();
  if (v.dataPartitioned) v.reversibleVlc = f.Flag();
  if (v.verid != 1) {
    v.newpredEnable = f.Flag();
    if (v.newpredEnable) f.Skip(3);  // requested_upstream_message_type, newpred_segment_type
    v.reducedResolutionVopEnable = f.Flag();
  }
  v.scalability = f.Flag();
  // The scalability fields are skipped, not kept, yet they must be walked to tell a short header
  // from a whole one.
  if (v.scalability) {
    const bool hierarchyType = f.Flag();
    f.Skip(4 + 1 + 5 * 4);  // ref_layer_id, sampling direction, the four sampling factors
    f.Skip(1);              // enhancement_type
    if (v.shape == kShapeBinary && !hierarchyType) f.Skip(2 + 5 * 4);
  }
  if (!f.Ok()) return EVolResult::Short;
  return v.scalability ? EVolResult::Unsupported : EVolResult::Ok;
}

// False only when the coding type itself is missing. A header that ends later still returns true,
// and timeRead tells whether the time can be used.
bool ReadVopHeader(CBitStream& r, int timeIncrementBits, TVopHeader& h) {
  h = TVopHeader{};
  if (r.ReadBits(2, h.codingType) != 0) return false;
  // Without a known width the time increment cannot be read, so only the coding type is given.
  if (timeIncrementBits <= 0) return true;
  CFields f(r);
  // modulo_time_base: one '1' per elapsed second, ended by a '0'. A run longer than a day
  // is damage, not a time.
  constexpr uint32_t kMaxSeconds = 86400;
  // The bits 1 1 0 give a moduloTimeBase of 2; the ending 0 is consumed by the loop's test.
  while (f.Ok() && f.Flag()) {
    if (++h.moduloTimeBase > kMaxSeconds) return true;
  }
  f.Skip(1);  // marker_bit
  h.timeIncrement = f.Get(timeIncrementBits);
  f.Skip(1);  // marker_bit
  h.coded = f.Flag();
  h.timeRead = f.Ok();
  // The failed read left coded false, which would pass for a VOP marked as not coded.
  if (!h.timeRead) h.coded = true;
  return true;
}

// Sets the second from which the next reference VOP counts. Before the first VOP any time is
// accepted; afterwards one further than kMaxGovJumpSeconds from the current base, either way, is
// ignored. lastBase_ stays as it is, so B-VOPs that come before the next reference VOP keep their
// old base.
void CVopClock::OnGroupOfVop(const TGroupOfVop& gov) {
  const int64_t seconds = gov.Seconds();
  if (started_ && (seconds - base_ > kMaxGovJumpSeconds || base_ - seconds > kMaxGovJumpSeconds)) return;
  base_ = seconds;
}

// Returns the VOP's time in ticks of 1/timeResolution second. Call it once per VOP in coded order,
// since each reference VOP moves the bases.
int64_t CVopClock::OnVop(const TVopHeader& vop, uint32_t timeResolution) {
  started_ = true;
  int64_t seconds = 0;
  if (vop.codingType == kVopB) {
    // A B-VOP is coded after the later of its two references but shown before it, so it counts
    // from the base before that reference. At 25 ticks and base 10, a P-VOP with modulo 1 and
    // increment 0 gives 275; a B-VOP with 0 and 24 then gives 274.
    seconds = lastBase_ + vop.moduloTimeBase;
  } else {
    // Saved before base_ moves on, or B-VOPs would count from the wrong second.
    lastBase_ = base_;
    base_ += vop.moduloTimeBase;
    seconds = base_;
  }
  return seconds * int64_t{timeResolution} + vop.timeIncrement;
}

}  // namespace qelps::mpeg4
