#pragma once
// Cuts an MPEG-1/2 video elementary stream into one sample per coded frame, the way a host
// feeding the multiplexer would: every sample starts at the sequence header, GOP header or
// picture start code that opens its picture and runs up to the next picture's opening
// header. The two field pictures of a frame stay together in one sample. Bytes before the
// first such start code are left out.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelps::test {

struct TM2vSample {
  size_t offset = 0;           // first byte of the sample in the stream
  size_t size = 0;             // bytes in the sample
  int pictureType = 0;         // picture_coding_type of its first picture (1 I, 2 P, 3 B), 0 none
  int temporalReference = -1;  // temporal_reference of its first picture, -1 none
  bool sequenceHeader = false; // a sequence header precedes the picture
  bool gop = false;            // a GOP header precedes the picture
  int fields = 0;              // field pictures in the sample (0 for a frame picture)
};

std::vector<TM2vSample> SplitM2v(const uint8_t* data, size_t size);
inline std::vector<TM2vSample> SplitM2v(const std::vector<uint8_t>& es) {
  return SplitM2v(es.data(), es.size());
}

// The bytes of one sample.
std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& es, const TM2vSample& sample);

}  // namespace qelps::test
