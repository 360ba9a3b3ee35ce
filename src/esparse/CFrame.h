#pragma once
// One access unit cut by a stream parser, as it travels to the multiplexer's packet filler.

#include <cstdint>

#include "platform/RefPtr.h"

namespace qelps {

class CStreamStorage;

// Picture types of video units (MPEG-1/2 picture_coding_type); audio and subpicture units are
// of type kUnitTypeI.
inline constexpr int32_t kUnitTypeI = 1;
inline constexpr int32_t kUnitTypeP = 2;
inline constexpr int32_t kUnitTypeB = 3;
inline constexpr int32_t kUnitTypeNoPicture = 4;  // a video sample without a picture

class CFrame {
 public:
  // durationFactor 1.0 and a fresh, empty storage (throws std::bad_alloc when that fails).
  CFrame();
  ~CFrame();
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  int32_t type = 0;
  double durationFactor = 1.0;     // 1.5 for a picture with repeat_first_field set
  bool randomAccess = false;       // video: the unit opens a group of pictures
  int32_t temporalReference = 0;
  int64_t pts = -1;                // 90 kHz, -1 = none
  int64_t dts = -1;                // 90 kHz, -1 = none
  int64_t decodeTime = -1;         // 90 kHz; for scheduling, kept when pts/dts are suppressed
  int64_t position = 0;            // audio: position of the unit in the parser's input
  int32_t size = 0;                // bytes of the unit
  int32_t remaining = 0;           // bytes not yet placed in packets
  RefPtr<CStreamStorage> data;     // the unit's bytes
};

}  // namespace qelps
