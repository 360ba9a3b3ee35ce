/*
 * Cuts audio elementary streams into timed samples and feeds them, merged with the pictures of an
 * MPEG-2 video stream, through one multiplexer, gathering the bytes it gives back.
 * PrepareAudioInput runs first for each audio stream and fills the start offsets, times and format
 * block that MuxWithVideo reads. MuxWithVideo sorts pictures and audio samples into one queue,
 * sends them one by one and collects output after each. Offsets and times are parallel lists:
 * entry i of both describes the same sample.
 */
#include "support/AudioMuxHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "syntax/CAc3Info.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CMpegAudioHeader.h"
#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"
#include "support/M2vSplitter.h"

namespace qelps::test {
namespace {

constexpr double kVideoFrameMs = 40.0;  // 25 frames per second

// Joins an optional head and the data in one new sample. A negative timeMs leaves the time unset,
// and a null result means the sample object could not be created.
ComPtr<ISampleData> MakeSample(const uint8_t* head, size_t headBytes, const uint8_t* data, size_t n,
                               double timeMs) {
  ComPtr<ISampleData> s;
  if (Failed(QelCreateInstance(CLSID_SampleData, s.Out())) || !s) return s;
  s->Allocate(int32_t(headBytes + n));
  uint8_t* buffer = nullptr;
  s->get_Buffer(&buffer);
  if (headBytes) std::memcpy(buffer, head, headBytes);
  if (n) std::memcpy(buffer + headBytes, data, n);
  if (timeMs >= 0) s->put_Time(timeMs);
  return s;
}

struct TQueued {
  double orderMs;  // decode time, for interleaving
  int stream;      // -1 video, else index of the audio input
  size_t index;
};

}  // namespace

bool PrepareAudioInput(uint16_t streamId, const std::vector<uint8_t>& es, double startMs,
                       TMuxAudioInput& out, int lpcmSamplesPerChunk) {
  out = TMuxAudioInput();
  out.streamId = streamId;
  out.es = es;
  const uint8_t id = uint8_t(streamId >> 8), sub = uint8_t(streamId);
  size_t pos = 0;
  double t = startMs;
  // The high byte of the ID is the PES stream_id and the low byte the sub-stream id, so 0xBDA0 to
  // 0xBDA7 come here. Raw samples have no frame headers to read, so the format is fixed and the
  // stream is cut into equal chunks.
  if (id == 0xBD && (sub & 0xF8) == 0xA0) {
    out.block.formatTag = 0x674D;
    out.block.channels = 2;
    out.block.samplesPerSec = 48000;
    out.block.bitsPerSample = 16;
    out.block.blockAlign = 4;
    out.block.avgBytesPerSec = 192000;
    // The default of 480 groups gives 480 * 4 = 1920 bytes, or 10 ms. The count must be positive,
    // because pos advances by this amount.
    const size_t chunk = size_t(lpcmSamplesPerChunk) * out.block.blockAlign;
    for (; pos < es.size(); pos += chunk) {
      out.sampleStarts.push_back(pos);
      out.sampleTimesMs.push_back(t);
      t += lpcmSamplesPerChunk * 1000.0 / out.block.samplesPerSec;
    }
    return true;
  }
  // A tail of fewer than 16 bytes gets no start of its own; MuxWithVideo sends it as part of the
  // last frame's sample.
  while (pos + 16 <= es.size()) {
    size_t length = 0;
    int samples = 0, rate = 0;
    if (id == 0xBD && (sub & 0xF8) == 0x80) {
      TAc3Header h;
      if (!CAc3Info::Read(&es[pos], es.size() - pos, h)) return false;
      length = size_t(CAc3Info::FrameBytes(h));
      samples = CAc3Info::kSamplesPerFrame;
      rate = CAc3Info::SampleRate(h);
      // Kilobits per second times 125 are bytes per second: 192 becomes 24000. The block is
      // assigned again for each frame, so the last frame read decides what heads all samples.
      out.block = {0x92, uint16_t(CAc3Info::Channels(h)), uint32_t(rate),
                   uint32_t(CAc3Info::BitRateKbps(h) * 125), 1, 0, 0};
    } else if (id == 0xBD && (sub & 0xF8) == 0x88) {
      TDtsHeader h;
      if (!CDtsHeader::Read(&es[pos], es.size() - pos, h)) return false;
      length = size_t(CDtsHeader::FrameBytes(h));
      samples = CDtsHeader::SamplesPerFrame(h);
      rate = CDtsHeader::SampleRate(h);
      out.block = {0x08, uint16_t(CDtsHeader::Channels(h)), uint32_t(rate),
                   uint32_t(CDtsHeader::BitRate(h) / 8), 1, 0, 0};
    } else {
      const CMpegAudioHeader h = CMpegAudioHeader::Read(&es[pos]);
      if (!h.IsValid()) return false;
      length = size_t(h.FrameBytes());
      samples = h.SamplesPerFrame();
      rate = h.SampleRate();
      out.block = {uint16_t(h.Layer() == 3 ? 0x55 : 0x50), uint16_t(h.Channels()), uint32_t(rate),
                   uint32_t(h.BitRateKbps() * 125), 1, 16, 0};
    }
    // A zero length would leave pos in place and the loop without an end, and a zero rate gives
    // the frame no usable duration.
    if (length == 0 || rate == 0) return false;
    out.sampleStarts.push_back(pos);
    out.sampleTimesMs.push_back(t);
    // Adds the frame's duration: 1536 samples at 48 kHz move the time on by 32 ms.
    t += samples * 1000.0 / rate;
    pos += length;
  }
  return !out.sampleStarts.empty();
}

std::vector<uint8_t> MuxWithVideo(int preset, const std::vector<uint8_t>& m2v, double startMs,
                                  const std::vector<TMuxAudioInput>& audio) {
  std::vector<uint8_t> ps;
  ComPtr<IQELPSMuxer> mux;
  if (Failed(QelCreateInstance(CLSID_QELPSMuxer, mux.Out())) || !mux) {
    ADD_FAILURE() << "no multiplexer";
    return ps;
  }
  EXPECT_EQ(mux->Reset(preset), S_OK);
  EXPECT_EQ(mux->AddStream(0xE000, 0), S_OK);
  for (const auto& a : audio) EXPECT_EQ(mux->AddStream(a.streamId, 0), S_OK);

  const std::vector<TM2vSample> pictures = SplitM2v(m2v);
  std::vector<double> videoPts(pictures.size());
  {
    int displayBase = 0, inGop = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      // Temporal references restart with each group of pictures, so displayBase counts the
      // pictures of the finished groups. After a first group of 12, the picture with reference 2
      // is number 14 in display order, 560 ms after startMs.
      if (pictures[i].gop) {
        displayBase += inGop;
        inGop = 0;
      }
      videoPts[i] = startMs + (displayBase + pictures[i].temporalReference) * kVideoFrameMs;
      ++inGop;
    }
  }
  std::vector<TQueued> order;
  // Pictures lie in coding order, so the index gives the decode time. Picture 0 is placed one
  // frame before startMs, ahead of audio that begins at startMs.
  for (size_t i = 0; i < pictures.size(); ++i) order.push_back({startMs + (double(i) - 1) * kVideoFrameMs, -1, i});
  for (size_t k = 0; k < audio.size(); ++k) {
    for (size_t i = 0; i < audio[k].sampleStarts.size(); ++i) order.push_back({audio[k].sampleTimesMs[i], int(k), i});
  }
  // The sort must be stable: at equal times video stays ahead of audio, and the audio inputs keep
  // the order in which they were given.
  std::stable_sort(order.begin(), order.end(),
                   [](const TQueued& a, const TQueued& b) { return a.orderMs < b.orderMs; });

