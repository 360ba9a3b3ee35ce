// The audio probe object: creation by class id, examining samples, reading the result.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioFixtures.h"
#include "support/Peers.h"

namespace qelps {
namespace {

using test::AudioFixture;

// A failed creation is recorded as a non-fatal failure and comes back as an empty pointer, so
// callers must assert on the result before they use it.
ComPtr<IAudioProbe> NewProbe() {
  ComPtr<IAudioProbe> probe;
  EXPECT_EQ(QelCreateInstance(CLSID_AudioProbe, probe.Out()), S_OK);
  if (probe) {
    EXPECT_EQ(probe->Initialize(20), S_OK);
  }
  return probe;
}

// A compressed audio sample: the block, `extra` extra bytes, then the audio bytes.
ComPtr<ISampleData> MakeSample(uint16_t tag, const uint8_t* audio, size_t n, uint16_t extra = 0) {
  ComPtr<ISampleData> s;
  EXPECT_EQ(QelCreateInstance(CLSID_CompressedAudioSample, s.Out()), S_OK);
  // The layout is block, extra bytes, audio. With 3 extra bytes and 10240 audio bytes this gives
  // 18 + 3 + 10240 = 10261.
  const size_t total = TAudioFormatBlock::kSize + extra + n;
  EXPECT_EQ(s->Allocate(int32_t(total)), S_OK);
  uint8_t* buf = nullptr;
  s->get_Buffer(&buf);
  // Just the tag and the extra size are set here. The rates and channel counts that the tests
  // expect differ from case to case, so the probe has to get them from the audio bytes and not
  // from this block.
  TAudioFormatBlock block;
  block.formatTag = tag;
  block.extraSize = extra;
  block.Write(buf);
  std::memset(buf + TAudioFormatBlock::kSize, 0xAB, extra);
  // The guard lets a case pass a null pointer with a length of 0, which memcpy must not be given.
  if (n) std::memcpy(buf + TAudioFormatBlock::kSize + extra, audio, n);
  return s;
}

// Each stream is checked twice: through the result object's getters, and through the format block
// at the start of the output sample. Both must agree with the table.
TEST(AudioProbe, ReportsTheFormatOfPeerEncodedStreams) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const struct {
    const char* name;
    AudioFixture fixture;
    uint16_t kindTag;  // what a demultiplexer knows before probing
    // A bitRate of -1 means that no exact figure is expected and any positive value will do. The
    // tag may differ from kindTag: the mp3 case goes in as 0x50 and must come out as 0x55.
    int32_t tag, rate, channels, mask, bitRate, bits;
  } cases[] = {
      {"mp2", AudioFixture::kMp2_48k_192k, 0x50, 0x50, 48000, 2, 0x3, 192000, 16},
      {"mp3 behind an MPEG audio kind", AudioFixture::kMp3_44k_128k, 0x50, 0x55, 44100, 2, 0x3, 128000, 16},
      {"ac3 5.1", AudioFixture::kAc3_48k_448k, 0x92, 0x92, 48000, 6, 0x3F, 448000, 0},
      {"dts", AudioFixture::kDts_48k, 0x08, 0x08, 48000, 2, 0x3, -1, 0},
      {"adts without a kind", AudioFixture::kAdts_48k, 0, 0xA106, 48000, 2, 0x3, -1, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = test::AudioFixtureBytes(c.fixture);
    ASSERT_GT(bytes.size(), 10240u);
    // A fresh probe for each case keeps a format recognised in the previous one from answering
    // here.
    auto probe = NewProbe();
    ASSERT_TRUE(probe);
    // The extra bytes of the block are skipped, not searched.
    auto in = MakeSample(c.kindTag, bytes.data(), 10240, 3);
    ComPtr<ISampleData> out;
    ASSERT_EQ(probe->Examine(in.Get(), out.Out()), S_OK);
    ASSERT_TRUE(out);
    int32_t outSize = 0;
    out->get_DataSize(&outSize);
    // 19 is the 18-byte block plus at least one audio byte, which also keeps the read of the block
    // below within the buffer.
    ASSERT_GE(outSize, 19);
    ComPtr<IAudioProbeResult> result;
    ASSERT_EQ(probe->get_Format(result.Out()), S_OK);
    ASSERT_TRUE(result);
    int32_t v = 0;
    result->get_FormatTag(&v);
    EXPECT_EQ(v, c.tag);
    result->get_SamplesPerSec(&v);
    EXPECT_EQ(v, c.rate);
    result->get_Channels(&v);
    EXPECT_EQ(v, c.channels);
    result->get_ChannelMask(&v);
    EXPECT_EQ(v, c.mask);
    result->get_BitRate(&v);
    if (c.bitRate >= 0) {
      EXPECT_EQ(v, c.bitRate);
    } else {
      EXPECT_GT(v, 0);
    }
    // The variable v is reused by the next getter, so the bit rate is kept here for the byte rate
    // check: 192000 bits per second must appear in the block as 24000 bytes.
    const int32_t bitRate = v;
    result->get_BitsPerSample(&v);
    EXPECT_EQ(v, c.bits);
    result->get_BlockAlign(&v);
    EXPECT_EQ(v, 1);

    // The output sample describes the same format and holds the audio from the first frame.
    uint8_t* outData = nullptr;
    out->get_Buffer(&outData);
    const TAudioFormatBlock described = TAudioFormatBlock::Read(outData);
    EXPECT_EQ(described.formatTag, c.tag);
    EXPECT_EQ(int32_t(described.samplesPerSec), c.rate);
    EXPECT_EQ(int32_t(described.avgBytesPerSec), bitRate / 8);
    EXPECT_EQ(described.extraSize, 0);
    // The 3 extra bytes are dropped on the way: 10261 bytes go in and 18 + 10240 = 10258 come out.
    // This must be fatal, because the comparison below reads that many bytes.
    ASSERT_EQ(size_t(outSize), TAudioFormatBlock::kSize + 10240);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 10240, outData + TAudioFormatBlock::kSize));
  }
}

