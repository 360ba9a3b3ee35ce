// The buffer figures each stream signals: MPEG audio in 128-byte units within the system
// header's bounds, video buffers as large as the stream was coded for (except where the
// preset's format fixes them), and only the two scales the P-STD field can hold. The
// output is replayed through the independent buffer model of tests/support.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mux/CMuxer.h"
#include "support/MiniVideoStream.h"
#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "support/PstdModel.h"

namespace qelps {
namespace {

using test::CheckPstd;
using test::TPstdReport;

std::vector<uint8_t> MuxSamples(CMuxer& m, const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& samples) {
  std::vector<uint8_t> out;
  bool first = true;
  for (const auto& [id, bytes] : samples) {
    m.SendBytes(id, bytes.data(), int32_t(bytes.size()), first, 0.0);
    first = false;
    m.Multiplex(0);
  }
  m.Multiplex(kModeEndOfInput);
  m.WritePacks();
  out.swap(m.output);
  return out;
}

// MPEG-1 Layer III, 44.1 kHz stereo, 128 kbit/s: 417-byte frames behind their format block.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Layer3Samples(int frames) {
  const std::vector<uint8_t> block = {0x55, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x80,
                                      0x3E, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00};
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  for (int f = 0; f < frames; ++f) {
    std::vector<uint8_t> s = block;
    const uint8_t header[4] = {0xFF, 0xFB, 0x90, 0x04};
    s.insert(s.end(), header, header + 4);
    s.resize(s.size() + 417 - 4, static_cast<uint8_t>(f));
    out.push_back({0xC000, s});
  }
  return out;
}

TEST(StreamBufferFigures, Layer3SignalsWithinTheAudioBound) {
  for (int preset = 0; preset <= 5; ++preset) {
    SCOPED_TRACE("preset " + std::to_string(preset));
    CMuxer m;
    ASSERT_TRUE(m.Reset(preset));
    ASSERT_TRUE(m.AddStream(0xC000, 0));
    const TPstdReport r = CheckPstd(MuxSamples(m, Layer3Samples(80)));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.streams.count(0xC000), 1u);
    EXPECT_EQ(m.streams[0]->pstdScale, 128);
    EXPECT_EQ(r.boundErrors, 0) << r.Summary();
    EXPECT_EQ(r.streams.at(0xC000).bufferBytes, preset >= 4 ? 59392 : 32768);
    EXPECT_EQ(r.Overflows(), 0) << r.Summary();
    EXPECT_EQ(r.LateUnits(), 0) << r.Summary();
  }
}

// A stream coded for a larger buffer than the preset's gets it, within the 13-bit field;
// the Video CD preset keeps the 46 KiB of its format.
TEST(StreamBufferFigures, VideoBufferFollowsTheStream) {
  struct TCase {
    int preset;
    uint32_t vbvValue;  // 2 KiB units
    int32_t bytes;      // declared
  };
  for (const TCase c : {TCase{0, 20, 46 * 1024}, TCase{0, 112, 224 * 1024}, TCase{1, 112, 46 * 1024},
                        TCase{2, 40, 112 * 1024}, TCase{2, 112, 224 * 1024}, TCase{3, 1023, 2046 * 1024},
                        TCase{5, 112, 232 * 1024}, TCase{5, 200, 400 * 1024}}) {
    SCOPED_TRACE("preset " + std::to_string(c.preset) + ", vbv " + std::to_string(c.vbvValue));
    CMuxer m;
    ASSERT_TRUE(m.Reset(c.preset));
    ASSERT_TRUE(m.AddStream(0xE000, 0));
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> samples;
    for (auto& s : test::MiniStream(3, 12, 1500, 12000, c.vbvValue)) samples.push_back({0xE000, s});
    const TPstdReport r = CheckPstd(MuxSamples(m, samples));
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.streams.count(0xE000), 1u);
    EXPECT_EQ(r.streams.at(0xE000).bufferBytes, c.bytes);
    EXPECT_EQ(m.streams[0]->buffer->capacity, c.bytes);  // the model is the declared buffer
    EXPECT_EQ(r.boundErrors, 0) << r.Summary();          // the system header covers it
  }
}

TEST(StreamBufferFigures, OnlyTheTwoScalesOfTheField) {
  ComPtr<IQELPSMuxer> m;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSMuxer, m.Out()), S_OK);
  ASSERT_EQ(m->AddStream(0xC000, 0), S_OK);
  int32_t v = 0;
  ASSERT_EQ(m->put_PSTDBufferScale(0xC000, 1024), S_OK);
  for (int32_t bad : {0, 1, 64, 127, 129, 256, 512, 2048, -128, 0x10080}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(m->put_PSTDBufferScale(0xC000, bad), E_INVALIDARG);
    m->get_PSTDBufferScale(0xC000, &v);
    EXPECT_EQ(v, 1024);
  }
  EXPECT_EQ(m->put_PSTDBufferScale(0xC000, 128), S_OK);
  m->get_PSTDBufferScale(0xC000, &v);
  EXPECT_EQ(v, 128);
}

}  // namespace
}  // namespace qelps

namespace qelps {
namespace {

// The buffer model finds what it is there to find: a signalled buffer smaller than what the
// stream fills, a rate that cannot carry the stream, an audio buffer in 1024-byte units.
TEST(StreamBufferFigures, TheModelSeesFaults) {
  struct TCase {
    const char* name;
    uint16_t streamId;
    void (*spoil)(CMuxer&);  // after the first sample
    int (*found)(const TPstdReport&);
  };
  const TCase cases[] = {
      {"SmallSignalledBuffer", 0xE000, [](CMuxer& m) { m.streams[0]->pstdSize = 8; },
       [](const TPstdReport& r) { return r.Overflows(); }},
      {"RateTooLow", 0xE000, [](CMuxer& m) { m.packWriter->MuxRate = 300; },
       [](const TPstdReport& r) { return r.LateUnits(); }},
      {"AudioIn1024ByteUnits", 0xC000, [](CMuxer& m) { m.streams[0]->pstdScale = 1024; },
       [](const TPstdReport& r) { return r.boundErrors; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    CMuxer m;
    ASSERT_TRUE(m.Reset(2));
    ASSERT_TRUE(m.AddStream(c.streamId, 0));
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> samples;
    if (c.streamId == 0xE000) {
      for (auto& v : test::MiniStream(3, 12, 6000)) samples.push_back({0xE000, v});
    } else {
      samples = Layer3Samples(80);
    }
    std::vector<uint8_t> out;
    for (size_t i = 0; i < samples.size(); ++i) {
      m.SendBytes(samples[i].first, samples[i].second.data(), int32_t(samples[i].second.size()), i == 0, 0.0);
      if (i == 0) c.spoil(m);
      m.Multiplex(0);
    }
    m.Multiplex(kModeEndOfInput);
    m.WritePacks();
    const TPstdReport r = CheckPstd(m.output);
    ASSERT_EQ(r.error, "");
    EXPECT_GT(c.found(r), 0) << r.Summary();
  }
}

}  // namespace
}  // namespace qelps
