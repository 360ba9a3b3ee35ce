#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "syntax/MPEG4VideoSyntax.h"
#include "framing/CBitStreamFrameParser.h"
#include "framing/TFrameRecord.h"

namespace qelps {

// One VOP as handed out: the headers before it in the stream and the VOP itself.
struct TVopFields {
  int64_t vopOffset = -1;    // bytes from the frame's first byte to its VOP start code, -1 none
  int32_t pictureType = 0;   // vop_coding_type + 1 (1 I, 2 P, 3 B, 4 S), 0 without a VOP
  bool timed = false;        // the VOP's display time was read
  int64_t vopTime = 0;       // display time in vop_time_increment_resolution units
};

struct TVopRecord : TFrameRecord, TVopFields {
  void Reset() noexcept override {
    TFrameRecord::Reset();
    static_cast<TVopFields&>(*this) = TVopFields{};
  }
};

// Cuts an MPEG-4 visual elementary stream (ISO/IEC 14496-2) into VOPs and hands each out as a
// compressed video sample with its VOP type, time and duration; builds the video format
// description from the first VOL.
//
// A frame runs from the first byte after the previous frame (the first start code of the
// stream for the first one) to the next start code after its VOP that opens a header or a
// VOP, so the frames concatenate to the stream. Bytes that hold no such start code (sequence
// end codes, stray data) stay with the VOP before them.
//
// Time: a frame takes the PES time stamp of the packet holding its first byte. A frame
// without one gets the time of the last stamped VOP plus the difference of the two VOPs' own
// display times (when they lie within kMaxInterpolationSeconds). Frames leave in decoding order. The duration of a frame is
// one VOP increment: fixed_vop_time_increment, or the step between the first VOPs' times
// (frames wait for kRateLookahead VOPs after the first to see it).
class CBitStreamMPEG4Video : public CBitStreamFrameParser {
 public:
  static constexpr int32_t kRateLookahead = 3;
  static constexpr double kFallbackFrameRate = 25.0;
  // A frame still unclosed after this many bytes is abandoned (damaged input).
  static constexpr int64_t kMaxFrameBytes = 0x2000000;
  // A VOP is timed from the last stamp only when their own times lie this close.
  static constexpr int64_t kMaxInterpolationSeconds = 60;

  CBitStreamMPEG4Video();
  ~CBitStreamMPEG4Video() override;

  void ClearData() override;
  int32_t BuildFormat() override;
  int32_t FindFrame() override;
  int32_t FinishFrame() override;
  HRESULT TakeSample(IUnknown** out) override;

  // The frame found last (null when none); for inspection.
  const TVopRecord* Frame() const noexcept { return static_cast<const TVopRecord*>(frame_.get()); }
  // Increment between frames in resolution units (0 while unknown) and the resolution.
  int64_t FrameIncrement() const noexcept { return increment_; }
  uint32_t TimeResolution() const noexcept { return layerKnown_ ? layer_.timeResolution : 0; }

 private:
  // The frame search: 0 with a closed frame appended to pending_, else 1.
  int32_t SearchFrame();
  // Records the closed frame's bytes, reads its headers and VOP header and queues it.
  void CompleteFrame();
  // Reads the headers of the frame lying at [begin, end) of the reader's storage, up to and
  // with the VOP header. With bounded, false (the header's facts not taken) as soon as a
  // header read reaches the frame's end: the storage goes on beyond it.
  bool ReadFrameHeaders(TVopRecord& frame, CBitStreamFind& reader, int64_t begin, int64_t end, bool bounded);
  void AbandonFrame() noexcept;
  // The increment is known (or will never be learnt from more frames).
  bool IncrementSettled() const noexcept;
  void NoteVopTime(int64_t time);
  // Moves the oldest pending frame to frame_, with its time and duration.
  void ReleasePending();
  void BuildFormatFromLayer();
  // The PES time stamp of the packet holding position q, taken from the packet.
  bool TakePacketTime(int64_t q, int32_t& hasPts, int64_t& pts);

  std::unique_ptr<TVopRecord> current_;
  std::deque<std::unique_ptr<TVopRecord>> pending_;
  mpeg4::TVideoObjectLayer layer_;
  bool layerKnown_ = false;
  uint8_t profileAndLevel_ = 0;
  std::vector<uint8_t> configBytes_;  // the headers through the first VOL
  mpeg4::CVopClock clock_;
  // Increment between VOPs: fixed, or the gcd of the first VOPs' time differences.
  int64_t increment_ = 0;
  bool haveFirstTime_ = false;
  int64_t firstTime_ = 0;
  int32_t timesSeen_ = 0;
  // The last stamped VOP, for the times of those without a stamp.
  bool haveStamp_ = false;
  int64_t stampPts_ = 0;
  int64_t stampVopTime_ = 0;
  bool endOfInput_ = false;
};

}  // namespace qelps
