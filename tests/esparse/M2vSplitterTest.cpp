/*
 * Checks how an MPEG-1/2 video elementary stream is cut into one sample per coded frame. A
 * hand-built stream with known pictures pins down offsets, sizes and header fields, degenerate
 * inputs must give an empty list, and an ffmpeg stream is compared with the frame count ffprobe
 * reports. Both kinds of stream rest on one property: samples lie back to back and cover the input
 * from its first header to its last byte.
 */
#include "support/M2vSplitter.h"

#include <gtest/gtest.h>

#include "Mpeg12Builder.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

TEST(M2vSplitter, CutsOneSamplePerFrameAtItsOpeningHeader) {
  CMpegVideoWriter w;
  for (int i = 0; i < 5; ++i) w.Bits(0x42, 8);  // leading junk is left out
  const size_t junk = 5;
  PutSequence(w, {});
  PutGop(w);
  PutPicture(w, {2, 1, true, 3, true, false, 20});
  PutPicture(w, {0, 3, true, 3, true, false, 20});
  PutSequence(w, {});  // repeated sequence header opens the next sample
  PutPicture(w, {1, 3, true, 3, true, false, 20});
  PutGop(w);
  // Structures 1 and 2 are two fields of one frame and share temporal reference 0, so the six
  // pictures written here give five samples.
  PutPicture(w, {0, 1, true, 1, true, false, 20});  // field pair stays together
  PutPicture(w, {0, 2, true, 2, true, false, 20});
  PutPicture(w, {1, 2, true, 3, true, false, 20});
  w.StartCode(0xB7);  // sequence end stays with the last frame
  const Bytes es = w.Take();

  const auto samples = SplitM2v(es);
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_EQ(samples[0].offset, junk);
  size_t expectedOffset = junk;
  for (const auto& s : samples) {
    EXPECT_EQ(s.offset, expectedOffset);
    expectedOffset += s.size;
    // Fatal on failure, because the next lines index into the sample's start code.
    ASSERT_GE(s.size, 4u);
    EXPECT_EQ(es[s.offset], 0);
    EXPECT_EQ(es[s.offset + 1], 0);
    EXPECT_EQ(es[s.offset + 2], 1);
  }
  EXPECT_EQ(expectedOffset, es.size());
  const int types[] = {1, 3, 3, 1, 2};
  const int refs[] = {2, 0, 1, 0, 1};
  const bool gops[] = {true, false, false, true, false};
  const bool seqs[] = {true, false, true, false, false};
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(samples[i].pictureType, types[i]);
    EXPECT_EQ(samples[i].temporalReference, refs[i]);
    EXPECT_EQ(samples[i].gop, gops[i]);
    EXPECT_EQ(samples[i].sequenceHeader, seqs[i]);
  }
  EXPECT_EQ(samples[3].fields, 2);
  // A frame picture reports 0 fields, not 2.
  EXPECT_EQ(samples[4].fields, 0);
  EXPECT_EQ(es[es.size() - 1], 0xB7);
}

TEST(M2vSplitter, EmptyOrStartCodeFreeInputGivesNoSamples) {
  EXPECT_TRUE(SplitM2v(nullptr, 0).empty());
  EXPECT_TRUE(SplitM2v(Bytes(100, 0xAA)).empty());
  // A bare prefix without its code byte is no start code yet.
  EXPECT_TRUE(SplitM2v(Bytes{0, 0, 1}).empty());
}

TEST(M2vSplitter, FfmpegStreamGivesOneSamplePerDecodedFrame) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const std::string path = MakeFixture(
      "esparse_pal_mpeg2.m2v",
      "ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -g 15 "
      "-bf 2 -f mpeg2video {out}");
  ASSERT_FALSE(path.empty());
  const auto es = ReadFileBytes(path);
  const auto samples = SplitM2v(es);
  const CommandResult r = RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                     "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                     path + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(samples.size(), static_cast<size_t>(std::stoi(r.out)));
  size_t total = 0;
  for (const auto& s : samples) total += s.size;
  // No junk precedes this stream, so the sizes add up to the whole file.
  EXPECT_EQ(total, es.size());
  EXPECT_TRUE(samples.front().sequenceHeader);
  EXPECT_TRUE(samples.front().gop);
}

}  // namespace
}  // namespace qelps::test
