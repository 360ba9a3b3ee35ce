#pragma once
// MPEG-1/2 video header layouts (ISO/IEC 11172-2, ISO/IEC 13818-2 6.2), each read once, in
// field order, by the readers below.

#include <cstdint>

namespace qelps {

class CBitStream;

namespace mpeg12 {

// Start codes (32-bit, prefix included).
inline constexpr uint32_t kPictureStartCode = 0x00000100;
inline constexpr uint32_t kSliceStartCodeFirst = 0x00000101;
inline constexpr uint32_t kSliceStartCodeLast = 0x000001AF;
inline constexpr uint32_t kUserDataStartCode = 0x000001B2;
inline constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
inline constexpr uint32_t kExtensionStartCode = 0x000001B5;
inline constexpr uint32_t kSequenceEndCode = 0x000001B7;
inline constexpr uint32_t kGroupStartCode = 0x000001B8;
inline constexpr uint32_t kStartCodePrefix = 0x00000100;  // 00 00 01 xx has these top bits
inline constexpr uint32_t kStartCodePrefixMask = 0xFFFFFF00;
inline constexpr int kStartCodeBytes = 4;

// extension_start_code_identifier values.
inline constexpr uint32_t kSequenceExtensionId = 1;
inline constexpr uint32_t kPictureCodingExtensionId = 8;
inline constexpr int kExtensionIdBits = 4;

// picture_coding_type values.
inline constexpr int32_t kCodingTypeI = 1;
inline constexpr int32_t kCodingTypeP = 2;
inline constexpr int32_t kCodingTypeB = 3;

// picture_structure values.
inline constexpr int32_t kTopField = 1;
inline constexpr int32_t kBottomField = 2;
inline constexpr int32_t kFramePicture = 3;

// Units of the size and rate fields.
inline constexpr int64_t kBitRateUnit = 400;        // bits per second per bit_rate unit
inline constexpr int32_t kVbvBufferUnitBytes = 2048;  // 16384 bits

// sequence_header() after its start code.
struct TSequenceHeader {
  uint32_t horizontalSize = 0;   // horizontal_size_value, 12 bits
  uint32_t verticalSize = 0;     // vertical_size_value, 12 bits
  uint32_t aspectRatio = 0;      // aspect_ratio_information, 4 bits
  uint32_t frameRateCode = 0;    // frame_rate_code, 4 bits
  uint32_t bitRateValue = 0;     // bit_rate_value, 18 bits
  // The fields below are read only when the data holds them (`complete`).
  uint32_t vbvBufferSize = 0;    // vbv_buffer_size_value, 10 bits
  bool constrainedParameters = false;
  bool loadIntraMatrix = false;     // load_intra_quantiser_matrix
  bool loadNonIntraMatrix = false;  // load_non_intra_quantiser_matrix
  uint8_t intraMatrix[64] = {};     // as coded (zigzag scan order), when loaded
  uint8_t nonIntraMatrix[64] = {};  // as coded (zigzag scan order), when loaded
  bool complete = false;         // everything up to and including the matrices was present
};
inline constexpr int kHorizontalSizeBits = 12;
inline constexpr int kVerticalSizeBits = 12;
inline constexpr int kAspectRatioBits = 4;
inline constexpr int kFrameRateCodeBits = 4;
inline constexpr int kBitRateValueBits = 18;
inline constexpr int kMarkerBits = 1;
inline constexpr int kVbvBufferSizeBits = 10;
inline constexpr int kFlagBits = 1;
// Bytes from the start code through bit_rate_value (32 + 50 bits, rounded up).
inline constexpr int kSequenceHeaderCoreBytes = 11;

// sequence_extension() after its start code.
struct TSequenceExtension {
  uint32_t profileAndLevel = 0;          // 8 bits
  bool progressiveSequence = false;      // 1
  uint32_t chromaFormat = 0;             // 2
  uint32_t horizontalSizeExtension = 0;  // 2, x 4096
  uint32_t verticalSizeExtension = 0;    // 2, x 4096
  uint32_t bitRateExtension = 0;         // 12, x 2^18
  uint32_t vbvBufferSizeExtension = 0;   // 8, x 2^10
  bool lowDelay = false;                 // 1
  uint32_t frameRateExtensionN = 0;      // 2
  uint32_t frameRateExtensionD = 0;      // 5
};
inline constexpr int kProfileAndLevelBits = 8;
inline constexpr int kChromaFormatBits = 2;
inline constexpr int kSizeExtensionBits = 2;
inline constexpr int kBitRateExtensionBits = 12;
inline constexpr int kVbvBufferSizeExtensionBits = 8;
inline constexpr int kFrameRateExtensionNBits = 2;
inline constexpr int kFrameRateExtensionDBits = 5;
inline constexpr int kSizeExtensionShift = 12;
inline constexpr int kBitRateExtensionShift = 18;
inline constexpr int kVbvBufferSizeExtensionShift = 10;

// picture_header() after its start code, through picture_coding_type.
struct TPictureHeader {
  uint32_t temporalReference = 0;  // 10 bits
  uint32_t pictureCodingType = 0;  // 3 bits
};
inline constexpr int kTemporalReferenceBits = 10;
inline constexpr int kPictureCodingTypeBits = 3;

// group_of_pictures_header() after its start code: the time code, then two flags.
struct TGroupOfPicturesHeader {
  bool dropFrame = false;  // drop_frame_flag
  uint32_t hours = 0;      // 5 bits
  uint32_t minutes = 0;    // 6 bits
  bool marker = false;     // marker_bit, 1 in a well-formed header
  uint32_t seconds = 0;    // 6 bits
  uint32_t pictures = 0;   // 6 bits
  bool closedGop = false;  // read when present
  bool brokenLink = false; // read when present
};
inline constexpr int kTimeCodeHoursBits = 5;
inline constexpr int kTimeCodeMinutesBits = 6;
inline constexpr int kTimeCodeSecondsBits = 6;
inline constexpr int kTimeCodePicturesBits = 6;

// sequence_display_extension() after its start code.
inline constexpr uint32_t kSequenceDisplayExtensionId = 2;
struct TSequenceDisplayExtension {
  uint32_t videoFormat = 0;              // 3 bits
  bool colourDescription = false;
  uint32_t colourPrimaries = 1;          // 8 bits, when colourDescription
  uint32_t transferCharacteristics = 1;  // 8 bits, when colourDescription
  uint32_t matrixCoefficients = 1;       // 8 bits, when colourDescription
  uint32_t displayHorizontalSize = 0;    // 14 bits
  uint32_t displayVerticalSize = 0;      // 14 bits
};
inline constexpr int kVideoFormatBits = 3;
inline constexpr int kColourFieldBits = 8;
inline constexpr int kDisplaySizeBits = 14;

// picture_coding_extension() after its start code, through progressive_frame.
struct TPictureCodingExtension {
  uint32_t fCode[4] = {};          // f_code[0][0], [0][1], [1][0], [1][1], 4 bits each
  uint32_t intraDcPrecision = 0;   // 2
  uint32_t pictureStructure = 0;   // 2
  bool topFieldFirst = false;
  bool framePredFrameDct = false;
  bool concealmentMotionVectors = false;
  bool qScaleType = false;
  bool intraVlcFormat = false;
  bool alternateScan = false;
  bool repeatFirstField = false;
  bool chroma420Type = false;
  bool progressiveFrame = false;
};
inline constexpr int kFCodeBits = 4;
inline constexpr int kIntraDcPrecisionBits = 2;
inline constexpr int kPictureStructureBits = 2;

// Readers: the reader stands just after the start code (for the extensions: on the
// extension_start_code_identifier, which they read and check). They answer false when the
// data ends before the fields the caller needs (the picture coding extension: through
// repeat_first_field); the reader position is then unspecified.
// ReadSequenceHeader needs the fields through bit_rate_value and reads the rest (vbv size,
// flag, matrices) when present, setting `complete`.
bool ReadSequenceHeader(CBitStream& reader, TSequenceHeader& out);
bool ReadPictureHeader(CBitStream& reader, TPictureHeader& out);
// Needs the time code; reads closed_gop and broken_link when present.
bool ReadGroupOfPicturesHeader(CBitStream& reader, TGroupOfPicturesHeader& out);
bool ReadSequenceExtension(CBitStream& reader, TSequenceExtension& out);
bool ReadSequenceDisplayExtension(CBitStream& reader, TSequenceDisplayExtension& out);
bool ReadPictureCodingExtension(CBitStream& reader, TPictureCodingExtension& out);

}  // namespace mpeg12
}  // namespace qelps
