#pragma once
// Small MPEG-2 video samples for multiplexer tests: just the headers the video parser reads
// (sequence header, GOP header, picture header) followed by a slice of filler bytes. The
// pictures are not decodable; the multiplexer never decodes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelps::test {

class CBitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = static_cast<uint8_t>(acc_ << 1 | ((value >> i) & 1));
      if (++n_ == 8) {
        out_.push_back(acc_);
        n_ = 0;
        acc_ = 0;
      }
    }
  }
  void StartCode(uint8_t code) {
    Align();
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{1}, code}) out_.push_back(b);
  }
  void Align() {
    while (n_ != 0) Put(0, 1);
  }
  std::vector<uint8_t>& Bytes() {
    Align();
    return out_;
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t acc_ = 0;
  int n_ = 0;
};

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
  CBitWriter w;
  if (p.sequenceHeader) {
    w.StartCode(0xB3);
    w.Put(720, 12);
    w.Put(576, 12);
    w.Put(2, 4);  // 4:3
    w.Put(static_cast<uint32_t>(frameRateCode), 4);
    w.Put(bitRateValue, 18);
    w.Put(1, 1);    // marker
    w.Put(vbvBufferSizeValue, 10);
    w.Put(0, 3);    // constrained, no matrices
  }
  if (p.gop) {
    w.StartCode(0xB8);
    w.Put(0, 25);  // time code
    w.Put(1, 1);   // closed_gop
    w.Put(0, 6);
  }
  w.StartCode(0x00);
  w.Put(static_cast<uint32_t>(p.temporalReference), 10);
  w.Put(static_cast<uint32_t>(p.type), 3);
  w.Put(0xFFFF, 16);  // vbv_delay
  if (p.type >= 2) w.Put(0x7, 4);
  if (p.type == 3) w.Put(0x7, 4);
  w.Put(0, 1);  // extra_bit_picture
  w.StartCode(0x01);
  std::vector<uint8_t>& b = w.Bytes();
  b.insert(b.end(), p.sliceBytes, 0xA5);
  return b;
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
