// Audio throughput of both directions: an AC-3 (448 kbit/s, 5.1), an MPEG-1 Layer II
// (192 kbit/s) and an LPCM (48 kHz 16-bit stereo) stream, made with ffmpeg and repeated to
// the requested length, are multiplexed one frame (LPCM: 10 ms) per sample into a program
// stream (preset 2, no video), and that program stream is demultiplexed again with
// ReceiveAudio(100 ms) on every stream. ffmpeg copies the same streams in the same run.
// Prints MB/s of audio for each step.
//
//   bench_audio_throughput [seconds=1200] [workdir=/tmp]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "syntax/CAc3Info.h"
#include "syntax/CMpegAudioHeader.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"
#include "qelps/AudioFormatBlock.h"

#include "BenchSupport.h"

namespace {

using namespace qelps;
using namespace qelps::bench;



// Three elementary streams are cut into frames, and each frame is put behind a format block in a
// sample of its own. The samples, sorted by time, go through the multiplexer, and the program
// stream it yields is kept in memory. That stream is then fed in 1 MiB pieces to the demultiplexer
// and at last written out for ffmpeg. The stream table is shared by all library steps: its ids
// register, send and pull the audio. Inputs are prepared outside the timed parts, and the rates
// count audio bytes without format blocks.
struct TStream {
  uint16_t id;
  std::vector<uint8_t> es;
  TAudioFormatBlock block;
  std::vector<size_t> starts;
  double frameMs;
};

// One sample per frame by the frame headers; LPCM in 10 ms pieces.
void Cut(TStream& s) {
  size_t pos = 0;
  // Eight bytes must remain for a header to be read. A shorter tail gets no start of its own and
  // goes out with the last sample.
  while (pos + 8 <= s.es.size()) {
    s.starts.push_back(pos);
    size_t length = 0;
    // The mask drops the low three bits, so 0xBDA0 to 0xBDA7 take the LPCM branch, and likewise
    // 0xBD80 to 0xBD87 the AC-3 one.
    if ((s.id & 0xFFF8) == 0xBDA0) {
      // 10 ms at 48 kHz is 480 sample pairs of 4 bytes, which makes 1920.
      length = 1920;
    } else if ((s.id & 0xFFF8) == 0xBD80) {
      TAc3Header h;
      if (CAc3Info::Read(&s.es[pos], s.es.size() - pos, h)) length = size_t(CAc3Info::FrameBytes(h));
    } else {
      length = size_t(CMpegAudioHeader::Read(&s.es[pos]).FrameBytes());
    }
    // Without this stop an unreadable header would push the same position forever.
    if (length == 0) break;
    pos += length;
  }
}

// Appends whole copies only, so frames stay intact at the joins and the result may be longer than
// asked: 90 seconds means 1.5 units and gives two. `once` must not be empty, or the loop would
// never end.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& once, size_t total) {
  std::vector<uint8_t> out;
  out.reserve(total + once.size());
  while (out.size() < total) out.insert(out.end(), once.begin(), once.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::atol(argv[1]) : 1200;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string ac3 = dir + "/bench_audio_unit.ac3", mp2 = dir + "/bench_audio_unit.mp2",
                    pcm = dir + "/bench_audio_unit.pcm";
  const std::string sine = "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=60 ";
  // A unit file that can be opened is reused, so ffmpeg encodes only what is not yet in the work
  // directory.
  if ((!std::ifstream(ac3).good() &&
       !Run("ffmpeg -v error -y " + sine + "-af aformat=channel_layouts=5.1 -c:a ac3 -b:a 448k -f ac3 '" + ac3 + "'")) ||
      (!std::ifstream(mp2).good() && !Run("ffmpeg -v error -y " + sine + "-ac 2 -c:a mp2 -b:a 192k -f mp2 '" + mp2 + "'")) ||
      (!std::ifstream(pcm).good() && !Run("ffmpeg -v error -y " + sine + "-ac 2 -f s16be '" + pcm + "'"))) {
    std::fprintf(stderr, "ffmpeg could not make the inputs\n");
    return 1;
  }
  // Each unit lasts 60 seconds, so the default of 1200 gives 20 repeats.
  const double repeats = seconds / 60.0;
  // The last value is the frame duration: 1536 samples at 48 kHz are 32 ms for AC-3, 1152 are 24
  // ms for Layer II. The order must match `paths` below, which is read by the same index.
  std::vector<TStream> streams = {
      {0xBD80, {}, {0x92, 6, 48000, 56000, 1, 0, 0}, {}, 32.0},
      {0xC000, {}, {0x50, 2, 48000, 24000, 1, 16, 0}, {}, 24.0},
      {0xBDA0, {}, {0x674D, 2, 48000, 192000, 4, 16, 0}, {}, 10.0},
  };
  const std::string paths[3] = {ac3, mp2, pcm};
  size_t audioBytes = 0;
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::vector<uint8_t> once = ReadFile(paths[i]);
    // This also keeps an empty unit away from Repeat.
    if (once.empty()) return 1;
    streams[i].es = Repeat(once, size_t(double(once.size()) * repeats));
    Cut(streams[i]);
    audioBytes += streams[i].es.size();
  }
  std::printf("audio: %.1f MB in %zu + %zu + %zu samples (%ld s)\n", audioBytes / 1e6, streams[0].starts.size(),
              streams[1].starts.size(), streams[2].starts.size(), seconds);

