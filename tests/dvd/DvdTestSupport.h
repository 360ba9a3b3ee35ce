#pragma once
// Helpers of the DVD multiplexer tests: small synthetic video, a host that feeds the
// multiplexer picture by picture (with audio frames in time order), and the navigation packs of
// the output read field by field with the shared layout tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/MiniVideoStream.h"
#include "navdata/NavLayout.h"
#include "platform/RefPtr.h"
#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/DvdMuxHost.h"

namespace qelps::test {

using Bytes = std::vector<uint8_t>;
inline constexpr size_t kSector = 2048;

// gops groups of gopLength pictures (I P P ...), the first with a sequence header.
inline std::vector<Bytes> Gops(int gops, int gopLength, int frameRateCode = 3, size_t sliceBytes = 600) {
  std::vector<Bytes> out;
  for (int g = 0; g < gops; ++g) {
    for (int i = 0; i < gopLength; ++i) {
      TMiniPicture p;
      p.type = i == 0 ? 1 : 2;
      p.temporalReference = i;
      p.sequenceHeader = g == 0 && i == 0;
      p.gop = i == 0;
      p.sliceBytes = sliceBytes;
      out.push_back(MiniPicture(p, 12000, frameRateCode));
    }
  }
  return out;
}

inline ComPtr<ISampleData> DataSample(const Bytes& bytes, std::optional<double> ms = {}) {
  ComPtr<ISampleData> s;
  if (Failed(QelCreateInstance(CLSID_SampleData, s.Out())) || !s) return s;
  s->Allocate(int32_t(bytes.size()));
  uint8_t* p = nullptr;
  s->get_Buffer(&p);
  if (p && !bytes.empty()) std::copy(bytes.begin(), bytes.end(), p);
  if (ms) s->put_Time(*ms);
  return s;
}

// One navigation pack of an output.
struct TNav {
  size_t sector = 0;
  std::span<const uint8_t> pci, dsi;
  uint32_t P(const nav::TNavField& f, int32_t i = 0, int32_t j = 0) const { return nav::ReadField(pci, f, i, j); }
  uint32_t D(const nav::TNavField& f, int32_t i = 0) const { return nav::ReadField(dsi, f, i); }
};

inline bool IsNavSector(const uint8_t* s) {
  return s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA && s[nav::kNavPackPciOffset + 3] == 0xBF &&
         s[nav::kNavPackPciOffset + 6] == nav::kPciSubStreamId && s[nav::kNavPackDsiOffset + 3] == 0xBF &&
         s[nav::kNavPackDsiOffset + 6] == nav::kDsiSubStreamId;
}

inline std::vector<TNav> NavPacks(const Bytes& vob) {
  std::vector<TNav> out;
  for (size_t s = 0; (s + 1) * kSector <= vob.size(); ++s) {
    const uint8_t* p = &vob[s * kSector];
    if (!IsNavSector(p)) continue;
    out.push_back({s, {p + nav::kNavPackPciOffset, size_t(nav::kPciPacketSize)},
                   {p + nav::kNavPackDsiOffset, size_t(nav::kDsiPacketSize)}});
  }
  return out;
}

// The PES stream_id (and private stream 1 sub-stream) of each sector's first packet.
inline std::vector<int> SectorStreams(const Bytes& vob) {
  std::vector<int> out;
  for (size_t s = 0; (s + 1) * kSector <= vob.size(); ++s) {
    const uint8_t* p = &vob[s * kSector];
    size_t at = 14 + (p[13] & 7);
    if (p[at + 3] == 0xBB) at += 6 + (size_t(p[at + 4]) << 8 | p[at + 5]);
    int id = p[at + 3];
    if (id == 0xBD) id = id << 8 | p[at + 9 + p[at + 8]];
    out.push_back(id);
  }
  return out;
}

// The video elementary stream bytes of a program stream (all packets of stream_id 0xE0).
inline Bytes VideoBytes(const Bytes& vob) {
  Bytes es;
  for (size_t s = 0; (s + 1) * kSector <= vob.size(); ++s) {
    const uint8_t* p = &vob[s * kSector];
    size_t at = 14 + (p[13] & 7);
    while (at + 9 <= kSector && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1) {
      const size_t len = size_t(p[at + 4]) << 8 | p[at + 5];
      if (p[at + 3] == 0xE0) es.insert(es.end(), p + at + 9 + p[at + 8], p + std::min(kSector, at + 6 + len));
      at += 6 + len;
    }
  }
  return es;
}

// A host feeding the DVD multiplexer: video pictures at frameMs apart (display order equals
// coding order in the synthetic streams), audio frames interleaved by time.
struct TDvdHost {
  ComPtr<IQELDVDMuxer> mux;
  RefPtr<CCellSink> sink;
  Bytes out;
  double frameMs = 40.0;
  double videoStartMs = 0;
  size_t videoSent = 0;
  TMuxAudioInput audio;
  size_t audioSent = 0;
  bool withAudio = false;
  // The audio frames are sent again and again (with times going on) for as long as video comes.
  bool loopAudio = false;

