#pragma once
// Small MPEG-2 video samples for multiplexer tests: just the headers the video parser reads
// (sequence header, GOP header, picture header) followed by a slice of filler bytes, written by
// the shared CMpegVideoWriter. The pictures are not decodable; the multiplexer never decodes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/MpegVideoWriter.h"

namespace qelps::test {

struct TMiniPicture {
  int type = 1;           // 1 I, 2 P, 3 B
  int temporalReference = 0;
  bool sequenceHeader = false;
  bool gop = false;
  size_t sliceBytes = 1000;
};

// bitRateValue in units of 400 bit/s (12000 = 4.8 Mbit/s = 600000 bytes/s); frameRateCode 3 = 25 fps.
// vbvBufferSizeValue in units of 2 KiB.
inline std::vector<uint8_t> MiniPicture(const TMiniPicture& p, uint32_t bitRateValue = 12000, int frameRateCode = 3,
                                        uint32_t vbvBufferSizeValue = 112) {
  CMpegVideoWriter w;
  if (p.sequenceHeader) {
    TSequenceParams seq;  // 720x576, 4:3, no matrices, no extension
    seq.mpeg2 = false;
    seq.frameRateCode = frameRateCode;
    seq.bitRateValue = static_cast<int>(bitRateValue);
    seq.vbvBufferSize = static_cast<int>(vbvBufferSizeValue);
    w.SequenceHeader(seq);
  }
  if (p.gop) w.GroupOfPictures(0, 0, 0, 0, /*closed=*/true, /*markerBit=*/false);
  w.Picture(p.temporalReference, p.type);
  w.Slice(1, std::vector<uint8_t>(p.sliceBytes, 0xA5));
  return w.Take();
}

// gops groups of gopLength pictures I P P ... in display order (no B pictures), the first
// with a sequence header.
inline std::vector<std::vector<uint8_t>> MiniStream(int gops, int gopLength, size_t sliceBytes = 1000,
                                                    uint32_t bitRateValue = 12000, uint32_t vbvBufferSizeValue = 112) {
  std::vector<std::vector<uint8_t>> out;
  for (int g = 0; g < gops; ++g) {
    for (int i = 0; i < gopLength; ++i) {
      TMiniPicture p;
      p.type = i == 0 ? 1 : 2;
      p.temporalReference = i;
      p.sequenceHeader = g == 0 && i == 0;
      p.gop = i == 0;
      p.sliceBytes = sliceBytes;
      out.push_back(MiniPicture(p, bitRateValue, 3, vbvBufferSizeValue));
    }
  }
  return out;
}

}  // namespace qelps::test
