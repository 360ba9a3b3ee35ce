// Recognising audio streams from their first bytes (the probe's working).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "syntax/CAudioFormatDetector.h"
#include "support/AudioFixtures.h"
#include "support/Peers.h"

namespace qelps {
namespace {

using test::AudioFixture;
using D = CAudioFormatDetector;

// Runs the detector without a hint, so the tag must come from the bytes alone. Each row gives the
// exact tag, rate, channel layout and samples per frame expected of a whole encoded fixture.
TEST(AudioFormatDetector, RecognisesPeerEncodedStreams) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const struct {
    const char* name;
    AudioFixture fixture;
    uint16_t tag;
    int rate, channels;
    uint32_t mask;
    int bitRate;
    int samplesPerFrame;
  } cases[] = {
      {"mp2", AudioFixture::kMp2_48k_192k, 0x50, 48000, 2, 0x3, 192000, 1152},
      {"mp3", AudioFixture::kMp3_44k_128k, 0x55, 44100, 2, 0x3, 128000, 1152},
      {"mpeg-2 layer 2", AudioFixture::kMp2_24k, 0x50, 24000, 2, 0x3, 64000, 1152},
      {"mpeg-2 layer 3 mono", AudioFixture::kMp3_22k, 0x55, 22050, 1, 0x4, 32000, 576},
      {"ac3 stereo", AudioFixture::kAc3_48k_192k, 0x92, 48000, 2, 0x3, 192000, 1536},
      {"ac3 5.1", AudioFixture::kAc3_48k_448k, 0x92, 48000, 6, 0x3F, 448000, 1536},
      {"ac3 44.1k", AudioFixture::kAc3_44k_192k, 0x92, 44100, 2, 0x3, 192000, 1536},
      {"dts", AudioFixture::kDts_48k, 0x08, 48000, 2, 0x3, 0, 512},
      {"adts", AudioFixture::kAdts_48k, 0xA106, 48000, 2, 0x3, 0, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = test::AudioFixtureBytes(c.fixture);
    ASSERT_FALSE(bytes.empty());
    const auto f = D::Detect(bytes.data(), bytes.size());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->formatTag, c.tag);
    EXPECT_EQ(f->sampleRate, c.rate);
    EXPECT_EQ(f->channels, c.channels);
    EXPECT_EQ(f->channelMask, c.mask);
    // A zero in the table means that the row has no exact bit rate to compare, as for DTS and
    // ADTS; the check below still demands that a positive rate is reported.
    if (c.bitRate != 0) {
      EXPECT_EQ(f->bitRate, c.bitRate);
    }
    EXPECT_GT(f->bitRate, 0);
    EXPECT_EQ(f->samplesPerFrame, c.samplesPerFrame);
    EXPECT_EQ(f->offset, 0u);
  }
}

// The fixture's frames are 1792 bytes long, so the next header starts at byte 1792. Six bytes of
// it are enough to confirm the first frame and five are not.
TEST(AudioFormatDetector, NeedsTwoConsecutiveFrames) {
  const auto bytes = test::AudioFixtureBytes(AudioFixture::kAc3_48k_448k);
  ASSERT_GT(bytes.size(), 4000u);
  // One frame and the first bytes of the next confirm; one frame alone does not.
  EXPECT_TRUE(D::Detect(bytes.data(), 1792 + 6).has_value());
  EXPECT_FALSE(D::Detect(bytes.data(), 1792 + 5).has_value());
  EXPECT_FALSE(D::Detect(bytes.data(), 1792).has_value());

  // A broken second header leaves the first unconfirmed; detection moves on to the
  // second frame, which is confirmed by the third.
  std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
  // Byte 1793 is the second byte of the AC-3 sync word 0x0B77 of the frame at 1792. Clearing it
  // leaves the rest of the stream intact.
  damaged[1792 + 1] = 0x00;
  const auto f = D::Detect(damaged.data(), damaged.size());
  ASSERT_TRUE(f.has_value());
  // The frame at 0 has no valid follower and the frame at 1792 has lost its sync word, so the
  // first start that can be confirmed is 3584.
  EXPECT_EQ(f->offset, 2u * 1792);
}

TEST(AudioFormatDetector, FindsAStreamAfterGarbageAndRejectsNoise) {
  // The fixed seed gives the same noise on each run, so a false detection can be reproduced.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(64 * 1024);
  for (auto& b : noise) b = uint8_t(rng());
  EXPECT_FALSE(D::Detect(noise.data(), noise.size()).has_value()) << "random bytes";
  // All ones satisfies the MPEG sync bits at each offset, so the rejection has to come from the
  // other header fields.
  const std::vector<uint8_t> syncs(4096, 0xFF);
  EXPECT_FALSE(D::Detect(syncs.data(), syncs.size()).has_value()) << "all ones";
  EXPECT_FALSE(D::Detect(nullptr, 100).has_value());
  EXPECT_FALSE(D::Detect(noise.data(), 0).has_value());

  const auto mp2 = test::AudioFixtureBytes(AudioFixture::kMp2_48k_192k);
  ASSERT_FALSE(mp2.empty());
  // The prefix of 1001 bytes is odd and not a multiple of the 576-byte frame, so the search must
  // step byte by byte and report the exact start.
  std::vector<uint8_t> mixed(1001 + mp2.size());
  std::memcpy(mixed.data(), noise.data(), 1001);
  std::memcpy(mixed.data() + 1001, mp2.data(), mp2.size());
  const auto f = D::Detect(mixed.data(), mixed.size());
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->formatTag, 0x50);
  EXPECT_EQ(f->offset, 1001u);
  EXPECT_EQ(f->frameBytes, 576);
}

}  // namespace
}  // namespace qelps
