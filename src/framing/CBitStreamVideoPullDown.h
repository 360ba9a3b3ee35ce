#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framing/CBitStreamVideo.h"

namespace qelps {

// The program stream demultiplexer's video framer: frames leave in decoding order, but are
// timed in display order (temporal reference order), so that pictures without a PES time
// stamp, the repeated fields of 3:2 pull-down material included, get interpolated times.
class CBitStreamVideoPullDown : public CBitStreamVideo {
 public:
  static constexpr uint32_t kDefaultParams = 0x0E000001;
  // Bit 0 of the parameter word: I pictures without a PES time stamp get the interpolated time.
  static constexpr uint32_t kParamTimeIPictures = 0x1;
  // More pictures than this waiting for their time means the temporal references cannot be
  // trusted: the lowest one is timed so that output goes on.
  static constexpr std::size_t kMaxPending = 128;

  CBitStreamVideoPullDown();
  ~CBitStreamVideoPullDown() override;

  void ClearData() override;
  int32_t FindFrame() override;
  int32_t FinishFrame() override;

  uint32_t Params() const noexcept { return params_; }
  void SetParams(uint32_t params) noexcept { params_ = params; }
  std::size_t PendingCount() const noexcept { return pending_.size(); }

 private:
  void AssignTime(TPictureRecord& picture);
  // The untimed picture with the lowest temporal reference (below `limit` when given), the
  // first such on a tie; null when there is none.
  TPictureRecord* LowestUntimed(bool belowLimit, int32_t limit = 100) const;
  // One scan of the waiting pictures in display order; true when it timed at least one.
  bool ScanPending();

  std::vector<std::unique_ptr<TPictureRecord>> pending_;
  // Pictures without a stamp are timed from the last stamped one by the fields shown since:
  // each time is rounded once, and durations are the steps between consecutive times.
  int64_t anchorTime_ = 0;        // 27 MHz
  int64_t fieldsSinceAnchor_ = 0;
  int32_t nextTr_ = 0;
  uint32_t params_ = kDefaultParams;
};

}  // namespace qelps
