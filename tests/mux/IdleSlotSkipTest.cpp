// The scheduler passes over idle pack slots in one step. The slot-by-slot loop is the
// reference: on a table of generated streams, with every preset and with audio, both give
// the same bytes.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dvd/CDVDMuxer.h"
#include "interop/MuxHost.h"
#include "mux/CMuxer.h"
#include "support/MiniVideoStream.h"

namespace qelps {
namespace {

using test::MiniPicture;
using test::TMiniPicture;

// WAVEFORMATEX-layout blocks: MPEG-1 Layer II 48 kHz stereo 192 kbit/s, and 16-bit stereo
// LPCM at 48 kHz.
const std::vector<uint8_t> kMp2Block = {0x50, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0,
                                        0x5D, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kLpcmBlock = {0x4D, 0x67, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00,
                                         0xEE, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00};
constexpr size_t kMp2FrameBytes = 576;  // 1152 samples at 192 kbit/s, 48 kHz

std::vector<uint8_t> Mp2Frames(int frames) {
  std::vector<uint8_t> out;
  for (int i = 0; i < frames; ++i) {
    const uint8_t header[4] = {0xFF, 0xFD, 0xA4, 0x04};  // Layer II, no CRC, 192 kbit/s, 48 kHz
    out.insert(out.end(), header, header + 4);
    out.insert(out.end(), kMp2FrameBytes - 4, static_cast<uint8_t>(0x55 + i));
  }
  return out;
}

struct TSkipCase {
  const char* name;
  int gops;
  int gopLength;
  int bFrames;           // B pictures between reference pictures
  size_t iBytes, pBytes, bBytes;
  uint32_t bitRateValue; // units of 400 bit/s
  int audio;             // 0 none, 1 MPEG audio, 2 LPCM
  uint32_t vbv = 112;    // vbv_buffer_size_value, 2 KiB units: 20 keeps the presets' small buffers
};

// Pictures in decoding order with a display-order temporal_reference.
std::vector<std::vector<uint8_t>> Video(const TSkipCase& c) {
  std::vector<std::vector<uint8_t>> out;
  for (int g = 0; g < c.gops; ++g) {
    int decoded = 0;
    for (int ref = 0; decoded < c.gopLength; ref += c.bFrames + 1) {
      TMiniPicture p;
      p.type = ref == 0 ? 1 : 2;
      p.temporalReference = ref;
      p.sequenceHeader = g == 0 && ref == 0;
      p.gop = ref == 0;
      p.sliceBytes = ref == 0 ? c.iBytes : c.pBytes;
      out.push_back(MiniPicture(p, c.bitRateValue, 3, c.vbv));
      ++decoded;
      for (int b = 1; b <= c.bFrames && ref > 0 && decoded < c.gopLength; ++b, ++decoded) {
        TMiniPicture q;
        q.type = 3;
        q.temporalReference = ref - c.bFrames - 1 + b;
        q.sliceBytes = c.bBytes;
        out.push_back(MiniPicture(q, c.bitRateValue, 3, c.vbv));
      }
    }
  }
  return out;
}

// preset -1: the DVD multiplexer with its navigation packs. `viaSamples`: the plain
// multiplexer's output is taken as ReceiveData hands it out, not serialised by WritePacks.
std::vector<uint8_t> Mux(const TSkipCase& c, int preset, bool skip, bool viaSamples = false) {
  CMuxer m;
  std::unique_ptr<CDVDMuxer> dvd;
  if (preset < 0) {
    dvd = std::make_unique<CDVDMuxer>(m);
    dvd->CellAdd(1, 1);
  } else {
    EXPECT_TRUE(m.Reset(preset));
  }
  m.skipIdleSlots = skip;
  EXPECT_TRUE(m.AddStream(0xE000, 0));
  const uint16_t audioId = c.audio == 1 ? 0xC000 : 0xBDA0;
  if (c.audio) {
    EXPECT_TRUE(m.AddStream(audioId, 0));
  }
  const auto pictures = Video(c);
  // 40 ms of audio per picture: 1.67 MPEG audio frames, or 7680 LPCM bytes.
  const std::vector<uint8_t> audio = c.audio == 1 ? Mp2Frames(int(pictures.size() * 5 / 3) + 2)
                                                  : std::vector<uint8_t>(pictures.size() * 7680, 0x11);
  const size_t perPicture = audio.size() / (pictures.size() + 1);
  std::vector<uint8_t> out;
  auto receive = [&](int mode) {
    if (dvd) {
      std::vector<TFinishedCell> finished;
      ComPtr<ISampleData> sample;
      EXPECT_TRUE(Succeeded(dvd->ReceiveData(mode, sample.Out(), finished)));
      uint8_t* p = nullptr;
      int32_t n = 0;
      if (sample && Succeeded(sample->get_Buffer(&p)) && Succeeded(sample->get_DataSize(&n)) && p) out.insert(out.end(), p, p + n);
      return;
    }
    if (viaSamples) {
      ComPtr<ISampleData> sample;
      EXPECT_EQ(m.ReceiveData(mode, sample.Out()), S_OK);
      uint8_t* p = nullptr;
      int32_t n = 0;
      if (sample && Succeeded(sample->get_Buffer(&p)) && Succeeded(sample->get_DataSize(&n)) && p) out.insert(out.end(), p, p + n);
      return;
    }
    m.Multiplex(mode);
    m.WritePacks();
    out.insert(out.end(), m.output.begin(), m.output.end());
    m.output.clear();
  };
  auto send = [&](uint16_t id, const std::vector<uint8_t>& bytes, bool timed) {
    if (dvd) {
      dvd->SendData(id, test::MakeSample(bytes, timed ? std::optional<double>(0.0) : std::nullopt).Get());
    } else {
      m.SendBytes(id, bytes.data(), int32_t(bytes.size()), timed, 0.0);
    }
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    send(0xE000, pictures[i], i == 0);
    if (c.audio) {
      std::vector<uint8_t> s = c.audio == 1 ? kMp2Block : kLpcmBlock;
      s.insert(s.end(), audio.begin() + std::ptrdiff_t(i * perPicture), audio.begin() + std::ptrdiff_t((i + 1) * perPicture));
      send(audioId, s, i == 0);
    }
    receive(0);
  }
  receive(kModeEndOfInput);
  return out;
}

TEST(IdleSlotSkip, SameBytesAsSlotBySlot) {
  const TSkipCase cases[] = {
      // DVD-like MPEG-2 rates: large I pictures wait for buffer room between due times.
      {"DvdRateLargeI", 3, 12, 2, 90000, 20000, 8000, 15000, 1},
      {"DvdRateLpcm", 3, 12, 2, 60000, 15000, 6000, 15000, 2},
      {"LowRateSmallPictures", 3, 12, 0, 6000, 1500, 0, 2875, 1},
      {"HugeIPictures", 2, 15, 2, 150000, 4000, 2000, 20000, 0},
      {"NominalBelowMeasured", 3, 9, 2, 40000, 30000, 20000, 800, 1},
      // Pictures near the 40 KiB buffer: packets wait for room between due times.
      {"SmallBufferDvdRate", 3, 12, 2, 38000, 24000, 9000, 15000, 1, 20},
      {"SmallBufferLpcm", 3, 12, 2, 30000, 18000, 8000, 15000, 2, 20},
      {"SmallBufferNoAudio", 3, 12, 2, 39000, 25000, 12000, 15000, 0, 20},
  };
  for (const TSkipCase& c : cases) {
    for (int preset = -1; preset <= 5; ++preset) {
      SCOPED_TRACE(std::string(c.name) + ", preset " + std::to_string(preset));
      const std::vector<uint8_t> reference = Mux(c, preset, false);
      const std::vector<uint8_t> skipped = Mux(c, preset, true);
      ASSERT_GT(reference.size(), 20000u);
      EXPECT_TRUE(skipped == reference) << skipped.size() << " bytes against " << reference.size();
    }
  }
}

// ReceiveData writes the packs straight into the sample it hands out; serialising them with
// WritePacks is the reference.
TEST(MuxOutputSamples, SameBytesAsThePendingOutput) {
  const TSkipCase cases[] = {
      {"DvdRateLargeI", 3, 12, 2, 90000, 20000, 8000, 15000, 1},
      {"DvdRateLpcm", 3, 12, 2, 60000, 15000, 6000, 15000, 2},
      {"HugeIPictures", 2, 15, 2, 150000, 4000, 2000, 20000, 0},
  };
  for (const TSkipCase& c : cases) {
    for (int preset = 0; preset <= 5; ++preset) {
      SCOPED_TRACE(std::string(c.name) + ", preset " + std::to_string(preset));
      const std::vector<uint8_t> reference = Mux(c, preset, true);
      const std::vector<uint8_t> sampled = Mux(c, preset, true, true);
      ASSERT_GT(reference.size(), 20000u);
      EXPECT_TRUE(sampled == reference) << sampled.size() << " bytes against " << reference.size();
    }
  }
}

}  // namespace
}  // namespace qelps
