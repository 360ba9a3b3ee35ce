#pragma once
// Base of the video parsers (MPEG-1/2, MPEG-4). One sample per picture; the unit's times
// follow from the picture facts read by AnalyseUnit. Every picture lasts durationFactor
// frame periods (the fields or frames it displays), so
//   pts = startDelay + gopOffset + (display time of the group's pictures before it)
//   dts = pts for a B picture, else the pts of the previous reference picture
// where gopOffset is the time of the current group relative to startDelay and runningTime
// the display time of the group's pictures handed out so far. Pictures of the group not
// seen yet (B pictures follow their reference picture) count with the average
// duration of the last pictures. A sample stamp re-anchors the group.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "esparse/CParser.h"

namespace qelps {

// timestampsMode values: which units keep their PTS/DTS.
inline constexpr int32_t kTimestampsAll = 0;
inline constexpr int32_t kTimestampsNoB = 1;      // I and P (also any unknown mode)
inline constexpr int32_t kTimestampsIOnly = 2;

class CESVideoParser : public CParser {
 public:
  explicit CESVideoParser(IParserHost& host);
  ~CESVideoParser() override;

  std::unique_ptr<CFrame> NextFrame() override;
  // Records the format, derives the frame period and sets the P-STD figures.
  virtual void SetFormat(int32_t version, int32_t bitRate, int32_t width, int32_t height,
                         double frameRate) = 0;
  void AddAlignmentShift(int64_t shift) override;
  CESVideoParser* AsVideoParser() override { return this; }

  // Whether a unit of this type keeps its time stamps under the given mode.
  static bool RetainsTimestamps(int32_t mode, int32_t type);

  // Picture facts.
  int32_t Version() const { return version; }
  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  double FrameRate() const { return frameRate; }
  int32_t AspectCode() const { return aspectCode; }
  int32_t BitRate() const { return bitRate; }  // bits per second
  int32_t PictureType() const { return pictureType; }
  bool GopSeen() const { return gopSeen; }
  int32_t TemporalReference() const { return temporalReference; }
  double DurationFactor() const { return durationFactor; }
  double GopOffset() const { return gopOffset; }

 protected:
  // Start code scan shared by the video parsers: `code` is the 32-bit scan register (start
  // it at 0xFFFFFFFF). While at least `minimum` bytes remain, shifts in one byte when the
  // register's low byte is 0 or 1, else reads the next 4 bytes whole, and stops on a code in
  // `wanted`. Answers that code, or 0 when the data ends (the reader stays where it stopped).
  uint32_t ScanStartCode(uint32_t& code, int64_t minimum, std::span<const uint32_t> wanted);
  // Attaches the reader to the oldest queued sample (position 0); false when none is queued.
  bool AttachOldestSample();
  // Drops the oldest queued sample and its stamp; the clock still advances one frame period.
  void DropOldestSample();
  // Applies a sample's stamp to a freshly analysed unit.
  void ApplyStamp(TTimeStamp& stamp, CFrame& unit);
  // The unit's pts and dts from the current clock.
  void ComputeUnitTimes(CFrame& unit) const;
  // Frame periods shown by the group's pictures before this temporal reference.
  double DisplayOffset(int32_t temporalReference) const;
  // Records the picture's duration for the display times of the group.
  void NotePictureDuration(int32_t temporalReference, double factor);
  // 90000 / frameRate, or 0 for a rate that is not positive.
  static double PeriodOf(double frameRate);
  // What both video parsers' SetFormat set alike: the size rounded down by `sizeAlignMask`,
  // the fixed aspect code, the rate (one just below 24 or 30 taken as the 1000/1001 rate)
  // and its frame period.
  void SetPictureFormat(int32_t newWidth, int32_t newHeight, int32_t sizeAlignMask, double newFrameRate);
  // The analysed sample continues the frame of the previous unit (the second field of a
  // field pair sent on its own): it gets no times of its own and does not advance the clock.
  virtual bool ContinuesPreviousFrame() const { return false; }

  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  double frameRate = 0;
  int32_t aspectCode = 0;
  int32_t bitRate = 0;
  int32_t pictureType = 0;
  bool gopSeen = false;
  int32_t temporalReference = -1;
  double durationFactor = 1.0;
  double gopOffset = 0;  // 90 kHz, relative to startDelay
  int64_t lastDecodeTime = -1;  // decodeTime of the last unit with a picture
  // Durations (frame periods) of the current group's pictures by temporal reference; 0 =
  // not seen yet.
  std::vector<double> groupDurations;
  // Durations of the last pictures handed out: their average stands for the pictures not
  // seen yet. Four pictures in decoding order cover as many even as odd display positions
  // in the usual group patterns, so a 3:2 cadence averages out exactly.
  static constexpr size_t kRecentDurations = 4;
  double recentDurations[kRecentDurations] = {};
  size_t recentCount = 0;
  int64_t lastReferencePts = -1;  // pts of the last I or P picture, for the next one's dts
};

}  // namespace qelps
