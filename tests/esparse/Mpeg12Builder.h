#pragma once
// Builds small synthetic MPEG-1/2 video samples for parser tests.

#include <cstdint>
#include <vector>

namespace qelps::test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void Put(uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ == 0) out_.push_back(0);
      if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> used_);
      used_ = (used_ + 1) & 7;
    }
  }
  void StartCode(uint8_t code) {
    Align();
    Put(0x000001, 24);
    Put(code, 8);
  }
  void Align() { used_ = 0; }
  Bytes Take() {
    Align();
    return std::move(out_);
  }

 private:
  Bytes out_;
  int used_ = 0;
};

struct SequenceParams {
  uint32_t width = 720;
  uint32_t height = 576;
  uint32_t aspect = 2;
  uint32_t frameRateCode = 3;
  uint32_t bitRateValue = 15000;  // x 400 = 6 Mbit/s
  uint32_t vbvBufferSize = 112;
  bool extension = true;  // MPEG-2: a sequence extension follows
  bool progressive = false;  // progressive_sequence
  uint32_t bitRateExtension = 0;
  uint32_t vbvBufferSizeExtension = 0;
  uint32_t frameRateExtensionN = 0;
  uint32_t frameRateExtensionD = 0;
};

inline void PutSequence(BitWriter& w, const SequenceParams& p) {
  w.StartCode(0xB3);
  w.Put(p.width & 0xFFF, 12);
  w.Put(p.height & 0xFFF, 12);
  w.Put(p.aspect, 4);
  w.Put(p.frameRateCode, 4);
  w.Put(p.bitRateValue, 18);
  w.Put(1, 1);
  w.Put(p.vbvBufferSize, 10);
  w.Put(0, 1);  // constrained_parameters_flag
  w.Put(0, 1);  // load_intra_quantiser_matrix
  w.Put(0, 1);  // load_non_intra_quantiser_matrix
  if (!p.extension) return;
  w.StartCode(0xB5);
  w.Put(1, 4);
  w.Put(0x48, 8);  // main profile, main level
  w.Put(p.progressive ? 1 : 0, 1);  // progressive_sequence
  w.Put(1, 2);     // 4:2:0
  w.Put(p.width >> 12, 2);
  w.Put(p.height >> 12, 2);
  w.Put(p.bitRateExtension, 12);
  w.Put(1, 1);
  w.Put(p.vbvBufferSizeExtension, 8);
  w.Put(0, 1);
  w.Put(p.frameRateExtensionN, 2);
  w.Put(p.frameRateExtensionD, 5);
}

inline void PutGop(BitWriter& w) {
  w.StartCode(0xB8);
  w.Put(1 << 12, 25);  // time code with its marker bit
  w.Put(0, 1);        // closed_gop
  w.Put(0, 1);        // broken_link
}

struct PictureParams {
  int temporalReference = 0;
  int type = 1;
  bool codingExtension = true;  // MPEG-2
  int structure = 3;
  bool topFieldFirst = true;
  bool repeatFirstField = false;
  int sliceBytes = 40;
};

inline void PutPicture(BitWriter& w, const PictureParams& p) {
  w.StartCode(0x00);
  w.Put(p.temporalReference, 10);
  w.Put(p.type, 3);
  w.Put(0xFFFF, 16);  // vbv_delay
  if (p.type == 2 || p.type == 3) w.Put(0x7, 4);
  if (p.type == 3) w.Put(0x7, 4);
  w.Put(0, 1);  // extra_bit_picture
  if (p.codingExtension) {
    w.StartCode(0xB5);
    w.Put(8, 4);
    w.Put(0xFFFF, 16);  // f_codes
    w.Put(0, 2);
    w.Put(p.structure, 2);
    w.Put(p.topFieldFirst ? 1 : 0, 1);
    w.Put(p.structure == 3 ? 1 : 0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(p.repeatFirstField ? 1 : 0, 1);
    w.Put(1, 1);
    w.Put(p.structure == 3 ? 1 : 0, 1);
    w.Put(0, 1);
  }
  w.StartCode(0x01);  // first slice
  for (int i = 0; i < p.sliceBytes; ++i) w.Put(0x5A + (i & 0x1F), 8);
}

struct SampleParams {
  bool sequence = false;
  bool gop = false;
  PictureParams picture;
  SequenceParams seq;
};

inline Bytes MakeSample(const SampleParams& s) {
  BitWriter w;
  if (s.sequence) PutSequence(w, s.seq);
  if (s.gop) PutGop(w);
  PutPicture(w, s.picture);
  return w.Take();
}

// An I picture opening a stream: sequence header (+ extension), GOP, picture.
inline Bytes StreamStart(int temporalReference = 0, SequenceParams seq = {}) {
  SampleParams s;
  s.sequence = true;
  s.gop = true;
  s.seq = seq;
  s.picture.temporalReference = temporalReference;
  s.picture.type = 1;
  s.picture.codingExtension = seq.extension;
  return MakeSample(s);
}

inline Bytes PictureSample(int temporalReference, int type, bool gop = false) {
  SampleParams s;
  s.gop = gop;
  s.picture.temporalReference = temporalReference;
  s.picture.type = type;
  return MakeSample(s);
}

}  // namespace qelps::test
