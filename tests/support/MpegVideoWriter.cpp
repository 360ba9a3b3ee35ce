/*
 * Emits each header as a start code followed by its fields in bitstream order, all through one
 * CBitWriter, so the order of calls is the order in the stream. CodedPicture bundles a picture
 * header, its extension and its slices; sequence and group headers are separate calls made before
 * it. Field values are not checked against their ranges or each other.
 */
#include "support/MpegVideoWriter.h"

namespace qelps::test {

void CMpegVideoWriter::SequenceHeader(const TSequenceParams& p) {
  StartCode(0xB3);
  // Only the low 12 bits fit here; the sequence extension carries the two above. A width of 4800
  // goes out as 704 here and 1 there, and with mpeg2 false the upper part is dropped.
  Bits(p.width & 0xFFF, 12);
  Bits(p.height & 0xFFF, 12);
  Bits(p.aspect, 4);
  Bits(p.frameRateCode, 4);
  Bits(p.bitRateValue, 18);
  Bits(1, 1);  // marker
  Bits(p.vbvBufferSize, 10);
  Bits(0, 1);  // constrained_parameters_flag
  Bits(p.loadIntraMatrix ? 1 : 0, 1);
  if (p.loadIntraMatrix)
    for (uint8_t v : p.intraMatrix) Bits(v, 8);
  Bits(0, 1);  // load_non_intra_quantiser_matrix
  // An MPEG-1 header ends here, so displayExtension has no effect unless mpeg2 is set.
  if (!p.mpeg2) return;
  StartCode(0xB5);
  Bits(1, 4);  // sequence extension
  Bits(p.profileAndLevel, 8);
  Bits(p.progressiveSequence, 1);
  Bits(p.chromaFormat, 2);
  Bits(p.width >> 12, 2);
  Bits(p.height >> 12, 2);
  Bits(p.bitRateExtension, 12);
  Bits(1, 1);  // marker
  Bits(p.vbvBufferSizeExtension, 8);
  Bits(p.lowDelay, 1);
  Bits(p.frameRateExtensionN, 2);
  Bits(p.frameRateExtensionD, 5);
  if (!p.displayExtension) return;
  StartCode(0xB5);
  Bits(2, 4);  // sequence display extension
  Bits(p.videoFormat, 3);
  Bits(p.colourDescription ? 1 : 0, 1);
  if (p.colourDescription) {
    Bits(p.colourPrimaries, 8);
    Bits(p.transferCharacteristics, 8);
    Bits(p.matrixCoefficients, 8);
  }
  Bits(p.displayWidth, 14);
  Bits(1, 1);  // marker
  Bits(p.displayHeight, 14);
}

void CMpegVideoWriter::GroupOfPictures(int hours, int minutes, int seconds, int pictures, bool closed,
                                       bool markerBit) {
  StartCode(0xB8);
  Bits(0, 1);  // drop_frame_flag
  Bits(hours, 5);
  Bits(minutes, 6);
  Bits(markerBit ? 1 : 0, 1);
  Bits(seconds, 6);
  Bits(pictures, 6);
  Bits(closed ? 1 : 0, 1);
  Bits(0, 1);  // broken_link
}

void CMpegVideoWriter::Picture(int temporalReference, int pictureType, int forwardCode, int backwardCode) {
  StartCode(0x00);
  Bits(temporalReference, 10);
  Bits(pictureType, 3);
  Bits(0xFFFF, 16);  // vbv_delay
  if (pictureType == 2 || pictureType == 3) Bits(forwardCode, 4);  // full_pel_forward_vector, forward_f_code
  if (pictureType == 3) Bits(backwardCode, 4);
  Bits(0, 1);  // extra_bit_picture
}

void CMpegVideoWriter::PictureCodingExtension(const TCodingExtension& e) {
  StartCode(0xB5);
  Bits(8, 4);
  Bits(0xFFFF, 16);  // f_codes
  Bits(0, 2);        // intra_dc_precision
  // The 22 bits before it put this field in the low two bits of the third byte after the start
  // code, where SplitM2v reads it.
  Bits(e.structure, 2);
  Bits(e.topFieldFirst ? 1 : 0, 1);
  Bits(e.framePredFrameDct ? 1 : 0, 1);
  Bits(0, 1);  // concealment_motion_vectors
  Bits(0, 1);  // q_scale_type
  Bits(0, 1);  // intra_vlc_format
  Bits(0, 1);  // alternate_scan
  Bits(e.repeatFirstField ? 1 : 0, 1);
  Bits(e.chroma420Type ? 1 : 0, 1);
  Bits(e.progressiveFrame ? 1 : 0, 1);
  Bits(0, 1);  // composite_display_flag
}

void CMpegVideoWriter::PictureCodingExtension(int structure, bool repeatFirstField, bool topFieldFirst,
                                              bool progressiveFrame) {
  TCodingExtension e;
  e.structure = structure;
  e.repeatFirstField = repeatFirstField;
  e.topFieldFirst = topFieldFirst;
  e.chroma420Type = progressiveFrame;
  e.progressiveFrame = progressiveFrame;
  PictureCodingExtension(e);
}

void CMpegVideoWriter::Slice(int row, int fillerBytes) {
  StartCode(static_cast<uint8_t>(row));
  Bits(8, 5);  // quantiser_scale_code
  Bits(0, 1);  // extra_bit_slice
  // The alternating pattern never has more than two zero bits in a row, even though the six header
  // bits shift it off byte boundaries, so no false 00 00 01 appears.
  for (int i = 0; i < fillerBytes; ++i) Bits(i % 2 ? 0x55 : 0xAA, 8);
}

void CMpegVideoWriter::Slice(int row, const std::vector<uint8_t>& body) {
  // The row is the code byte itself, so rows start at 1; 0 would be read as a picture start code.
  StartCode(static_cast<uint8_t>(row));
  Append(body);
}

void CMpegVideoWriter::SequenceEnd() { StartCode(0xB7); }

// Writes a single picture_structure, so a frame made of two field pictures takes two calls. A
// slice has 6 + 8 * fillerBytes bits after its start code, and the closing alignment fills the
// last one to a whole byte.
void CMpegVideoWriter::CodedPicture(bool mpeg2, int temporalReference, int pictureType, int structure,
                                    bool repeatFirstField, int slices, int fillerBytes) {
  Picture(temporalReference, pictureType);
  if (mpeg2) PictureCodingExtension(structure, repeatFirstField);
  for (int s = 1; s <= slices; ++s) Slice(s, fillerBytes);
  AlignToByte();
}

}  // namespace qelps::test
