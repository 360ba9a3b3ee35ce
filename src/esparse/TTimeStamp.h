#pragma once
// Time stamp record of one input sample, queued in its parser until the sample is cut.

#include <cstdint>
#include <memory>

#include "esparse/CFrame.h"

namespace qelps {

struct TTimeStamp {
  int64_t pts = -1;          // 90 kHz, -1 = none
  int64_t dts = -1;          // 90 kHz, -1 = none
  int64_t endPosition = 0;   // byte-stream feed: input position just after the sample
  std::unique_ptr<CFrame> frame;  // unit-per-sample feed: the unit holding the sample's bytes
};

}  // namespace qelps
