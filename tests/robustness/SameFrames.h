#pragma once
// Two demultiplexing runs of one input (whole and in pieces, say) gave the same streams, and
// each stream the same frames: bytes, times and picture types.

#include <gtest/gtest.h>

#include "interop/RoundTripHost.h"

namespace qelps::test {

inline void ExpectSameFrames(const TDemuxRun& a, const TDemuxRun& b) {
  EXPECT_EQ(a.ids, b.ids);
  for (const auto& [id, frames] : a.frames) {
    SCOPED_TRACE(testing::Message() << "stream " << std::hex << id);
    ASSERT_EQ(b.Count(id), frames.size());
    const std::vector<TOutFrame>& other = b.frames.at(id);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_TRUE(frames[i].bytes == other[i].bytes) << "frame " << i;
      ASSERT_EQ(frames[i].ticks, other[i].ticks) << "frame " << i;
      ASSERT_EQ(frames[i].type, other[i].type) << "frame " << i;
    }
  }
}

}  // namespace qelps::test
