#pragma once

#include <cstdint>

#include "framing/CBitStreamFrameParser.h"

namespace qelps {

// Framer of a stream kind whose frame output is not built yet: it queues the stream's packets
// like every framer (so the demultiplexer's backlog bounds apply) and finds no frames.
class CBitStreamQueueFramer final : public CBitStreamFrameParser {
 public:
  explicit CBitStreamQueueFramer(bool withReader) : CBitStreamFrameParser(withReader) {}

  int32_t BuildFormat() override { return 0; }
  int32_t FindFrame() override { return 1; }
  int32_t FinishFrame() override { return 1; }
};

}  // namespace qelps
