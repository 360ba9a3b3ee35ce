#pragma once

// Writes MPEG-1/2 video elementary stream headers (ISO/IEC 11172-2, 13818-2) for tests that
// need streams no tool makes easily: field pictures, chosen temporal references, time codes,
// extensions. Slices hold filler bytes only; nothing here decodes. The one home of the video
// header layouts on the test side: the parser, framer, multiplexer and demultiplexer tests
// choose field values and filler, never bits.

#include <cstdint>
#include <vector>

#include "support/BitWriter.h"

namespace qelps::test {

struct TSequenceParams {
  int width = 720;
  int height = 576;
  int aspect = 2;          // aspect_ratio_information
  int frameRateCode = 3;   // 25 frames per second
  int bitRateValue = 15000;  // 400 bit/s units (6 Mbit/s)
  int vbvBufferSize = 112;
  bool mpeg2 = true;       // a sequence extension follows
  int profileAndLevel = 0x48;
  int progressiveSequence = 0;
  int chromaFormat = 1;
  int bitRateExtension = 0;
  int vbvBufferSizeExtension = 0;
  int lowDelay = 0;
  int frameRateExtensionN = 0;
  int frameRateExtensionD = 0;
  bool displayExtension = false;
  int videoFormat = 2;
  bool colourDescription = false;
  int colourPrimaries = 5;
  int transferCharacteristics = 5;
  int matrixCoefficients = 5;
  int displayWidth = 720;
  int displayHeight = 576;
  bool loadIntraMatrix = false;
  uint8_t intraMatrix[64] = {};  // zigzag order as written
};

// Fields of a picture coding extension that tests vary.
struct TCodingExtension {
  int structure = 3;  // picture_structure: 1 top field, 2 bottom field, 3 frame
  bool topFieldFirst = true;
  bool framePredFrameDct = true;
  bool repeatFirstField = false;
  bool chroma420Type = false;
  bool progressiveFrame = false;
};

class CMpegVideoWriter {
 public:
  void Bits(uint64_t value, int count) { w_.Put(value, count); }
  void StartCode(uint8_t id) { w_.StartCode(id); }
  void AlignToByte() { w_.Align(); }  // zero stuffing bits
  // Whole bytes from the next byte boundary (slice filler of a test's own pattern).
  void Append(const std::vector<uint8_t>& bytes) { w_.Append(bytes); }

  void SequenceHeader(const TSequenceParams& p);
  // markerBit: the time code's marker; some fixtures carry 0 there (readers do not check it).
  void GroupOfPictures(int hours, int minutes, int seconds, int pictures, bool closed = false,
                       bool markerBit = true);
  // Picture header; for MPEG-2 follow it with PictureCodingExtension. forwardCode and
  // backwardCode: full_pel_*_vector and *_f_code as one 4-bit value, written for P and B
  // (forward) and B (backward) pictures.
  void Picture(int temporalReference, int pictureType, int forwardCode = 0b0111, int backwardCode = 0b0111);
  void PictureCodingExtension(const TCodingExtension& e);
  // picture_structure: 1 top field, 2 bottom field, 3 frame. chroma_420_type follows
  // progressive_frame; frame_pred_frame_dct is 1.
  void PictureCodingExtension(int structure, bool repeatFirstField = false, bool topFieldFirst = true,
                              bool progressiveFrame = false);
  // A slice start code with quantiser_scale_code 8 and filler bytes that hold no start code prefix.
  void Slice(int row, int fillerBytes);
  // A slice start code followed by the given bytes (no slice header fields).
  void Slice(int row, const std::vector<uint8_t>& body);
  void SequenceEnd();

  // A whole picture: header, coding extension (MPEG-2), `slices` slices.
  void CodedPicture(bool mpeg2, int temporalReference, int pictureType, int structure = 3,
                    bool repeatFirstField = false, int slices = 2, int fillerBytes = 40);

  const std::vector<uint8_t>& Bytes() const { return w_.Bytes(); }
  std::size_t Size() const { return w_.Size(); }
  std::vector<uint8_t> Take() { return w_.Take(); }

 private:
  CBitWriter w_;
};

}  // namespace qelps::test
