#pragma once

#include <cstdint>

#include "framing/TFrameRecord.h"

namespace qelps {

// What a picture record adds to the frame record, apart so that Reset restores it at once.
struct TPictureFields {
  static constexpr int32_t kFramePicture = 3;

  int32_t topField = 0;      // a top field (or a frame picture) was seen
  int32_t bottomField = 0;   // a bottom field (or a frame picture) was seen
  int32_t pictureStructure = kFramePicture;  // of the last picture coding extension
  int64_t seqLength = 0;     // bytes from start to the GOP start code
  int64_t headerLength = 0;  // bytes from start to the (first) picture start code
  bool hasSequence = false;
  bool hasGop = false;
  bool hasPicture = false;   // a picture start code was seen
  int32_t fields = 2;        // fields shown: 2, or 3 with repeat_first_field
  // Presentation time and duration on the 27 MHz clock, so that interpolated times and the
  // durations between them are exact: a stamped picture's time is its PES time x 300.
  int64_t clockTime = 0;
  int64_t clockDuration = 0;
  int32_t temporalReference = 0;
  int32_t pictureType = 0;   // picture_coding_type: 1 I, 2 P, 3 B
  bool repeatFirstField = false;
  bool progressive = false;  // chroma_420_type
  bool timed = false;        // display-order timing has run (reordering stage)
  // The time comes from the GOP time code, which names the time of the GOP's first picture in
  // display order (temporal reference 0), not necessarily this one: whole seconds and
  // pictures, turned into a time once the frame rate is known.
  bool timeFromTimeCode = false;
  int64_t timeCodeSeconds = 0;
  int32_t timeCodePictures = 0;
};

// One coded frame of an MPEG-1/2 video stream: optional sequence and GOP headers and one
// frame picture or a pair of field pictures. `start` is the position of its first start code.
struct TPictureRecord : TFrameRecord, TPictureFields {
  void Reset() noexcept override {
    TFrameRecord::Reset();
    static_cast<TPictureFields&>(*this) = TPictureFields{};
  }
};

}  // namespace qelps