  explicit TDvdHost(bool audioStream = false, double frame = 40.0) : frameMs(frame) {
    EXPECT_EQ(QelCreateInstance(CLSID_QELDVDMuxer, mux.Out()), S_OK);
    sink = MakeCellSink();
    EXPECT_NE(AdviseSink(mux.Get(), static_cast<_IQELDVDMuxerEvents*>(sink.Get())), 0u);
    if (audioStream) AddAudio();
    EXPECT_EQ(mux->AddStream(0xE000, 0), S_OK);
  }
  void AddAudio(uint16_t id = 0xC000) {
    withAudio = true;
    EXPECT_TRUE(PrepareAudioInput(id, AudioFixtureBytes(AudioFixture::kMp2_48k_192k), 0, audio));
    EXPECT_EQ(mux->AddStream(id, 0), S_OK);
  }
  void SendAudioUpTo(double ms) {
    if (!withAudio) return;
    uint8_t head[TAudioFormatBlock::kSize];
    audio.block.Write(head);
    const size_t n = audio.sampleStarts.size();
    if (n < 2) return;
    const double period = audio.sampleTimesMs[1] - audio.sampleTimesMs[0];
    const double round = audio.sampleTimesMs[n - 1] + period;
    for (;;) {
      if (audioSent >= n && !loopAudio) break;
      const size_t i = audioSent % n;
      const double t = audio.sampleTimesMs[i] + double(audioSent / n) * round;
      if (t > ms) break;
      const size_t from = audio.sampleStarts[i];
      const size_t to = i + 1 < n ? audio.sampleStarts[i + 1] : audio.es.size();
      Bytes b(head, head + sizeof head);
      b.insert(b.end(), audio.es.begin() + std::ptrdiff_t(from), audio.es.begin() + std::ptrdiff_t(to));
      EXPECT_EQ(mux->SendData(audio.streamId, DataSample(b, t).Get()), S_OK);
      ++audioSent;
    }
  }
  // One picture at the next frame time (or the given sample); ReceiveData(0) after it.
  void Picture(const Bytes& picture, std::optional<double> ms = std::nullopt, IUnknown* sample = nullptr) {
    const double t = ms.value_or(videoStartMs + double(videoSent) * frameMs);
    SendAudioUpTo(t + 200);
    ComPtr<ISampleData> s = DataSample(picture, t);
    EXPECT_EQ(mux->SendData(0xE000, sample ? sample : s.Get()), S_OK);
    ++videoSent;
    Receive(0);
  }
  void Pictures(const std::vector<Bytes>& pictures) {
    for (const Bytes& p : pictures) Picture(p);
  }
  void Receive(int32_t mode) { EXPECT_EQ(ReceiveInto(mux.Get(), mode, out), S_OK); }
  void End() {
    loopAudio = false;
    SendAudioUpTo(1e12);
    Receive(kMuxModeEndOfInput);
  }
};

}  // namespace qelps::test
