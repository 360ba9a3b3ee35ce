// The codec table against streams made by a peer encoder: each row's sync word opens every
// frame, its length reader walks the stream frame by frame to its last byte, and the
// detector, hinted or not, names the row's tag.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/AudioFixtures.h"
#include "syntax/AudioCodecs.h"
#include "syntax/CAudioFormatDetector.h"
#include "syntax/CPrivateAudioHeader.h"

namespace qelps {
namespace {

using test::AudioFixture;

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4; ++i) w = w << 8 | (at + i < b.size() ? b[at + i] : 0);
  return w;
}

TEST(AudioCodecs, EveryRowFramesAPeerStreamWhole) {
  const struct {
    const char* name;
    AudioFixture fixture;
    uint16_t tag;
  } cases[] = {
      {"MPEG-1 Layer II", AudioFixture::kMp2_48k_192k, kAudioTagMpeg},
      {"MPEG-2 Layer II", AudioFixture::kMp2_24k, kAudioTagMpeg},
      {"MPEG-1 Layer III", AudioFixture::kMp3_44k_128k, kAudioTagMpegLayer3},
      {"MPEG-2 Layer III", AudioFixture::kMp3_22k, kAudioTagMpegLayer3},
      {"AC-3 stereo", AudioFixture::kAc3_48k_192k, kAudioTagAc3},
      {"AC-3 5.1", AudioFixture::kAc3_48k_448k, kAudioTagAc3},
      {"DTS", AudioFixture::kDts_48k, kAudioTagDts},
      {"ADTS", AudioFixture::kAdts_48k, kAudioTagAdts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = test::AudioFixtureBytes(c.fixture);
    ASSERT_FALSE(bytes.empty());
    const TAudioCodec* codec = FindAudioCodec(c.tag);
    ASSERT_NE(codec, nullptr);
    ASSERT_NE(codec->frameLength, nullptr);
    size_t at = 0;
    int frames = 0;
    while (at < bytes.size()) {
      ASSERT_TRUE(codec->MatchesSync(WordAt(bytes, at))) << "frame " << frames << " at " << at;
      ASSERT_EQ(bytes[at], codec->SyncFirstByte());
      const int64_t length = codec->frameLength(bytes.data() + at, bytes.size() - at);
      ASSERT_GT(length, 0) << "frame " << frames << " at " << at;
      at += size_t(length);
      ++frames;
    }
    EXPECT_EQ(at, bytes.size());
    EXPECT_GT(frames, 10);

    for (uint16_t hint : {uint16_t{0}, c.tag}) {
      const auto found = CAudioFormatDetector::Detect(bytes.data(), bytes.size(), hint);
      ASSERT_TRUE(found.has_value()) << "hint " << hint;
      EXPECT_EQ(found->formatTag, c.tag) << "hint " << hint;
      EXPECT_EQ(found->offset, 0u) << "hint " << hint;
    }
  }
}

TEST(AudioCodecs, SubStreamHeadersOfThePrivateStreamFormats) {
  // AC-3 and DTS share the fixed four-byte header; LPCM's depends on its format and is
  // written by its parser; the formats with streams of their own have none.
  const struct {
    uint16_t tag;
    size_t bytes;
    bool fixedWriter;
  } cases[] = {
      {kAudioTagAc3, CPrivateAudioHeader::kBytes, true},  {kAudioTagDts, CPrivateAudioHeader::kBytes, true},
      {kAudioTagLpcm, 7, false},                          {kAudioTagMpeg, 0, false},
      {kAudioTagMpegLayer3, 0, false},                    {kAudioTagAdts, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const TAudioCodec& codec = AudioCodec(c.tag);
    EXPECT_EQ(codec.subHeaderBytes, c.bytes);
    ASSERT_EQ(codec.writeSubHeader != nullptr, c.fixedWriter);
    if (!c.fixedWriter) continue;
    uint8_t header[kMaxSubHeaderBytes] = {0xEE, 0xEE, 0xEE, 0xEE};
    codec.writeSubHeader(header, 0x83);
    TPrivateAudioHeader read;
    ASSERT_TRUE(CPrivateAudioHeader::Read(header, sizeof header, read));
    EXPECT_EQ(read.subStreamId, 0x83);
    EXPECT_EQ(read.frameCount, 0);
    EXPECT_EQ(read.firstAccessUnit, 0);
  }
  EXPECT_EQ(FindAudioCodec(0x1234), nullptr);
}

}  // namespace
}  // namespace qelps