  // The host's samples, in time order, are made before the clock starts.
  struct TQueued {
    double ms;
    // Index into `streams`, from which the send loop takes the id.
    size_t stream;
    ComPtr<ISampleData> sample;
  };
  std::vector<TQueued> queue;
  for (size_t k = 0; k < streams.size(); ++k) {
    const TStream& s = streams[k];
    for (size_t i = 0; i < s.starts.size(); ++i) {
      // A frame ends where the next begins; the last one runs to the end of the stream.
      const size_t end = i + 1 < s.starts.size() ? s.starts[i + 1] : s.es.size();
      const size_t n = end - s.starts[i];
      std::vector<uint8_t> buffer(TAudioFormatBlock::kSize + n);
      s.block.Write(buffer.data());
      std::memcpy(buffer.data() + TAudioFormatBlock::kSize, &s.es[s.starts[i]], n);
      ComPtr<ISampleData> sample;
      if (Failed(CreateSampleWithBuffer(CLSID_SampleData, int32_t(buffer.size()), buffer.data(), sample))) return 1;
      // Frame times are multiplied out from a common start of 1000 ms, so AC-3 frame 3 and Layer
      // II frame 4 both fall on 1096 ms.
      sample->put_Time(1000.0 + double(i) * s.frameMs);
      queue.push_back({1000.0 + double(i) * s.frameMs, k, std::move(sample)});
    }
  }
  // The queue was filled stream by stream, so a stable sort leaves equal times in the order of the
  // table.
  std::stable_sort(queue.begin(), queue.end(), [](const TQueued& a, const TQueued& b) { return a.ms < b.ms; });

  ComPtr<IQELPSMuxer> mux;
  if (Failed(QelCreateInstance(CLSID_QELPSMuxer, mux.Out()))) return 1;
  mux->Reset(kMuxPresetMpeg2);
  for (const TStream& s : streams) mux->AddStream(s.id, 0);
  std::vector<uint8_t> ps;
  // Room for a tenth more than the audio, to keep reallocation out of the timed loop as far as
  // possible.
  ps.reserve(audioBytes + audioBytes / 10);
  // Makes one pull and appends what it yields; a pull without a sample adds nothing.
  const auto collect = [&](int32_t mode) {
    ComPtr<IUnknown> out;
    mux->ReceiveData(mode, out.Out());
    if (ComPtr<ISampleData> s = QueryAs<ISampleData>(out.Get())) {
      uint8_t* b = nullptr;
      int32_t n = 0;
      s->get_Buffer(&b);
      s->get_DataSize(&n);
      ps.insert(ps.end(), b, b + n);
    }
  };
  const auto t0 = Clock::now();
  for (const TQueued& q : queue) {
    mux->SendData(streams[q.stream].id, q.sample.Get());
    collect(0);
  }
  // The end-of-input mode is used once, after the last sample and before the clock stops, so the
  // flush is timed too.
  collect(kMuxModeEndOfInput);
  const auto t1 = Clock::now();
  std::printf("multiplex:   %8.1f MB/s of audio  (%.1f MB program stream, %.3f s)\n", audioBytes / 1e6 / Seconds(t0, t1),
              ps.size() / 1e6, Seconds(t0, t1));

  std::vector<ComPtr<ISampleData>> pieces;
  // The cuts fall at fixed distances, whatever pack or frame they hit.
  for (size_t at = 0; at < ps.size(); at += 1 << 20) {
    ComPtr<ISampleData> s;
    if (Failed(CreateSampleWithBuffer(CLSID_SampleData, int32_t(std::min<size_t>(1 << 20, ps.size() - at)), ps.data() + at, s))) return 1;
    pieces.push_back(std::move(s));
  }
  ComPtr<IQELPSDemuxer> demux;
  if (Failed(QelCreateInstance(CLSID_QELPSDemuxer, demux.Out()))) return 1;
  size_t outBytes = 0, outSamples = 0;
  const auto drain = [&] {
    for (const TStream& s : streams) {
      for (;;) {
        ComPtr<IUnknown> out;
        demux->ReceiveAudio(s.id, 100.0, out.Out());
        ComPtr<ISampleData> d = QueryAs<ISampleData>(out.Get());
        if (!d) break;
        int32_t n = 0;
        d->get_DataSize(&n);
        // Every sample carries a format block in front, which is taken off to count audio alone.
        outBytes += size_t(n) - TAudioFormatBlock::kSize;
        ++outSamples;
      }
    }
  };
  const auto t2 = Clock::now();
  for (const auto& piece : pieces) {
    int32_t created = 0;
    demux->SendData(piece.Get(), &created);
    drain();
  }
  int32_t created = 0;
  // A null sample marks the end of input; the drain after it collects what that released.
  demux->SendData(nullptr, &created);
  drain();
  const auto t3 = Clock::now();
  std::printf("demultiplex: %8.1f MB/s of audio  (%zu samples of 100 ms, %.1f MB, %.3f s)\n", outBytes / 1e6 / Seconds(t2, t3),
              outSamples, outBytes / 1e6, Seconds(t2, t3));

  const std::string psPath = dir + "/bench_audio_out.mpg";
  {
    // The inner scope closes the file, so it is complete before ffmpeg opens it.
    std::ofstream out(psPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ps.data()), std::streamsize(ps.size()));
  }
  const auto t4 = Clock::now();
  // The time includes starting the ffmpeg process and reading the file, while the library worked
  // from memory.
  if (!Run("ffmpeg -v fatal -nostdin -i '" + psPath + "' -map 0 -c copy -f null -")) return 1;
  const auto t5 = Clock::now();
  std::printf("ffmpeg -c copy of the same program stream: %8.1f MB/s of audio (%.3f s)\n",
              audioBytes / 1e6 / Seconds(t4, t5), Seconds(t4, t5));
  std::remove(psPath.c_str());
  return 0;
}
