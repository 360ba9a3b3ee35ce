/*
 * One forward pass over the start codes cuts the stream, with cur as the sample being built.
 * SplitM2v closes cur at an opener (picture, sequence header or GOP code) once it holds a complete
 * picture; other codes, such as slices and extensions, stay inside it. Samples are only offsets
 * and sizes, so SampleBytes needs the same stream again.
 */
#include "M2vSplitter.h"

namespace qelps::test {

namespace {

constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionCode = 0xB5;
constexpr uint8_t kGopCode = 0xB8;
constexpr uint8_t kPictureCodingExtensionId = 8;
constexpr int kFramePicture = 3;

// Position of the byte after the next 00 00 01 prefix at or after pos, or size.
size_t NextStartCode(const uint8_t* d, size_t size, size_t pos) {
  while (pos + 2 < size) {
    // A byte above 1 cannot belong to a 00 00 01 prefix in any of its three places, so the scan
    // jumps past it.
    if (d[pos + 2] > 1) {
      pos += 3;
    } else if (d[pos + 2] == 1 && d[pos] == 0 && d[pos + 1] == 0) {
      return pos + 3;
    } else {
      ++pos;
    }
  }
  return size;
}

}  // namespace

std::vector<TM2vSample> SplitM2v(const uint8_t* d, size_t size) {
  std::vector<TM2vSample> out;
  TM2vSample cur;
  bool open = false;          // cur has a start
  bool picture = false;       // cur holds a picture
  bool fieldPending = false;  // cur holds a first field whose partner has not been seen
  size_t p = NextStartCode(d, size, 0);
  while (p < size) {
    const size_t codePos = p - 3;
    const uint8_t code = d[p];
    const bool opener = code == kPictureCode || code == kSequenceHeaderCode || code == kGopCode;
    if (opener && picture && !fieldPending) {
      cur.size = codePos - cur.offset;
      out.push_back(cur);
      cur = TM2vSample{};
      open = false;
      picture = false;
    }
    if (opener && !open) {
      cur.offset = codePos;
      open = true;
    }
    if (code == kSequenceHeaderCode && !picture) cur.sequenceHeader = true;
    if (code == kGopCode && !picture) cur.gop = true;
    if (code == kPictureCode && open) {
      if (!picture && p + 2 < size) {
        cur.temporalReference = (d[p + 1] << 2) | (d[p + 2] >> 6);
        cur.pictureType = (d[p + 2] >> 3) & 7;
      }
      if (fieldPending) fieldPending = false;  // second field of the pair
      picture = true;
    }
    if (code == kExtensionCode && p + 3 < size && (d[p + 1] >> 4) == kPictureCodingExtensionId) {
      const int structure = d[p + 3] & 3;
      if (structure != kFramePicture) {
        ++cur.fields;
        // An odd count means a lone first field: the next picture code then joins this sample
        // instead of cutting it.
        if (cur.fields % 2 == 1) fieldPending = true;
      }
    }
    p = NextStartCode(d, size, p + 1);
  }
  if (open) {
    cur.size = size - cur.offset;
    out.push_back(cur);
  }
  return out;
}

std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& es, const TM2vSample& sample) {
  const auto first = es.begin() + static_cast<std::ptrdiff_t>(sample.offset);
  return std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(sample.size));
}

}  // namespace qelps::test
