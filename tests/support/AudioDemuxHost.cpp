/*
 * Feeds a program stream to the demultiplexer piece by piece and drains one stream's output after
 * each piece, then sends a null sample and drains once more. Each sample that comes out is split
 * into its format block and its audio, and the audio is also appended to one joined buffer. Failed
 * expectations are recorded without ending the run, so the caller still gets whatever was
 * gathered.
 */
#include "support/AudioDemuxHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

namespace qelps::test {
namespace {

ComPtr<ISampleData> DataSample(const uint8_t* p, size_t n) {
  ComPtr<ISampleData> s;
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, s.Out()), S_OK);
  s->Allocate(int32_t(n));
  uint8_t* buffer = nullptr;
  s->get_Buffer(&buffer);
  std::memcpy(buffer, p, n);
  return s;
}

TOutSample ReadSample(IUnknown* unknown) {
  TOutSample o;
  ComPtr<ISampleData> s = QueryAs<ISampleData>(unknown);
  EXPECT_TRUE(s);
  if (!s) return o;
  EXPECT_TRUE(QueryAs<ICompressedAudioSample>(unknown)) << "audio comes as compressed audio samples";
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  s->get_Buffer(&buffer);
  s->get_DataSize(&size);
  EXPECT_TRUE(TAudioFormatBlock::Parse(buffer, size_t(size), o.block));
  const size_t head = o.block.PayloadOffset();
  // A sample shorter than its own header leaves audio empty, which also keeps the range from
  // running backwards.
  if (size_t(size) >= head) o.audio.assign(buffer + head, buffer + size);
  VARIANT_BOOL v = 0;
  s->get_TimePresent(&v);
  o.timePresent = v != 0;
  s->get_Time(&o.timeMs);
  s->get_Duration(&o.durationMs);
  s->get_Discontinuity(&v);
  o.discontinuity = v != 0;
  return o;
}

}  // namespace

TDemuxed Demux(const std::vector<uint8_t>& ps, uint16_t streamId, ETake mode, double durationMs, size_t piece) {
  TDemuxed d;
  ComPtr<IQELPSDemuxer> demux;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, demux.Out()), S_OK);
  if (!demux) return d;
  // A null out ends the loop, and running dry is still expected to return S_OK.
  auto take = [&] {
    for (;;) {
      ComPtr<IUnknown> out;
      const HRESULT hr = mode == ETake::kReceiveAudio ? demux->ReceiveAudio(streamId, durationMs, out.Out())
                                                      : demux->ReceiveData(streamId, out.Out());
      EXPECT_EQ(hr, S_OK);
      if (!out) return;
      d.samples.push_back(ReadSample(out.Get()));
      const std::vector<uint8_t>& a = d.samples.back().audio;
      d.joined.insert(d.joined.end(), a.begin(), a.end());
    }
  };
  // The last piece is cut to what is left: 150000 bytes at the default 65536 go in as 65536, 65536
  // and 18928. piece must be above zero, or off would not advance.
  for (size_t off = 0; off < ps.size(); off += piece) {
    const size_t n = std::min(piece, ps.size() - off);
    ComPtr<ISampleData> s = DataSample(&ps[off], n);
    int32_t created = 0;
    EXPECT_EQ(demux->SendData(s.Get(), &created), S_OK);
    take();
  }
  int32_t created = 0;
  EXPECT_EQ(demux->SendData(nullptr, &created), S_OK);
  take();
  ComPtr<IUnknown> setting;
  demux->StreamSettingByID(streamId, setting.Out());
  // Without an audio description, described stays false and the four numbers stay 0.
  if (ComPtr<IAudioFormatInfo> info = QueryAs<IAudioFormatInfo>(setting.Get())) {
    d.described = true;
    info->get_FormatTag(&d.tag);
    info->get_SamplesPerSec(&d.rate);
    info->get_Channels(&d.channels);
    info->get_BitRate(&d.bitRate);
  }
  return d;
}


}  // namespace qelps::test
