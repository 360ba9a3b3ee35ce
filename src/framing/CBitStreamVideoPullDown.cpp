#include "framing/CBitStreamVideoPullDown.h"

namespace qelps {

namespace {
constexpr int32_t kIPicture = 1;
// A temporal reference this far above the expected one is taken for a wrap of the counter.
constexpr int32_t kTemporalReferenceJump = 1000;
}  // namespace

CBitStreamVideoPullDown::CBitStreamVideoPullDown() = default;

CBitStreamVideoPullDown::~CBitStreamVideoPullDown() = default;

void CBitStreamVideoPullDown::ClearData() {
  pending_.clear();
  CBitStreamVideo::ClearData();
}

void CBitStreamVideoPullDown::AssignTime(TPictureRecord& picture) {
  const TFrameRate& rate = Rate();
  if (picture.hasPts) {
    anchorTime_ = picture.clockTime;
    fieldsSinceAnchor_ = 0;
    timeValid_ = true;
  } else if (timeValid_) {
    picture.clockTime = anchorTime_ + rate.FieldsToClock(fieldsSinceAnchor_);
    picture.pts = picture.clockTime / TFrameRate::kClockPerTick;
    picture.hasPts = ((params_ & kParamTimeIPictures) != 0 || picture.pictureType != kIPicture) ? 1 : 0;
  }
  if (timeValid_) {
    fieldsSinceAnchor_ += picture.fields;
    picture.clockDuration = anchorTime_ + rate.FieldsToClock(fieldsSinceAnchor_) - picture.clockTime;
  }
  nextTr_ = picture.temporalReference + 1;
  picture.timed = true;
}

TPictureRecord* CBitStreamVideoPullDown::LowestUntimed(bool belowLimit, int32_t limit) const {
  TPictureRecord* lowest = nullptr;
  for (const auto& picture : pending_) {
    if (picture->timed) continue;
    if (belowLimit && picture->temporalReference >= limit) continue;
    if (!lowest || picture->temporalReference < lowest->temporalReference) lowest = picture.get();
  }
  return lowest;
}

bool CBitStreamVideoPullDown::ScanPending() {
  bool timedAny = false;
  std::size_t i = 0;
  while (i < pending_.size()) {
    TPictureRecord& picture = *pending_[i];
    if (picture.timed) {
      ++i;
      continue;
    }
    const int32_t t = picture.temporalReference;
    if (t == nextTr_ || t == 0) {
      AssignTime(picture);
      timedAny = true;
    } else if (picture.pictureType == kIPicture) {
      // An I picture ahead of the expected one: an earlier picture whose reference lies above
      // the expected one takes the expected place.
      bool restart = false;
      for (std::size_t j = 0; j < i; ++j) {
        TPictureRecord& earlier = *pending_[j];
        if (!earlier.timed && earlier.temporalReference > nextTr_) {
          earlier.temporalReference = nextTr_;
          restart = true;
          break;
        }
      }
      if (restart) {
        // The changed picture is timed on this pass at the latest, so restarts are bounded.
        i = 0;
        continue;
      }
    } else if (t > nextTr_ + kTemporalReferenceJump) {
      picture.temporalReference = nextTr_;
      AssignTime(picture);
      timedAny = true;
    }
    ++i;
  }
  return timedAny;
}

int32_t CBitStreamVideoPullDown::FindFrame() {
  for (;;) {
    // Pictures leave in decoding order, each once it has been timed.
    if (!pending_.empty() && pending_.front()->timed) {
      frame_ = std::move(pending_.front());
      pending_.erase(pending_.begin());
      return 0;
    }
    if (ScanPending()) continue;
    if (!pending_.empty()) {
      TPictureRecord* picture = nullptr;
      if (pending_.front()->temporalReference < pending_.back()->temporalReference) {
        // A later display position has been seen: the earliest waiting picture is due.
        picture = LowestUntimed(true);
        if (!picture) picture = LowestUntimed(false);
      } else if (pending_.size() > kMaxPending) {
        picture = LowestUntimed(false);
      }
      if (picture) {
        AssignTime(*picture);
        continue;
      }
    }
    const int32_t r = SearchPicture();
    if (r != 0) return r;
    std::unique_ptr<TPictureRecord> found(TakeFrame());
    pending_.push_back(std::move(found));
  }
}

int32_t CBitStreamVideoPullDown::FinishFrame() {
  if (CBitStreamVideo::FinishFrame() == 0 && frame_) {
    std::unique_ptr<TPictureRecord> last(TakeFrame());
    pending_.push_back(std::move(last));
  }
  // End of input: every waiting picture is timed, in display order, and so comes out.
  while (TPictureRecord* picture = LowestUntimed(true)) AssignTime(*picture);
  while (TPictureRecord* picture = LowestUntimed(false)) AssignTime(*picture);
  return FindFrame();
}

}  // namespace qelps
