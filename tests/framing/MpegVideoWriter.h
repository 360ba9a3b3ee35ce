#pragma once

// Writes MPEG-1/2 video elementary stream headers (ISO/IEC 11172-2, 13818-2) for tests that
// need streams no tool makes easily: field pictures, chosen temporal references, time codes,
// extensions. Slices hold filler bytes only; nothing here decodes.

#include <cstdint>
#include <vector>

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

class CMpegVideoWriter {
 public:
  void Bits(uint64_t value, int count);
  void StartCode(uint8_t id);
  void AlignToByte();  // zero stuffing bits

  void SequenceHeader(const TSequenceParams& p);
  void GroupOfPictures(int hours, int minutes, int seconds, int pictures, bool closed = false);
  // Picture header; for MPEG-2 follow it with PictureCodingExtension.
  void Picture(int temporalReference, int pictureType);
  // picture_structure: 1 top field, 2 bottom field, 3 frame.
  void PictureCodingExtension(int structure, bool repeatFirstField = false, bool topFieldFirst = true,
                              bool progressiveFrame = false);
  // A slice start code with filler bytes that hold no start code prefix.
  void Slice(int row, int fillerBytes);
  void SequenceEnd();

  // A whole picture: header, coding extension (MPEG-2), `slices` slices.
  void CodedPicture(bool mpeg2, int temporalReference, int pictureType, int structure = 3,
                    bool repeatFirstField = false, int slices = 2, int fillerBytes = 40);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t pending_ = 0;
  int pendingBits_ = 0;
};

}  // namespace qelps::test
