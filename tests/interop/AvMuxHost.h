#pragma once
// A host multiplexing a raw video elementary stream (one sample per picture, only the first
// one timed, as a host reading a raw stream does) with one audio stream (one timed sample
// per frame), interleaved in decoding order, through the multiplexer's public interface.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioMuxHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps::test {

inline ComPtr<ISampleData> AudioSample(const TMuxAudioInput& a, size_t index) {
  const size_t from = a.sampleStarts[index];
  const size_t to = index + 1 < a.sampleStarts.size() ? a.sampleStarts[index + 1] : a.es.size();
  std::vector<uint8_t> bytes(TAudioFormatBlock::kSize);
  a.block.Write(bytes.data());
  bytes.insert(bytes.end(), a.es.begin() + std::ptrdiff_t(from), a.es.begin() + std::ptrdiff_t(to));
  return MakeSample(bytes, a.sampleTimesMs[index]);
}

// Multiplexes the video (only its first picture timed, as a host reading a raw stream does)
// and the audio, interleaved in decoding order.
inline std::vector<uint8_t> MuxAv(int preset, const std::vector<uint8_t>& video, double frameMs, const TMuxAudioInput* audio) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  std::vector<uint8_t> out;
  if (!m) return out;
  EXPECT_EQ(m->Reset(preset), S_OK);
  EXPECT_EQ(m->AddStream(0xE000, 0), S_OK);
  if (audio) {
    EXPECT_EQ(m->AddStream(audio->streamId, 0), S_OK);
  }
  const std::vector<TM2vSample> pictures = SplitM2v(video);
  size_t a = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const double decodeMs = (double(i) - 1) * frameMs;
    while (audio && a < audio->sampleStarts.size() && audio->sampleTimesMs[a] <= decodeMs) {
      m->SendData(audio->streamId, AudioSample(*audio, a++).Get());
      Receive(m.Get(), 0, out);
    }
    const std::optional<double> t = i == 0 ? std::optional<double>(0.0) : std::nullopt;
    m->SendData(0xE000, MakeSample(SampleBytes(video, pictures[i]), t).Get());
    Receive(m.Get(), 0, out);
  }
  while (audio && a < audio->sampleStarts.size()) m->SendData(audio->streamId, AudioSample(*audio, a++).Get());
  EXPECT_EQ(Receive(m.Get(), kMuxModeEndOfInput, out), S_OK);
  return out;
}

// NTSC film with 3:2 pulldown flags: 2 s of 24000/1001 frames coded at 29.97 frames per
// second with repeat_first_field on every other picture (I and P pictures only).
inline std::string FilmPulldownFixture() {
  return MakeFixture("pstd_ntsc_film_pulldown.m2v",
                     "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 "
                     "-pix_fmt yuv420p -f yuv4mpegpipe - | mpeg2enc -v 0 -f 8 -p -o {out}");
}
inline constexpr double kFilmFrameMs = 1001.0 / 24.0;

}  // namespace qelps::test
