#pragma once
// A small MPEG-2 video elementary stream: sequence header, GOP headers, picture headers and
// one filler slice per picture (nothing is decodable; framers cut at start codes only).

#include <cstdint>
#include <vector>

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
    std::vector<uint8_t> v;
    if (p.sequenceHeader) {
      // 720x576, 4:3, 25 fps, bit rate 0x3FFFF, marker, VBV 112, no matrices.
      v.insert(v.end(), {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x18});
      // Sequence extension: main profile, main level, progressive 0, 4:2:0.
      v.insert(v.end(), {0x00, 0x00, 0x01, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    }
    if (p.gop) v.insert(v.end(), {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00});
    const int code = p.type == 'I' ? 1 : p.type == 'P' ? 2 : 3;
    const uint32_t header = static_cast<uint32_t>(p.temporalReference) << 22 | static_cast<uint32_t>(code) << 19 |
                            0xFFFFu << 3;
    v.insert(v.end(), {0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(header >> 24), static_cast<uint8_t>(header >> 16),
                       static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header | (code > 1 ? 0x4 : 0))});
    if (code > 1) v.push_back(0x80);
    // Picture coding extension: frame picture, progressive.
    v.insert(v.end(), {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x80});
    v.insert(v.end(), {0x00, 0x00, 0x01, 0x01});
    for (size_t i = 0; i < sliceBytes; ++i) v.push_back(static_cast<uint8_t>(0x11 + (i * 7 + p.temporalReference) % 0xE0));
    return v;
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
