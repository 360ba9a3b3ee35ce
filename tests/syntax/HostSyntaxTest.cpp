// The syntax pieces a host reads headers with: the other DTS sync forms, E-AC-3 opening
// fields, ID3 tags, subpicture unit headers and the byte-span front door of the video
// readers. Bytes are written field by field from the formats' own layouts.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "syntax/CDtsSyncForm.h"
#include "syntax/CEac3Header.h"
#include "syntax/CId3Tag.h"
#include "syntax/CSubpictureUnitHeader.h"
#include "syntax/VideoHeaderBytes.h"

namespace qelps {
namespace {

TEST(HostSyntax, DtsSyncFormsOtherThanBigEndian16AreNamed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool other;
  };
  const Case cases[] = {
      {"16-bit little-endian", {0xFE, 0x7F, 0x01, 0x80, 0x00, 0x00}, true},
      {"14-bit big-endian", {0x1F, 0xFF, 0xE8, 0x00, 0x07, 0xF1}, true},
      {"14-bit little-endian", {0xFF, 0x1F, 0x00, 0xE8, 0xF1, 0x07}, true},
      {"14-bit big-endian, wrong frame type bits", {0x1F, 0xFF, 0xE8, 0x00, 0x87, 0xF1}, false},
      {"16-bit big-endian is the usual form", {0x7F, 0xFE, 0x80, 0x01, 0xFC, 0x3C}, false},
      {"too short", {0xFE, 0x7F, 0x01, 0x80, 0x00}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDtsSyncForm::IsOtherForm(c.bytes.data(), c.bytes.size()), c.other) << c.name;
}

TEST(HostSyntax, Eac3OpeningFieldsAndAc3IsNotTakenForIt) {
  // sync, strmtyp 0, substreamid 0, frmsiz 383 (768 bytes), fscod 0, numblkscod 3, acmod 2,
  // lfeon 0, bsid 16.
  const uint8_t eac3[] = {0x0B, 0x77, 0x01, 0x7F, 0x34, 0x80};
  TEac3Header h;
  ASSERT_TRUE(CEac3Header::Read(eac3, sizeof eac3, h));
  EXPECT_EQ(h.bsid, 16u);
  EXPECT_EQ(CEac3Header::FrameBytes(h), 768);
  EXPECT_EQ(CEac3Header::SampleRate(h), 48000);
  EXPECT_FALSE(CEac3Header::Read(eac3, sizeof eac3 - 1, h));
  // AC-3: crc1, fscod 0 frmsizecod 0x1C, bsid 8 bsmod 0.
  const uint8_t ac3[] = {0x0B, 0x77, 0x12, 0x34, 0x1C, 0x40};
  EXPECT_FALSE(CEac3Header::Read(ac3, sizeof ac3, h));
}

TEST(HostSyntax, Id3TagsAreMeasured) {
  // ID3v2.4, footer flag, syncsafe size 2 * 128 + 1.
  const uint8_t withFooter[] = {'I', 'D', '3', 4, 0, 0x10, 0x00, 0x00, 0x02, 0x01};
  EXPECT_EQ(CId3Tag::Version2Bytes(withFooter, sizeof withFooter), 10u + 257u + 10u);
  const uint8_t plain[] = {'I', 'D', '3', 3, 0, 0x00, 0x00, 0x00, 0x01, 0x7F};
  EXPECT_EQ(CId3Tag::Version2Bytes(plain, sizeof plain), 10u + 255u);
  EXPECT_EQ(CId3Tag::Version2Bytes(plain, sizeof plain - 1), 0u);
  const uint8_t audio[] = {0xFF, 0xFD, 0x90, 0x00, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(CId3Tag::Version2Bytes(audio, sizeof audio), 0u);
  const uint8_t v1[] = {'T', 'A', 'G', 'x'};
  EXPECT_TRUE(CId3Tag::IsVersion1(v1, sizeof v1));
  EXPECT_FALSE(CId3Tag::IsVersion1(audio, sizeof audio));
}

TEST(HostSyntax, SubpictureUnitHeaders) {
  struct Case {
    uint8_t bytes[4];
    uint32_t size, control;
    bool plausible;
  };
  const Case cases[] = {
      {{0x01, 0x00, 0x00, 0xF0}, 256, 240, true},
      {{0x00, 0x04, 0x00, 0x03}, 4, 3, true},
      {{0x00, 0x03, 0x00, 0x00}, 3, 0, false},    // shorter than its own header
      {{0x00, 0x10, 0x00, 0x10}, 16, 16, false},  // control sequence outside the unit
  };
  for (const Case& c : cases) {
    TSubpictureUnitHeader h;
    ASSERT_TRUE(CSubpictureUnitHeader::Read(c.bytes, sizeof c.bytes, h));
    EXPECT_EQ(h.size, c.size);
    EXPECT_EQ(h.controlOffset, c.control);
    EXPECT_EQ(CSubpictureUnitHeader::IsPlausible(h), c.plausible) << c.size << " " << c.control;
  }
  TSubpictureUnitHeader h;
  EXPECT_FALSE(CSubpictureUnitHeader::Read(cases[0].bytes, 3, h));
}

TEST(HostSyntax, VideoHeadersFromBytes) {
  const uint8_t sequence[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x00, 0x9C, 0x40, 0x00};
  EXPECT_EQ(StartCodeAt(sequence, sizeof sequence), mpeg12::kSequenceHeaderCode);
  EXPECT_EQ(StartCodeAt(sequence, 3), 0u);
  EXPECT_EQ(StartCodeAt(sequence + 1, sizeof sequence - 1), 0u);
  mpeg12::TSequenceHeader s;
  ASSERT_TRUE(ReadSequenceHeaderBytes(sequence + 4, 8, s));
  EXPECT_EQ(s.horizontalSize, 720u);
  EXPECT_EQ(s.verticalSize, 576u);
  EXPECT_EQ(s.aspectRatio, 3u);
  EXPECT_EQ(s.frameRateCode, 3u);
  EXPECT_FALSE(ReadSequenceHeaderBytes(sequence + 4, 3, s));
  // temporal_reference 5, picture_coding_type 2 (P).
  const uint8_t picture[] = {0x01, 0x50};
  mpeg12::TPictureHeader p;
  ASSERT_TRUE(ReadPictureHeaderBytes(picture, sizeof picture, p));
  EXPECT_EQ(p.temporalReference, 5u);
  EXPECT_EQ(p.pictureCodingType, 2u);
  // A VOP: coding type B (2), modulo_time_base "1 0", marker, increment 3 of 5 bits, marker,
  // vop_coded 1.
  const uint8_t vop[] = {0b10101000, 0b11110000};
  mpeg4::TVopHeader v;
  ASSERT_TRUE(ReadVopHeaderBytes(vop, sizeof vop, 5, v));
  EXPECT_EQ(v.codingType, mpeg4::kVopB);
  EXPECT_EQ(v.moduloTimeBase, 1u);
  EXPECT_TRUE(v.timeRead);
  EXPECT_EQ(v.timeIncrement, 3u);
}

}  // namespace
}  // namespace qelps
