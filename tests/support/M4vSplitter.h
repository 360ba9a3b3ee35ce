#pragma once
// Cuts an MPEG-4 visual elementary stream into one sample per VOP, the way a host feeding the
// multiplexer would: a sample runs from the end of the previous one (the first from the first
// start code) to the first start code after its VOP start code, so the headers before a VOP
// travel with it. Bytes before the first start code are left out.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelps::test {

struct TM4vSample {
  size_t offset = 0;
  size_t size = 0;
  int codingType = -1;        // vop_coding_type of its VOP (0 I, 1 P, 2 B, 3 S), -1 none
  bool sequenceStart = false; // a visual object sequence start precedes the VOP
};

std::vector<TM4vSample> SplitM4v(const std::vector<uint8_t>& es);

// The bytes of one sample.
std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& es, const TM4vSample& sample);

}  // namespace qelps::test
