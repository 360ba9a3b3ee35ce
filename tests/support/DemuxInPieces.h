#pragma once
// Feeds a whole input to a demultiplexer in pieces of a given size, then the end of input;
// `drain()` runs after every piece and after the end, so a test pulls whatever it wants while the
// input still arrives. Failed calls are test failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"

namespace qelps::test {

template <class Drain>
void FeedInPieces(IQELPSDemuxer* d, const std::vector<uint8_t>& input, size_t piece, Drain&& drain) {
  for (size_t at = 0; at < input.size(); at += piece) {
    ComPtr<ISampleData> sample;
    const size_t n = std::min(piece, input.size() - at);
    EXPECT_EQ(CreateSampleWithBuffer(CLSID_SampleData, static_cast<int32_t>(n), input.data() + at, sample), S_OK);
    int32_t created = 0;
    EXPECT_EQ(d->SendData(sample.Get(), &created), S_OK);
    drain();
  }
  int32_t created = 0;
  EXPECT_EQ(d->SendData(nullptr, &created), S_OK);
  drain();
}

}  // namespace qelps::test