  auto drain = [&](int32_t mode) {
    ComPtr<IUnknown> out;
    EXPECT_EQ(mux->ReceiveData(mode, out.Out()), S_OK);
    if (!out) return;
    ComPtr<ISampleData> data = QueryAs<ISampleData>(out.Get());
    uint8_t* buffer = nullptr;
    int32_t size = 0;
    data->get_Buffer(&buffer);
    data->get_DataSize(&size);
    ps.insert(ps.end(), buffer, buffer + size);
  };
  for (const TQueued& q : order) {
    ComPtr<ISampleData> sample;
    uint16_t id = 0xE000;
    if (q.stream < 0) {
      const TM2vSample& p = pictures[q.index];
      sample = MakeSample(nullptr, 0, &m2v[p.offset], p.size, videoPts[q.index]);
    } else {
      const TMuxAudioInput& a = audio[size_t(q.stream)];
      const size_t from = a.sampleStarts[q.index];
      const size_t to = q.index + 1 < a.sampleStarts.size() ? a.sampleStarts[q.index + 1] : a.es.size();
      uint8_t head[TAudioFormatBlock::kSize];
      a.block.Write(head);
      sample = MakeSample(head, sizeof head, &a.es[from], to - from, a.sampleTimesMs[q.index]);
      id = a.streamId;
      // Ten bytes hold only the beginning of the format block and no audio. The call is still
      // expected to answer S_OK, and the complete sample follows under the same time.
      if (a.sendShortSamples) {
        ComPtr<ISampleData> tiny = MakeSample(head, 10, nullptr, 0, a.sampleTimesMs[q.index]);
        EXPECT_EQ(mux->SendData(id, tiny.Get()), S_OK);
      }
    }
    if (!sample) {
      ADD_FAILURE() << "no sample";
      return {};
    }
    EXPECT_EQ(mux->SendData(id, sample.Get()), S_OK);
    drain(0);
  }
  // Only now does the mode say that input has ended. Nothing is drained afterwards, so this one
  // call has to bring out whatever is still held.
  drain(kMuxModeEndOfInput);
  return ps;
}

}  // namespace qelps::test
