#pragma once
// MPEG-4 visual header layouts (ISO/IEC 14496-2 6.2), each read once, in field order, by the
// readers below. Shared by the multiplexer's parser and the demultiplexer's framer.

#include <cstdint>

namespace qelps {

class CBitStream;

namespace mpeg4 {

// Start codes (32-bit, prefix included; ISO/IEC 14496-2 table 6-3).
inline constexpr uint32_t kVideoObjectFirst = 0x00000100;
inline constexpr uint32_t kVideoObjectLast = 0x0000011F;
inline constexpr uint32_t kVideoObjectLayerFirst = 0x00000120;
inline constexpr uint32_t kVideoObjectLayerLast = 0x0000012F;
inline constexpr uint32_t kVisualObjectSequenceStart = 0x000001B0;
inline constexpr uint32_t kVisualObjectSequenceEnd = 0x000001B1;
inline constexpr uint32_t kUserDataStart = 0x000001B2;
inline constexpr uint32_t kGroupOfVopStart = 0x000001B3;
inline constexpr uint32_t kVisualObjectStart = 0x000001B5;
inline constexpr uint32_t kVopStart = 0x000001B6;
inline constexpr uint32_t kStartCodePrefix = 0x00000100;
inline constexpr uint32_t kStartCodePrefixMask = 0xFFFFFF00;
inline constexpr int kStartCodeBytes = 4;

inline constexpr bool IsVideoObjectLayer(uint32_t code) {
  return code >= kVideoObjectLayerFirst && code <= kVideoObjectLayerLast;
}
inline constexpr bool IsVideoObject(uint32_t code) {
  return code >= kVideoObjectFirst && code <= kVideoObjectLast;
}

// vop_coding_type values.
inline constexpr uint32_t kVopI = 0;
inline constexpr uint32_t kVopP = 1;
inline constexpr uint32_t kVopB = 2;
inline constexpr uint32_t kVopS = 3;

// video_object_layer_shape values.
inline constexpr uint32_t kShapeRectangular = 0;
inline constexpr uint32_t kShapeBinary = 1;
inline constexpr uint32_t kShapeBinaryOnly = 2;
inline constexpr uint32_t kShapeGrayscale = 3;

// visual_object_type of a video object.
inline constexpr uint32_t kVisualObjectTypeVideo = 1;

// VisualObject() after its start code.
struct TVisualObject {
  uint32_t verid = 1;
  uint32_t priority = 0;
  uint32_t type = 0;  // visual_object_type, 4 bits
  bool videoSignalType = false;
  uint32_t videoFormat = 0;
  bool videoRange = false;
  bool colourDescription = false;
  uint32_t colourPrimaries = 1;
  uint32_t transferCharacteristics = 1;
  uint32_t matrixCoefficients = 1;
};

// group_of_vop() after its start code.
struct TGroupOfVop {
  uint32_t hours = 0;    // 5 bits
  uint32_t minutes = 0;  // 6 bits
  uint32_t seconds = 0;  // 6 bits
  bool closedGov = false;
  bool brokenLink = false;
  int64_t Seconds() const { return int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds; }
};

// VideoObjectLayer() after its start code, through the scalability fields.
struct TVideoObjectLayer {
  bool randomAccessibleVol = false;
  uint32_t objectTypeIndication = 0;
  uint32_t verid = 1;  // video_object_layer_verid, 1 unless the layer names its own
  uint32_t priority = 0;
  uint32_t aspectRatioInfo = 0;
  uint32_t parWidth = 0;
  uint32_t parHeight = 0;
  bool controlParameters = false;
  uint32_t chromaFormat = 0;
  bool lowDelay = false;
  bool vbvParameters = false;
  int64_t bitRate = 0;  // bits per second (bit_rate x 400), 0 without vbv_parameters
  uint32_t vbvBufferSize = 0;  // in 16384-bit units
  uint32_t shape = kShapeRectangular;
  uint32_t shapeExtension = 0;
  uint32_t timeResolution = 0;  // vop_time_increment_resolution
  int timeIncrementBits = 1;    // bits of vop_time_increment
  bool fixedVopRate = false;
  uint32_t fixedVopTimeIncrement = 0;
  uint32_t width = 0;   // video_object_layer_width (rectangular shape)
  uint32_t height = 0;  // video_object_layer_height (rectangular shape)
  bool interlaced = false;
  bool obmcDisable = false;
  uint32_t spriteEnable = 0;
  uint32_t spriteWarpingPoints = 0;
  bool not8Bit = false;
  uint32_t quantPrecision = 5;
  uint32_t bitsPerPixel = 8;
  bool quantType = false;
  bool quarterSample = false;
  bool complexityEstimationDisable = true;
  bool resyncMarkerDisable = false;
  bool dataPartitioned = false;
  bool reversibleVlc = false;
  bool newpredEnable = false;
  bool reducedResolutionVopEnable = false;
  bool scalability = false;
};

// Outcome of reading a video object layer header.
enum class EVolResult {
  Ok,
  Short,        // the data ends inside the header
  Unsupported,  // a scalable layer, or a grayscale shape with quant_type 1
};

// vop_time_increment bits for a resolution: the bit length of resolution - 1, at least 1.
int TimeIncrementBits(uint32_t timeResolution);

// VideoObjectLayer(): the reader stands just after the start code. On Ok the reader stands at
// the end of the header's fields (before next_start_code stuffing).
EVolResult ReadVideoObjectLayer(CBitStream& reader, TVideoObjectLayer& out);

// VisualObject() after its start code; false when the data ends first.
bool ReadVisualObject(CBitStream& reader, TVisualObject& out);

// group_of_vop() after its start code; false when the data ends first.
bool ReadGroupOfVop(CBitStream& reader, TGroupOfVop& out);

// The start of VideoObjectPlane() after its start code: coding type and the VOP's time.
struct TVopHeader {
  uint32_t codingType = 0;      // vop_coding_type, 2 bits
  uint32_t moduloTimeBase = 0;  // count of '1' bits of modulo_time_base
  uint32_t timeIncrement = 0;   // vop_time_increment
  bool timeRead = false;        // the time fields were read (timeIncrementBits was known)
  bool coded = true;            // vop_coded
};
// Reads vop_coding_type; with timeIncrementBits > 0 also the time fields and vop_coded
// (timeRead then tells whether they were all present). False when not even the coding type
// is present.
bool ReadVopHeader(CBitStream& reader, int timeIncrementBits, TVopHeader& out);

// Display clock of a stream's VOPs in vop_time_increment_resolution units, kept the way a
// decoder keeps it: an I, P or S VOP advances the seconds base by its modulo_time_base, a
// B-VOP counts from the base of the anchor before the last one; a GOV header sets the base.
// A GOV whose time code lies more than kMaxGovJumpSeconds away from the running base (time
// codes that do not follow the stream, such as all zero) is passed over, so the clock runs on.
class CVopClock {
 public:
  static constexpr int64_t kMaxGovJumpSeconds = 2;
  void OnGroupOfVop(const TGroupOfVop& gov);
  // The VOP's display time, in resolution units.
  int64_t OnVop(const TVopHeader& vop, uint32_t timeResolution);
  void Reset() { *this = CVopClock{}; }

 private:
  int64_t base_ = 0;
  int64_t lastBase_ = 0;
  bool started_ = false;  // a VOP has been timed
};

}  // namespace mpeg4
}  // namespace qelps
