// Program stream demultiplexer on a dvdauthor VOB with every NAV pack read into objects: a
// 20-second PAL title of five cells (MPEG-2 video, AC-3, a spumux subtitle stream) authored by
// dvdauthor is repeated to the requested size and fed in 1 MB samples to CQELPSDemuxer; every
// stream is drained after each sample, every PCI and DSI packet comes out as its navigation
// object (whose LBA, cell number and first button are read back), and every subpicture unit
// as a sample. Beside it, in the same run: the same input with the navigation streams
// switched off, and `ffmpeg -i IN -map 0 -c copy -f null -`. Medians of five runs (three for
// ffmpeg), MB/s of input.
//
//   bench_demux_nav [megabytes=200] [workdir=/tmp]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"

#include "DemuxFeed.h"
#include "BenchSupport.h"

namespace {

using namespace qelps;
using namespace qelps::bench;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Authors the title in `dir` and answers the path of its VOB, or "".
std::string MakeTitle(const std::string& dir) {
  const std::string vob = dir + "/bench_nav_title.vob";
  if (std::ifstream(vob).good()) return vob;
  const std::string work = dir + "/bench_nav_work";
  const std::string script =
      "set -e; rm -rf '" + work + "'; mkdir -p '" + work + "'; cd '" + work + "'; "
      "ff='ffmpeg -nostdin -v error -y'; "
      "$ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 20 "
      "-target pal-dvd -g 12 -ac 2 title.mpg; "
      "$ff -f lavfi -i 'color=c=black@0.0:s=720x576,format=rgba,drawbox=x=100:y=400:w=400:h=60:color=white@1:t=fill' "
      "-frames:v 1 -update 1 sub.png; "
      "printf '<subpictures><stream>' > subs.xml; "
      "for s in 1 3 5 7 9 11 13 15 17; do printf '<spu start=\"00:00:%02d.00\" end=\"00:00:%02d.50\" image=\"sub.png\"/>' $s $s "
      ">> subs.xml; done; printf '</stream></subpictures>' >> subs.xml; "
      "VIDEO_FORMAT=PAL spumux -m dvd subs.xml < title.mpg > titlesub.mpg 2> spumux.log; "
      "printf '<dvdauthor dest=\"dvd\"><vmgm/><titleset><titles><pgc><vob file=\"titlesub.mpg\" "
      "chapters=\"0,4,8,12,16\"/></pgc></titles></titleset></dvdauthor>' > dvd.xml; "
      "VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > dvdauthor.log 2>&1; "
      "cp dvd/VIDEO_TS/VTS_01_1.VOB '" + vob + "'; cd /; rm -rf '" + work + "'";
  const std::string path = dir + "/bench_nav_make.sh";
  std::ofstream(path) << script << "\n";
  const bool made = Run("sh '" + path + "'");
  std::remove(path.c_str());
  return made ? vob : "";
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string unit = MakeTitle(dir);
  if (unit.empty()) {
    std::fprintf(stderr, "ffmpeg, spumux or dvdauthor could not make the input\n");
    return 1;
  }
  const std::string big = dir + "/bench_nav_big.vob";
  const std::vector<uint8_t> once = ReadFile(unit);
  if (once.empty()) return 1;
  const std::vector<uint8_t> ps = RepeatToSize(once, megabytes, big);
  std::printf("input: %.1f MB (%zu copies of a %.1f MB dvdauthor title)\n", ps.size() / 1e6, ps.size() / once.size(),
              once.size() / 1e6);

  const size_t piece = 1 << 20;
  std::vector<ComPtr<ISampleData>> samples;
  for (size_t at = 0; at < ps.size(); at += piece) {
    ComPtr<ISampleData> s;
    const size_t n = std::min(piece, ps.size() - at);
    if (Failed(CreateSampleWithBuffer(CLSID_SampleData, static_cast<int32_t>(n), ps.data() + at, s))) return 1;
    samples.push_back(std::move(s));
  }

  size_t navObjects = 0, units = 0, frames = 0;
  uint64_t check = 0;  // keeps the reads of the objects from being optimised away
  const auto pass = [&](bool navOn) -> double {
    navObjects = units = frames = 0;
    ComPtr<IQELPSDemuxer> d;
    if (Failed(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid()))) return 0;
    if (!navOn)
      for (uint16_t id : {kStreamIdPci, kStreamIdDsi}) d->put_StreamEnabled(id, 0);
    const auto t0 = Clock::now();
    DemuxSamples(d.Get(), samples, [&](uint16_t id, const ComPtr<IUnknown>& out) {
      if (id == kStreamIdPci) {
        ComPtr<IQELDVDPCIPacket> pci = QueryAs<IQELDVDPCIPacket>(out);
        ComPtr<IQELDVDHighlightPacket> hl;
        ComPtr<IQELDVDButtonInfo> button;
        uint32_t lba = 0;
        int32_t x = 0;
        pci->get_LBA(&lba);
        pci->GetDVDHighlightPacket(hl.Out());
        hl->ButtonInfoGetAt(0, button.Out());
        button->get_StartX(&x);
        check += lba + uint32_t(x);
        ++navObjects;
      } else if (id == kStreamIdDsi) {
        ComPtr<IQELDVDDSIPacket> dsi = QueryAs<IQELDVDDSIPacket>(out);
        int32_t cell = 0;
        dsi->get_CELLNumber(&cell);
        check += uint32_t(cell);
        ++navObjects;
      } else if (id == 0xBD20) {
        ++units;
      } else {
        ++frames;
      }
    });
    return Seconds(t0, Clock::now());
  };
  std::vector<double> without, with, peer;
  pass(true);  // the heap grows once
  for (int k = 0; k < 5; ++k) without.push_back(pass(false));
  for (int k = 0; k < 5; ++k) with.push_back(pass(true));
  for (int k = 0; k < 3; ++k) {
    const auto t0 = Clock::now();
    if (!Run("ffmpeg -v fatal -nostdin -i '" + big + "' -map 0 -c copy -f null - ")) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    peer.push_back(Seconds(t0, Clock::now()));
  }
  const double mb = ps.size() / 1e6;
  std::printf("CQELPSDemuxer, NAV packs as objects: %8.1f MB/s  (%zu PCI/DSI objects, %zu subpicture units, "
              "%zu frames, %.3f s)\n",
              mb / Median(with), navObjects, units, frames, Median(with));
  std::printf("  navigation streams switched off:   %8.1f MB/s  (%.3f s)\n", mb / Median(without), Median(without));
  std::printf("ffmpeg -c copy:                      %8.1f MB/s  (%.3f s)\n", mb / Median(peer), Median(peer));
  std::printf("ratio to ffmpeg:                     %8.2f x  (objects cost %.1f %% of the time)\n",
              Median(peer) / Median(with), 100.0 * (Median(with) - Median(without)) / Median(with));
  std::printf("(check %llu)\n", static_cast<unsigned long long>(check));
  std::remove(big.c_str());
  return 0;
}
