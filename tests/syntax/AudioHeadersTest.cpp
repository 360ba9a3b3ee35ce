// Frame header layouts of the audio formats: lengths, rates and the sub-stream headers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "syntax/CAc3Info.h"
#include "syntax/CAdtsHeader.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CLpcmHeader.h"
#include "syntax/CMpegAudioHeader.h"
#include "syntax/CPrivateAudioHeader.h"
#include "support/AudioFixtures.h"

namespace qelps {
namespace {

using H = CMpegAudioHeader;

// The version, layer and index members are raw header field values handed to Make. The last four
// are the results expected of the reader: bytes per frame, Hz, kbit/s and samples per channel.
struct MpegCase {
  const char* name;
  uint32_t version, layer, bitrateIndex, samplingIndex;
  bool padding;
  int frameBytes, rate, kbps, samples;
};

TEST(AudioHeaders, MpegAudioFrameLengthsAndRates) {
  const MpegCase cases[] = {
      {"L2 48k 192k", H::kVersion1, H::kLayerFieldII, 10, 1, false, 576, 48000, 192, 1152},
      {"L2 48k 192k padded", H::kVersion1, H::kLayerFieldII, 10, 1, true, 577, 48000, 192, 1152},
      {"L3 44.1k 128k", H::kVersion1, H::kLayerFieldIII, 9, 0, false, 417, 44100, 128, 1152},
      {"L3 44.1k 128k padded", H::kVersion1, H::kLayerFieldIII, 9, 0, true, 418, 44100, 128, 1152},
      {"L1 32k 64k", H::kVersion1, H::kLayerFieldI, 2, 2, false, 96, 32000, 64, 384},
      {"L1 44.1k 384k padded", H::kVersion1, H::kLayerFieldI, 12, 0, true, 420, 44100, 384, 384},
      {"MPEG-2 L2 24k 64k", H::kVersion2, H::kLayerFieldII, 8, 1, false, 384, 24000, 64, 1152},
      {"MPEG-2 L3 22.05k 64k", H::kVersion2, H::kLayerFieldIII, 8, 0, false, 208, 22050, 64, 576},
      {"MPEG-2.5 L3 8k 8k", H::kVersion25, H::kLayerFieldIII, 1, 2, false, 72, 8000, 8, 576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes through Make, Write and Read before anything is checked, so the packing of
    // the fields and their byte order are tested along with the calculations.
    const H h = H::Make(c.version, c.layer, c.bitrateIndex, c.samplingIndex, c.padding, 0);
    uint8_t bytes[4];
    h.Write(bytes);
    const H r = H::Read(bytes);
    ASSERT_TRUE(r.IsValid());
    EXPECT_EQ(r.FrameBytes(), c.frameBytes);
    EXPECT_EQ(r.SampleRate(), c.rate);
    EXPECT_EQ(r.BitRateKbps(), c.kbps);
    EXPECT_EQ(r.SamplesPerFrame(), c.samples);
  }
}

TEST(AudioHeaders, MpegAudioRejectsReservedFields) {
  const uint32_t good = H::Make(H::kVersion1, H::kLayerFieldII, 10, 1, false, 0).Word();
  // The bad words below each differ from this one in a single field. It has to be valid itself, or
  // their rejection would prove nothing about that field.
  ASSERT_TRUE(H::IsValid(good));
  const struct {
    const char* name;
    uint32_t word;
  } bad[] = {
      {"sync bit missing", good & ~0x00200000u},
      {"reserved version", (good & ~H::kVersionMask) | (H::kVersionReserved << H::kVersionShift)},
      {"reserved layer", good & ~H::kLayerMask},
      {"reserved sampling", good | H::kSamplingMask},
      {"reserved emphasis", good | H::kEmphasisReserved},
      {"free format", good & ~H::kBitrateMask},
      {"bad bit rate", good | H::kBitrateMask},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(H::IsValid(b.word)) << b.name;
    // An invalid word has length 0, so code that steps through a stream by FrameBytes must test
    // for it or it would stay at the same place.
    EXPECT_EQ(H(b.word).FrameBytes(), 0) << b.name;
  }
}

// The sampling bits come back already shifted to their place in the header word: index 2 for 32
// kHz becomes 0x800. 22050 gives the same 0 as 44100, so the result cannot tell an unsupported
// rate from 44.1 kHz.
TEST(AudioHeaders, MpegAudioPatternHelpers) {
  EXPECT_EQ(H::Mpeg1SamplingBits(32000), 0x800u);
  EXPECT_EQ(H::Mpeg1SamplingBits(44100), 0x000u);
  EXPECT_EQ(H::Mpeg1SamplingBits(48000), 0x400u);
  EXPECT_EQ(H::Mpeg1SamplingBits(22050), 0x000u);
  // Byte rates of the Layer III table map to their index; anything else to 0.
  EXPECT_EQ(H::Layer3IndexForByteRate(4000), 1u);
  // 16000 bytes/s is 128 kbit/s, index 9. The match is exact: 16001 finds nothing and gives 0,
  // which is also the index of free format.
  EXPECT_EQ(H::Layer3IndexForByteRate(16000), 9u);
  EXPECT_EQ(H::Layer3IndexForByteRate(40000), 14u);
  EXPECT_EQ(H::Layer3IndexForByteRate(16001), 0u);
  EXPECT_EQ(H::Layer3IndexForByteRate(0), 0u);
  // The same 4000 bytes/s had index 1 in the MPEG-1 Layer III table above; here the version and
  // layer choose another table, where 32 kbit/s stands at index 4.
  EXPECT_EQ(H::BitrateIndexForByteRate(H::kVersion2, H::kLayerFieldIII, 4000), 4u) << "32 kbit/s";
  EXPECT_EQ(H::BitrateIndexForByteRate(H::kVersion1, H::kLayerFieldII, 24000), 10u) << "192 kbit/s";
  // VersionOfRate returns both the version and the sampling index, because an index alone is
  // ambiguous: 0 means 44100 in MPEG-1 and 22050 in MPEG-2.
  uint32_t version = 0, sampling = 0;
  ASSERT_TRUE(H::VersionOfRate(22050, version, sampling));
  EXPECT_EQ(version, H::kVersion2);
  EXPECT_EQ(sampling, 0u);
  ASSERT_TRUE(H::VersionOfRate(8000, version, sampling));
  EXPECT_EQ(version, H::kVersion25);
  EXPECT_EQ(sampling, 2u);
  EXPECT_FALSE(H::VersionOfRate(96000, version, sampling));
}

// A frame holds 1536 samples, so at 48 kHz and 192 kbit/s it lasts 32 ms and takes 768 bytes. At
// 44.1 kHz the length is not a whole number of 16-bit words; the low bit of frmsizecod adds one
// word, 834 to 836 bytes. With bsid 10 the sampling rate and the bit rate are both divided by
// four, which leaves the length at 768.
TEST(AudioHeaders, Ac3FrameLengthsRatesAndCheck) {
  const struct {
    const char* name;
    TAc3Header h;
    int frameBytes, rate, kbps;
  } cases[] = {
      {"48k 448k", {0, 30, 8, 0, 7, 1}, 1792, 48000, 448},
      {"48k 192k", {0, 20, 8, 0, 2, 0}, 768, 48000, 192},
      {"44.1k 192k even", {1, 20, 8, 0, 2, 0}, 834, 44100, 192},
      {"44.1k 192k odd", {1, 21, 8, 0, 2, 0}, 836, 44100, 192},
      {"32k 192k", {2, 20, 8, 0, 2, 0}, 1152, 32000, 192},
      {"bsid 10 halves twice", {0, 20, 10, 0, 2, 0}, 768, 12000, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t bytes[CAc3Info::kHeaderBytes];
    CAc3Info::Write(bytes, c.h);
    TAc3Header r;
    ASSERT_TRUE(CAc3Info::Read(bytes, sizeof bytes, r));
    EXPECT_EQ(r.acmod, c.h.acmod);
    EXPECT_EQ(r.lfeon, c.h.lfeon);
    EXPECT_EQ(CAc3Info::FrameBytes(r), c.frameBytes);
    EXPECT_EQ(CAc3Info::SampleRate(r), c.rate);
    EXPECT_EQ(CAc3Info::BitRateKbps(r), c.kbps);
  }
  // Each row spoils one field of a header that is otherwise valid: fscod 3 is reserved, the frame
  // size table ends at code 37, and bsid 12 is refused while 10 is accepted above.
  const struct {
    const char* name;
    TAc3Header h;
  } bad[] = {{"fscod 3", {3, 20, 8, 0, 2, 0}},
             {"frmsizecod 38", {0, 38, 8, 0, 2, 0}},
             {"bsid 12", {0, 20, 12, 0, 2, 0}}};
  for (const auto& b : bad) {
    uint8_t bytes[CAc3Info::kHeaderBytes];
    CAc3Info::Write(bytes, b.h);
    EXPECT_FALSE(CAc3Info::IsValid(bytes, sizeof bytes)) << b.name;
  }
  // The bytes are those of a good header, so the length passed in is the sole reason for the
  // refusal.
  uint8_t bytes[CAc3Info::kHeaderBytes];
  CAc3Info::Write(bytes, cases[0].h);
  EXPECT_FALSE(CAc3Info::IsValid(bytes, CAc3Info::kCheckBytes - 1)) << "too short";
}

// Runs each acmod with and without the LFE channel. For acmod 7 that gives 5 channels with mask
// 0x37, or 6 with 0x3F. Modes 0 and 2 both yield two channels and the same mask.
TEST(AudioHeaders, Ac3ChannelsByMode) {
  // acmod: channels without/with LFE and the speaker mask with LFE.
  const struct {
    uint32_t acmod;
    int channels;
    uint32_t maskWithLfe;
  } cases[] = {{0, 2, 0xB}, {1, 1, 0xC}, {2, 2, 0xB}, {3, 3, 0xF},
               {4, 3, 0x10B}, {5, 4, 0x10F}, {6, 4, 0x3B}, {7, 5, 0x3F}};
  for (const auto& c : cases) {
    for (uint32_t lfe : {0u, 1u}) {
      TAc3Header h{0, 20, 8, 0, c.acmod, lfe};
      uint8_t bytes[CAc3Info::kHeaderBytes];
      CAc3Info::Write(bytes, h);
      TAc3Header r;
      ASSERT_TRUE(CAc3Info::Read(bytes, sizeof bytes, r));
      // lfeon sits after the optional mix level fields; it must survive their skipping.
      EXPECT_EQ(r.lfeon, lfe) << "acmod " << c.acmod;
      EXPECT_EQ(CAc3Info::Channels(r), c.channels + int(lfe)) << "acmod " << c.acmod;
      // Bit 0x8 is the LFE speaker, so clearing it in the table's mask gives the layout without
      // LFE.
      EXPECT_EQ(CAc3Info::ChannelMask(r), lfe ? c.maskWithLfe : (c.maskWithLfe & ~0x8u));
    }
  }
}

// Decode collects bytes across calls and returns true once a whole frame is in. The two frames
// differ in bit rate, so the minimum and maximum must come from different frames.
TEST(AudioHeaders, Ac3InfoAccumulatesUntilAWholeFrame) {
  const TAc3Header h{0, 30, 8, 0, 7, 1};  // 1792 bytes
  std::vector<uint8_t> frames(2 * 1792 + 10, 0);
  CAc3Info::Write(frames.data(), h);
  TAc3Header h2 = h;
  h2.frmsizecod = 20;  // 768 bytes, 192 kbit/s
  CAc3Info::Write(frames.data() + 1792, h2);

  CAc3Info info;
  EXPECT_FALSE(info.Decode(frames.data(), 3)) << "shorter than the check bytes";
  // These bytes continue where the first three ended, so the object now holds 1003 of the 1792
  // bytes. The result is still false, yet the length can already be asked for.
  EXPECT_FALSE(info.Decode(frames.data() + 3, 1000));
  EXPECT_EQ(info.FrameLength(), 1792) << "length known from the first bytes";
  // 1003 + 789 = 1792, exactly the end of the first frame. The next call can therefore begin with
  // the second frame's sync word.
  EXPECT_TRUE(info.Decode(frames.data() + 1003, 789)) << "the frame is whole";
  EXPECT_TRUE(info.Decode(frames.data() + 1792, 768));
  EXPECT_EQ(info.FrameLength(), 768);
  EXPECT_EQ(info.FirstSampleRate(), 48000);
  // Both limits are in kbit/s and cover the frames decoded so far: 192 from the second and 448
  // from the first.
  EXPECT_EQ(info.MinBitRate(), 192);
  EXPECT_EQ(info.MaxBitRate(), 448);

  // The second byte is 0x78 where the sync word needs 0x77. Had these eight bytes stayed in the
  // buffer, the good frame that follows would no longer start at its beginning.
  const uint8_t junk[8] = {0x0B, 0x78, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(info.Decode(junk, sizeof junk)) << "not a header: dropped";
  EXPECT_TRUE(info.Decode(frames.data(), 1792)) << "nothing of the junk was kept";
}

// The stored fields are offset or coded: fsize 2012 means 2013 bytes, and nblks 15 means 16 blocks
// of 32 samples, 512 in all. Arrangement 9 has five channels and lff adds the sixth.
TEST(AudioHeaders, DtsFrameIsFsizePlusOne) {
  TDtsHeader h;
  h.fsize = 2012;
  h.nblks = 15;
  h.amode = 9;
  h.lff = 1;
  h.sfreq = 13;
  h.rate = 24;
  uint8_t bytes[CDtsHeader::kHeaderBytes];
  CDtsHeader::Write(bytes, h);
  TDtsHeader r;
  ASSERT_TRUE(CDtsHeader::Read(bytes, sizeof bytes, r));
  EXPECT_EQ(CDtsHeader::FrameBytes(r), 2013);
  EXPECT_EQ(CDtsHeader::SamplesPerFrame(r), 512);
  EXPECT_EQ(CDtsHeader::SampleRate(r), 48000);
  EXPECT_EQ(CDtsHeader::BitRate(r), 1536000);
  EXPECT_EQ(CDtsHeader::Channels(r), 6);
  EXPECT_EQ(CDtsHeader::ChannelMask(r), 0x3Fu);

  // The fields the multiplexer's unit search skips and reads agree with the layout.
  EXPECT_EQ(32 + CDtsHeader::kBitsBeforeFsize + CDtsHeader::kFsizeBits + CDtsHeader::kBitsAfterFsize,
            64);

  h.fsize = CDtsHeader::kMinFsize - 1;
  CDtsHeader::Write(bytes, h);
  EXPECT_FALSE(CDtsHeader::Read(bytes, sizeof bytes, r)) << "frame shorter than 96 bytes";
  // The valid size is put back first, so that the sampling frequency code is the one field left to
  // cause the rejection.
  h.fsize = 2012;
  h.sfreq = 4;
  CDtsHeader::Write(bytes, h);
  EXPECT_FALSE(CDtsHeader::Read(bytes, sizeof bytes, r)) << "reserved sampling frequency";
}

TEST(AudioHeaders, AdtsFields) {
  TAdtsHeader h;
  h.samplingIndex = 4;
  h.channelConfig = 6;
  h.frameLength = 371;
  h.profile = 1;
  uint8_t bytes[CAdtsHeader::kBytes];
  CAdtsHeader::Write(bytes, h);
  EXPECT_EQ(bytes[0], 0xFF);
  // The mask leaves out bit 3, the MPEG version, and bit 0, the protection flag, since both may
  // vary in a valid header. What remains is the low four sync bits and the two layer bits.
  EXPECT_EQ(bytes[1] & 0xF6, 0xF0) << "sync and layer 0";
  TAdtsHeader r;
  ASSERT_TRUE(CAdtsHeader::Read(bytes, sizeof bytes, r));
  EXPECT_EQ(r.frameLength, 371u);
  EXPECT_EQ(CAdtsHeader::SampleRate(r.samplingIndex), 44100);
  EXPECT_EQ(CAdtsHeader::Channels(r.channelConfig), 6);
  EXPECT_EQ(CAdtsHeader::ChannelMask(r.channelConfig), 0x3Fu);
  // Configuration 7 is the exception where the number is not the channel count: it stands for 8
  // channels.
  EXPECT_EQ(CAdtsHeader::Channels(7), 8);
  h.samplingIndex = 13;
  CAdtsHeader::Write(bytes, h);
  EXPECT_FALSE(CAdtsHeader::Read(bytes, sizeof bytes, r)) << "reserved sampling index";
  // Index 3 is valid again, so the next failure is down to the length: 6 bytes cannot hold even
  // the 7-byte header.
  h.samplingIndex = 3;
  h.frameLength = 6;
  CAdtsHeader::Write(bytes, h);
  EXPECT_FALSE(CAdtsHeader::Read(bytes, sizeof bytes, r)) << "frame shorter than its header";
}

// The format byte packs the quantisation code in its top two bits, the rate code in bits 4 and 5,
// and channels minus one in the low three. For 24 bit, 96 kHz and 6 channels that is 0x80 + 0x10 +
// 0x05 = 0x95.
TEST(AudioHeaders, LpcmHeaderBytes) {
  const struct {
    const char* name;
    int bits, rate, channels;
    uint8_t formatByte;
  } cases[] = {
      {"16 bit 48k stereo", 16, 48000, 2, 0x01},
      {"20 bit 48k mono", 20, 48000, 1, 0x40},
      {"24 bit 96k 6 ch", 24, 96000, 6, 0x95},
      {"16 bit 48k 8 ch", 16, 48000, 8, 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLpcmHeader h;
    h.common = {0xA1, 3, CPrivateAudioHeader::PointerFor(CLpcmHeader::kBytes)};
    h.frameNumber = 19;
    h.bitsPerSample = c.bits;
    h.sampleRate = c.rate;
    h.channels = c.channels;
    uint8_t bytes[CLpcmHeader::kBytes];
    ASSERT_TRUE(CLpcmHeader::Write(bytes, h));
    // In order: sub-stream id, frame count, the pointer 4 with its high byte first, the frame
    // number, the format byte, and a last 0x80 that the test does not set itself.
    const std::vector<uint8_t> expect = {0xA1, 3, 0, 4, 19, c.formatByte, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof bytes), expect);
    TLpcmHeader r;
    ASSERT_TRUE(CLpcmHeader::Read(bytes, sizeof bytes, r));
    EXPECT_EQ(r.bitsPerSample, c.bits);
    EXPECT_EQ(r.sampleRate, c.rate);
    EXPECT_EQ(r.channels, c.channels);
  }
  uint8_t bytes[CLpcmHeader::kBytes] = {};
  TLpcmHeader h;
  // The sample sizes that can be coded are 16, 20 and 24 bits. Write reports any of these others
  // by returning false, so callers have to check its result.
  for (int bits : {8, 12, 18, 32}) {
    h.bitsPerSample = bits;
    EXPECT_FALSE(CLpcmHeader::Write(bytes, h)) << bits << " bits have no quantisation code";
  }
  int b, r, ch;
  // 0xC1 has quantisation code 3 in the top two bits. The 0x31 below has code 0 there and 3 in the
  // rate bits, which the reader accepts.
  EXPECT_FALSE(CLpcmHeader::ReadFormatByte(0xC1, b, r, ch)) << "reserved quantisation";
  ASSERT_TRUE(CLpcmHeader::ReadFormatByte(0x31, b, r, ch)) << "code 3 read as 96 kHz";
  EXPECT_EQ(r, 96000);
}

TEST(AudioHeaders, SubStreamPointerCountsFromAfterThePointerField) {
  // A unit right after the 4-byte AC-3/DTS header is at pointer 1; right after the 7-byte
  // LPCM header at pointer 4.
  EXPECT_EQ(CPrivateAudioHeader::PointerFor(CPrivateAudioHeader::kBytes), 1);
  EXPECT_EQ(CPrivateAudioHeader::PointerFor(CLpcmHeader::kBytes), 4);
  uint8_t bytes[CPrivateAudioHeader::kBytes];
  // The whole header is written first, with zeros for the count and pointer. The two calls after
  // it patch their own fields in place: byte 1 for the count, bytes 2 and 3 for the pointer, high
  // byte first. In the reverse order Write would overwrite them.
  CPrivateAudioHeader::Write(bytes, {0x80, 0, 0});
  CPrivateAudioHeader::WriteFrameCount(bytes, 2);
  CPrivateAudioHeader::WriteFirstAccessUnit(bytes, 0x0123);
  const std::vector<uint8_t> expect = {0x80, 2, 0x01, 0x23};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), expect);
}

// The readers agree with what a real encoder writes.
TEST(AudioHeaders, ReadersAgreeWithPeerEncodedFirstFrames) {
  using test::AudioFixture;
  {
    const auto b = test::AudioFixtureBytes(AudioFixture::kMp2_48k_192k);
    ASSERT_GE(b.size(), 4u);
    const H h = H::Read(b.data());
    EXPECT_EQ(h.FrameBytes(), 576);
    // A valid header at byte 576 shows that the computed length leads to the real start of the
    // next frame.
    EXPECT_TRUE(H::Read(b.data() + 576).IsValid());
  }
  {
    const auto b = test::AudioFixtureBytes(AudioFixture::kAc3_48k_448k);
    TAc3Header h;
    ASSERT_TRUE(CAc3Info::Read(b.data(), b.size(), h));
    EXPECT_EQ(CAc3Info::FrameBytes(h), 1792);
    EXPECT_EQ(h.acmod, 7u);
    EXPECT_EQ(h.lfeon, 1u);
    // The reader gets the remaining size along with the moved pointer, so it is told correctly how
    // far it may read.
    EXPECT_TRUE(CAc3Info::IsValid(b.data() + 1792, b.size() - 1792));
  }
  {
    const auto b = test::AudioFixtureBytes(AudioFixture::kDts_48k);
    TDtsHeader h;
    ASSERT_TRUE(CDtsHeader::Read(b.data(), b.size(), h));
    EXPECT_EQ(CDtsHeader::SampleRate(h), 48000);
    EXPECT_EQ(CDtsHeader::SamplesPerFrame(h), 512);
    EXPECT_EQ(CDtsHeader::Channels(h), 2);
    // The next frame is found from the decoded length, not from a constant, so a wrong fsize would
    // make the second read miss the sync word. The fixture must hold more than one frame.
    const size_t next = size_t(CDtsHeader::FrameBytes(h));
    TDtsHeader n;
    EXPECT_TRUE(CDtsHeader::Read(b.data() + next, b.size() - next, n));
  }
  {
    const auto b = test::AudioFixtureBytes(AudioFixture::kAdts_48k);
    TAdtsHeader h;
    ASSERT_TRUE(CAdtsHeader::Read(b.data(), b.size(), h));
    EXPECT_EQ(CAdtsHeader::SampleRate(h.samplingIndex), 48000);
    EXPECT_EQ(h.channelConfig, 2u);
    TAdtsHeader n;
    // As with DTS, the length field of the first header has to lead to a second readable one.
    EXPECT_TRUE(CAdtsHeader::Read(b.data() + h.frameLength, b.size() - h.frameLength, n));
  }
}

}  // namespace
}  // namespace qelps
