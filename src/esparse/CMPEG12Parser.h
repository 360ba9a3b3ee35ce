#pragma once
// Parser of MPEG-1/2 video streams for the multiplexer. Each input sample is taken to hold
// one coded frame, possibly preceded by sequence, extension and GOP headers. The format is
// read once from the first sequence header (and the sequence extension following it); nothing
// is delivered until a sample opens a group of pictures (GOP header before its picture).
// Samples dropped while waiting still advance the clock by one frame period.

#include <cstdint>

#include "esparse/CESVideoParser.h"
#include "syntax/MPEG12VideoSyntax.h"

namespace qelps {

class CMPEG12Parser final : public CESVideoParser {
 public:
  explicit CMPEG12Parser(IParserHost& host);
  ~CMPEG12Parser() override;

  // Drops samples until one holds a sequence header before its first picture and reads the
  // format from it. A header with a forbidden frame_rate_code (0, 9 to 15) is not recognised.
  bool DetectFormat() override;
  // Drops samples until one holds a GOP header before its first picture: 0x000001B8, or 0
  // when the queued samples ran out.
  uint32_t FindSync() override;
  // Reads the first picture header of the sample (and its picture coding extension):
  // 0x00000100, or 0 when the sample holds no complete picture header.
  uint32_t AnalyseUnit(CFrame& frame) override;
  // version clamped to 1..2, sizes rounded down to multiples of 16, rates near 23.976 and
  // 29.97 made exact, bit rate clamped to 32000..150000000; then the P-STD figures.
  void SetFormat(int32_t version, int32_t bitRate, int32_t width, int32_t height,
                 double frameRate) override;

  uint32_t LastStartCode() const { return lastStartCode; }
  int32_t VbvBufferBytes() const { return vbvBufferBytes; }  // 0 when unknown
  // Facts of the last analysed picture.
  int32_t PictureStructure() const { return pictureStructure; }
  bool TopFieldFirst() const { return topFieldFirst; }
  bool RepeatFirstField() const { return repeatFirstField; }
  bool ProgressiveSequence() const { return progressiveSequence; }
  // The last analysed sample started with the second field of a field pair whose first field
  // came in the previous sample; such a unit continues the previous frame (no own times).
  bool SecondField() const { return secondField; }

  // Frame rate by frame_rate_code (0 for forbidden codes).
  static double FrameRateOfCode(uint32_t frameRateCode);

 protected:
  bool ContinuesPreviousFrame() const override { return secondField; }

 private:
  struct TPictureFacts {
    int32_t temporalReference = 0;
    int32_t type = 0;
    int32_t structure = mpeg12::kFramePicture;  // unless a coding extension says otherwise
    bool topFieldFirst = false;
    bool repeatFirstField = false;
  };
  uint32_t FindSequenceHeader();
  // Reads a picture header (reader just after its start code) and its coding extension.
  bool ReadPicture(TPictureFacts& facts);
  // ReadPicture into the parser's picture facts.
  bool PictureHeader();
  // Notes whether the analysed picture is the first or the second field of a pair.
  void TrackFieldPair();

  uint32_t lastStartCode = 0x000001B3;
  int32_t vbvBufferBytes = 0;
  int32_t pictureStructure = 0;
  bool topFieldFirst = false;
  bool repeatFirstField = false;
  bool progressiveSequence = false;  // from the sequence extension
  bool secondField = false;
  // Parity of a first field still waiting for its partner (0 = none).
  int32_t pendingField = 0;
  int32_t pendingFieldReference = -1;
};

}  // namespace qelps
