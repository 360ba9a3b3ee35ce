#pragma once

#include <cstdint>
#include <memory>

#include "framing/CBitStreamFrameParser.h"
#include "framing/TPictureRecord.h"
#include "syntax/TVideoSequenceHeader.h"

namespace qelps {

// Cuts an MPEG-1/2 video elementary stream into coded frames at start codes (no slice data is
// parsed) and hands each out as a compressed video sample with picture type, time and
// duration; builds the video format description from the first sequence header.
class CBitStreamVideo : public CBitStreamFrameParser {
 public:
  // The framer reads a new storage of its own: packets' payloads are appended to it, or the
  // raw video demultiplexer appends its input to it directly.
  CBitStreamVideo();
  ~CBitStreamVideo() override;

  void ClearData() override;
  int32_t BuildFormat() override;
  int32_t FindFrame() override;
  int32_t FinishFrame() override;
  HRESULT TakeSample(IUnknown** out) override;
  // Builds the format description from the sequence header (and its extensions) held in the
  // framer's storage at [start, start + length). 0 done (also when the format object could not
  // be created), 1 not a sequence header or too short.
  virtual int32_t ParseSequenceHeader(int64_t start, int64_t length);

  // Abandons the picture being assembled (its bytes are no longer in the storage).
  void AbandonPicture() noexcept;

  // Start-up search (1: wait for a sequence header; 2: wait for a sequence or GOP header, then
  // set up the frame order correction); returns to 0 by itself.
  int32_t SearchState() const noexcept { return searchState_; }
  void SetSearchState(int32_t state) noexcept { searchState_ = state; }
  int16_t AutoCorrect() const noexcept { return autoCorrect_; }
  void SetAutoCorrect(int16_t value) noexcept { autoCorrect_ = value; }

  // The exact frame rate of the last sequence header (none before one was read).
  const TFrameRate& Rate() const noexcept { return rate_; }

  // The frame found last (null when none); for inspection.
  const TPictureRecord* Frame() const noexcept { return static_cast<const TPictureRecord*>(frame_.get()); }

  // A frame still unclosed after this many bytes is abandoned, so damaged input cannot make
  // the storage grow without bound.
  static constexpr int64_t kMaxFrameBytes = 0x2000000;

 protected:
  // Result of the picture search step: a picture was dropped by the start-up search.
  static constexpr int32_t kPictureDropped = -1;

  // The picture search: 0 with a frame in frame_, else the reader's failure (1: more data).
  int32_t SearchPicture();
  // Reads the picture header, applies the start-up search and publishes the frame:
  // 0 published, kPictureDropped.
  int32_t CompletePicture();

  TPictureRecord* Picture() const noexcept { return picture_.get(); }
  TPictureRecord* TakeFrame() noexcept { return static_cast<TPictureRecord*>(frame_.release()); }

  std::unique_ptr<TPictureRecord> picture_;
  int32_t seqHasPts_ = 0;
  int64_t seqPts_ = 0;
  int32_t gopHasPts_ = 0;
  int64_t gopPts_ = 0;
  bool gopFromTimeCode_ = false;  // the GOP's time is its time code, below
  int64_t gopTimeCodeSeconds_ = 0;
  int32_t gopTimeCodePictures_ = 0;
  TFrameRate rate_;               // of the last sequence header read
  int32_t trOffset_ = 0;
  int32_t skipCount_ = 0;
  int32_t searchState_ = 0;
  int16_t autoCorrect_ = 0;
  bool timeValid_ = false;

 private:
  // Handles one start code found at q while no picture data has begun. 0 go on, 1 wait for
  // more data (reader back on the start code).
  int32_t OnHeaderCode(uint8_t code, int64_t q);
  // Inside picture data: 0 go on, 1 wait for more data, 2 the frame is closed at q.
  int32_t OnPictureCode(uint8_t code, int64_t q);
  // Copies the time stamp of the packet holding q; clears it from the packet when `consume`.
  bool PacketTimeAt(int64_t q, bool consume, int32_t& hasPts, int64_t& pts);
};

}  // namespace qelps
