#pragma once
// Parser of MPEG-4 visual streams (ISO/IEC 14496-2) for the multiplexer. Each input sample is
// taken to hold one VOP, possibly preceded by sequence, visual object, VOL and GOV headers.
// Nothing is delivered until a sample begins a visual object sequence; the format is read
// once, from the headers that follow it. Every PES packet of the stream is preceded by a
// program stream map that names the stream as MPEG-4 visual.
//
// Timing: a unit's temporal reference is its place in display order within its group, taken
// from the VOP's own time (modulo_time_base and vop_time_increment), so B-VOPs are stamped in
// display order. A unit starts a group when it is an I-VOP preceded in its sample by a
// sequence, VOL or GOV header.
//
// Frame rate: vop_time_increment_resolution over fixed_vop_time_increment; a VOL without a
// fixed rate is timed by the step between its first VOPs' times (the parser waits for
// kRateLookahead samples after the first one to see them); failing that, an increment of 1000
// when the resolution is at least 1000, else kFallbackFrameRate.

#include <cstdint>

#include "esparse/CESVideoParser.h"
#include "syntax/MPEG4VideoSyntax.h"
#include "syntax/ProgramStreamMap.h"

namespace qelps {

class CMPEG4Parser final : public CESVideoParser {
 public:
  // Samples after the sequence start that a VOL without a fixed VOP rate waits for.
  static constexpr int32_t kRateLookahead = 3;
  static constexpr double kFallbackFrameRate = 25.0;

  explicit CMPEG4Parser(IParserHost& host);
  ~CMPEG4Parser() override;

  // Drops samples until one begins a visual object sequence whose headers can be read (a
  // sample whose VOL is cut short, scalable, or grayscale with quant_type 1 is dropped and
  // the search goes on), then reads the format from it.
  bool DetectFormat() override;
  // Drops samples until one holds a visual object sequence start before its first VOP:
  // 0x000001B0, or 0 when the queued samples ran out.
  uint32_t FindSync() override;
  // Reads the sample's first VOP header: 0x000001B6, or 0 when the sample holds none.
  uint32_t AnalyseUnit(CFrame& frame) override;
  // The rate is decided from the samples held (a short stream never shows kRateLookahead).
  void EndOfInput() override { inputEnded = true; }
  // The program stream map ahead of the packet's PES header, once per packet.
  void WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked) override;
  // version 4, sizes with their lowest bit cleared, rates near 23.976 and 29.97 made exact,
  // bit rate clamped to 32000..150000000; then the P-STD figures.
  void SetFormat(int32_t version, int32_t bitRate, int32_t width, int32_t height,
                 double frameRate) override;

  int32_t TimeResolution() const { return timeResolution; }
  int32_t TimeIncrementBits() const { return timeIncrementBits; }
  int32_t FixedIncrement() const { return fixedIncrement; }
  // The increment between frames used for timing, in resolution units (0 when none).
  int64_t FrameIncrement() const { return frameIncrement; }
  // The frame rate came from no stream field (kFallbackFrameRate).
  bool RateFallback() const { return rateFallback; }
  const mpeg4::TVideoObjectLayer& Layer() const { return layer; }

 private:
  enum class EWalk { Ok, Failed };
  // The header walk from the reader position up to and including the first VOL.
  EWalk ReadHeaders();
  // What a scan over one sample's bytes found, up to its first VOP header.
  struct TSampleScan {
    bool sequenceHeaders = false;  // a VOS, VOL or GOV header before the VOP
    bool vop = false;
    mpeg4::TVopHeader header;
    bool timed = false;
    int64_t time = 0;  // display time in resolution units, when timed
  };
  // Scans the storage the reader is attached to from its position; `clock` follows the GOV
  // headers and the VOP.
  TSampleScan ScanSample(mpeg4::CVopClock& clock);
  // The frame increment seen in the first queued samples; 0 when they do not show one,
  // -1 when more samples are needed first.
  int64_t IncrementFromVopTimes();

  int32_t timeResolution = 0;
  int32_t timeIncrementBits = 0;
  int32_t fixedIncrement = 0;
  int64_t frameIncrement = 0;
  bool rateFallback = false;
  bool inputEnded = false;
  mpeg4::TVideoObjectLayer layer;
  bool layerRead = false;

  // Display order state.
  mpeg4::CVopClock clock;
  bool haveAnchor = false;
  int64_t anchorTime = 0;  // time of the last I, P or S VOP in decoding order
  bool haveGroup = false;
  int64_t groupTime = 0;   // display time of the first VOP of the current group
};

}  // namespace qelps
