/*
 * Turns plain parameter structs into coded bytes at two levels. The Put functions append one
 * header or picture to a writer the caller keeps, so a test can string together a whole stream;
 * MakeSample and the shorthands built on it run a fresh writer through sequence header, GOP and
 * picture, and return its bytes. The defaults describe an MPEG-2 frame picture of type 1, so a
 * test names just what it varies. Slice content is filler: enough for parsing headers, not for
 * decoding.
 */
#pragma once
// Small synthetic MPEG-1/2 video samples for parser tests, written by the shared
// CMpegVideoWriter: the choices of fields and filler the parser tests make.

#include <cstdint>
#include <vector>

#include "support/MpegVideoWriter.h"

namespace qelps::test {

using Bytes = std::vector<uint8_t>;

struct SequenceParams {
  uint32_t width = 720;
  uint32_t height = 576;
  uint32_t aspect = 2;
  uint32_t frameRateCode = 3;
  uint32_t bitRateValue = 15000;  // x 400 = 6 Mbit/s
  uint32_t vbvBufferSize = 112;
  bool extension = true;  // MPEG-2: a sequence extension follows
  bool progressive = false;  // progressive_sequence
  // Holds the bits above the 18 of bitRateValue, so 1 here adds 262144 units of 400 bit/s.
  uint32_t bitRateExtension = 0;
  uint32_t vbvBufferSizeExtension = 0;
  uint32_t frameRateExtensionN = 0;
  uint32_t frameRateExtensionD = 0;
};

inline void PutSequence(CMpegVideoWriter& w, const SequenceParams& p) {
  TSequenceParams seq;  // main profile, main level, 4:2:0, no matrices
  seq.width = static_cast<int>(p.width);
  seq.height = static_cast<int>(p.height);
  seq.aspect = static_cast<int>(p.aspect);
  seq.frameRateCode = static_cast<int>(p.frameRateCode);
  seq.bitRateValue = static_cast<int>(p.bitRateValue);
  seq.vbvBufferSize = static_cast<int>(p.vbvBufferSize);
  seq.mpeg2 = p.extension;
  seq.progressiveSequence = p.progressive ? 1 : 0;
  seq.bitRateExtension = static_cast<int>(p.bitRateExtension);
  seq.vbvBufferSizeExtension = static_cast<int>(p.vbvBufferSizeExtension);
  seq.frameRateExtensionN = static_cast<int>(p.frameRateExtensionN);
  seq.frameRateExtensionD = static_cast<int>(p.frameRateExtensionD);
  w.SequenceHeader(seq);
}

inline void PutGop(CMpegVideoWriter& w) { w.GroupOfPictures(0, 0, 0, 0); }

struct PictureParams {
  int temporalReference = 0;
  int type = 1;
  bool codingExtension = true;  // MPEG-2
  int structure = 3;
  bool topFieldFirst = true;
  bool repeatFirstField = false;
  int sliceBytes = 40;
};

// Writes one coded picture. A frame sent as two fields takes two calls with the same
// temporalReference, one for each structure.
inline void PutPicture(CMpegVideoWriter& w, const PictureParams& p) {
  w.Picture(p.temporalReference, p.type);
  if (p.codingExtension) {
    TCodingExtension e;
    e.structure = p.structure;
    e.topFieldFirst = p.topFieldFirst;
    // True for a frame picture (structure 3) and false for a field picture, like progressiveFrame
    // below; MPEG-2 wants both flags clear in field pictures.
    e.framePredFrameDct = p.structure == 3;
    e.repeatFirstField = p.repeatFirstField;
    e.chroma420Type = true;
    e.progressiveFrame = p.structure == 3;
    w.PictureCodingExtension(e);
  }
  // sliceBytes must not be negative: the cast would turn it into a huge size.
  std::vector<uint8_t> filler(static_cast<size_t>(p.sliceBytes));
  // The bytes run from 0x5A to 0x79 and start over at index 32. None is zero, so the filler cannot
  // imitate a start code.
  for (size_t i = 0; i < filler.size(); ++i) filler[i] = static_cast<uint8_t>(0x5A + (i & 0x1F));
  w.Slice(1, filler);  // first slice
}

struct SampleParams {
  bool sequence = false;
  bool gop = false;
  PictureParams picture;
  // Ignored unless sequence is true.
  SequenceParams seq;
};

inline Bytes MakeSample(const SampleParams& s) {
  CMpegVideoWriter w;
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
  // Follows the sequence, so an MPEG-1 start carries neither extension.
  s.picture.codingExtension = seq.extension;
  return MakeSample(s);
}

// codingExtension keeps its default of true, so this makes MPEG-2 pictures; for MPEG-1 ones, fill
// in a SampleParams and call MakeSample.
inline Bytes PictureSample(int temporalReference, int type, bool gop = false) {
  SampleParams s;
  s.gop = gop;
  s.picture.temporalReference = temporalReference;
  s.picture.type = type;
  return MakeSample(s);
}

}  // namespace qelps::test
