#pragma once

#include <cstdint>

namespace qelps {

class CBitStreamFind;

// A frame rate as the exact ratio of a frame_rate_code (ISO/IEC 13818-2 table 6-4), so that
// times counted in frames or fields are exact: 30000/1001 frames per second make one frame
// 900900 ticks of the 27 MHz clock, and a field half of that.
struct TFrameRate {
  static constexpr int64_t kClockHz = 27000000;  // 27 MHz ticks per second
  static constexpr int64_t kClockPerTick = 300;   // 27 MHz ticks per 90 kHz tick

  int64_t numerator = 0;  // frames per second = numerator / denominator; 0: no rate
  int64_t denominator = 1;

  static TFrameRate OfCode(int32_t code) noexcept;
  bool Known() const noexcept { return numerator > 0 && denominator > 0; }
  // 27 MHz ticks from the start of a field to the start of the field `fields` later,
  // rounded to the nearest tick once (halves away from zero); 0 without a rate.
  int64_t FieldsToClock(int64_t fields) const noexcept;
};

// An MPEG-1/2 video sequence header with its sequence extension and sequence display
// extension (ISO/IEC 11172-2 2.4.2.3, ISO/IEC 13818-2 6.2.2), and the figures derived from it.
struct TVideoSequenceHeader {
  static constexpr uint32_t kStartCode = 0x000001B3;
  static constexpr int32_t kAllOnesBitRate = 0x3FFFF;  // bit_rate_value of a variable rate

  // Reads the header from the reader's position (the start code 00 00 01 B3 included) and up
  // to two extensions that follow it. 0 done; 1 not a sequence header, or cut short.
  int32_t Read(CBitStreamFind& reader);

  // Bytes per second (bit rate value x 400 / 8).
  int64_t ByteRate() const noexcept { return bitRateValue * 50; }
  // Display aspect ratio X:Y.
  void DisplayAspect(int32_t& x, int32_t& y) const noexcept;
  // Frame rate of a frame_rate_code, 0 for codes without one.
  static double FrameRateOfCode(int32_t code) noexcept;

  int32_t horizontalSize = 0;   // with horizontal_size_extension
  int32_t verticalSize = 0;     // with vertical_size_extension
  int32_t aspectRatioInformation = 0;
  int32_t frameRateCode = 0;
  int64_t bitRateValue = 0;     // with bit_rate_extension, 400 bit/s units
  int32_t vbvBufferSize = 0;    // with vbv_buffer_size_extension, 16 kbit units
  int32_t constrainedParameters = 0;
  uint8_t intraMatrix[64] = {};     // raster order
  uint8_t nonIntraMatrix[64] = {};  // raster order

  int32_t version = 1;  // 2 once an extension follows
  int32_t profile = 4;
  int32_t level = 8;
  int32_t progressiveSequence = 1;
  int32_t chromaFormat = 1;
  int32_t lowDelay = 0;
  int32_t videoFormat = 0;
  int32_t colourDescription = 0;
  int32_t colourPrimaries = 1;
  int32_t transferCharacteristics = 1;
  int32_t matrixCoefficients = 1;
  bool hasDisplayExtension = false;
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;

  TFrameRate rate;           // of frame_rate_code, without frame_rate_extension
  double frameRate = 0;      // frames per second, with frame_rate_extension
  double frameDuration = 0;  // 90 kHz ticks of one frame at the frame_rate_code's rate; 0 when none
};

}  // namespace qelps
