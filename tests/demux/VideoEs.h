#pragma once
// A small MPEG-2 video elementary stream: sequence header, GOP headers, picture headers and
// one filler slice per picture, written by the shared CMpegVideoWriter (nothing is decodable;
// framers cut at start codes only).

#include <cstdint>
#include <vector>

#include "support/MpegVideoWriter.h"

namespace qelps::test {

struct VideoPicture {
  char type;           // 'I', 'P' or 'B'
  int temporalReference;
  bool sequenceHeader = false;
  bool gop = false;
};

class VideoEs {
 public:
  // Bytes of one picture (with the headers that precede it).
  static std::vector<uint8_t> Picture(const VideoPicture& p, size_t sliceBytes = 300) {
    CMpegVideoWriter w;
    if (p.sequenceHeader) {
      TSequenceParams seq;  // 720x576, 4:3, 25 fps, main profile, main level, 4:2:0
      seq.bitRateValue = 0x3FFFF;
      seq.vbvBufferSize = 3;
      seq.progressiveSequence = 1;
      w.SequenceHeader(seq);
    }
    if (p.gop) w.GroupOfPictures(0, 0, 0, 0);
    const int code = p.type == 'I' ? 1 : p.type == 'P' ? 2 : 3;
    w.Picture(p.temporalReference, code, /*forwardCode=*/0b1001, /*backwardCode=*/0b0000);
    TCodingExtension frame;  // frame picture, progressive
    frame.framePredFrameDct = false;
    frame.progressiveFrame = true;
    w.PictureCodingExtension(frame);
    std::vector<uint8_t> filler(sliceBytes);
    for (size_t i = 0; i < sliceBytes; ++i)
      filler[i] = static_cast<uint8_t>(0x11 + (i * 7 + static_cast<size_t>(p.temporalReference)) % 0xE0);
    w.Slice(1, filler);
    return w.Take();
  }

  // A GOP in decoding order: I P B B P B B ..., count pictures, temporal references in
  // display order (I0 B.. P..).
  static std::vector<VideoPicture> Gop(int count, bool first) {
    std::vector<VideoPicture> pics;
    pics.push_back({'I', 2, first, true});
    pics.push_back({'B', 0});
    pics.push_back({'B', 1});
    for (int tr = 5; static_cast<int>(pics.size()) < count; tr += 3) {
      pics.push_back({'P', tr});
      if (static_cast<int>(pics.size()) < count) pics.push_back({'B', tr - 2});
      if (static_cast<int>(pics.size()) < count) pics.push_back({'B', tr - 1});
    }
    return pics;
  }
};

}  // namespace qelps::test