// One probe serves all the cases, so the empty result after each of them also shows that no
// earlier case left a format behind.
TEST(AudioProbe, AnswersNothingOnDataItCannotConfirm) {
  auto probe = NewProbe();
  ASSERT_TRUE(probe);
  // The fixed seed makes the noise the same on every run.
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(10240);
  for (auto& b : noise) b = uint8_t(rng());
  const auto mp2 = test::AudioFixtureBytes(AudioFixture::kMp2_48k_192k);
  // The single-frame case reads 576 bytes: 1152 samples at 48 kHz and 24000 bytes per second take
  // 1152 * 24000 / 48000 = 576.
  ASSERT_GT(mp2.size(), 600u);

  ComPtr<ISampleData> shortBlock;
  ASSERT_EQ(QelCreateInstance(CLSID_CompressedAudioSample, shortBlock.Out()), S_OK);
  // Ten bytes cannot hold the 18-byte block, so there is no extra size to read.
  shortBlock->Allocate(10);
  const struct {
    const char* name;
    ComPtr<ISampleData> sample;
  } cases[] = {
      {"noise", MakeSample(0x50, noise.data(), noise.size())},
      {"a single frame", MakeSample(0x50, mp2.data(), 576)},
      {"no audio bytes", MakeSample(0x50, nullptr, 0)},
      {"shorter than its format block", shortBlock},
      // The block announces more extra bytes than the sample holds.
      {"extra bytes beyond the data", [&] {
         auto s = MakeSample(0x50, mp2.data(), 4);
         uint8_t* buf = nullptr;
         s->get_Buffer(&buf);
         // Byte 16 is the low byte of the little-endian extra size, so the block now announces 255
         // extra bytes while 4 bytes follow it.
         buf[16] = 0xFF;
         return s;
       }()},
  };
  for (const auto& c : cases) {
    ComPtr<ISampleData> out;
    // S_FALSE is a success code in COM, so a caller has to look at the code or the output pointer;
    // a plain failure test would not notice that nothing was found.
    EXPECT_EQ(probe->Examine(c.sample.Get(), out.Out()), S_FALSE) << c.name;
    EXPECT_FALSE(out) << c.name;
    ComPtr<IAudioProbeResult> result;
    EXPECT_EQ(probe->get_Format(result.Out()), S_OK);
    EXPECT_FALSE(result) << c.name << ": nothing recognised yet";
  }

  ComPtr<ISampleData> out;
  EXPECT_EQ(probe->Examine(nullptr, out.Out()), E_POINTER);
  // The sample is a usable one, so the missing output pointer is the sole reason for the refusal.
  EXPECT_EQ(probe->Examine(cases[0].sample.Get(), nullptr), E_POINTER);
  EXPECT_EQ(probe->get_Format(nullptr), E_POINTER);
}

TEST(AudioProbe, IsInTheClassTableWithItsInterfaces) {
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(QelCreateInstance(CLSID_AudioProbe, nullptr, IID_IUnknown, unknown.OutVoid()), S_OK);
  EXPECT_TRUE(QueryAs<IAudioProbe>(unknown.Get()));
  EXPECT_TRUE(QueryAs<IDispatch>(unknown.Get()));
  EXPECT_FALSE(QueryAs<ISampleData>(unknown.Get()));
}

}  // namespace
}  // namespace qelps
