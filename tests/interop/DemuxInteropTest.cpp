// The program stream demultiplexer against streams made by ffmpeg and mplex, checked against
// what ffprobe and ffmpeg read from the same files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"
#include "support/DemuxInPieces.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// Generated sources: a moving test picture with B pictures, and a tone.
const std::string kVideoSource = "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000";

struct PeerStream {
  const char* name;      // fixture file name
  std::string command;   // makes {out}
};

std::vector<PeerStream> PeerStreams() {
  const std::string ff = "ffmpeg -hide_banner -nostdin -v error -y ";
  const std::string es = ff + kVideoSource + " -t 2.5 -map 0:v -c:v mpeg2video -g 12 -bf 2 -b:v 4M -f mpeg2video {out}.m2v && " +
                         ff + kVideoSource + " -t 2.5 -map 1:a -c:a mp2 -b:a 192k -f mp2 {out}.mp2 && ";
  const std::string cleanup = " && rm -f {out}.m2v {out}.mp2";
  return {
      {"demux_ffmpeg_vob.vob", ff + kVideoSource + " -t 2.5 -c:v mpeg2video -g 12 -bf 2 -b:v 4M -c:a ac3 -b:a 192k -f vob {out}"},
      {"demux_ffmpeg_dvd.vob", ff + kVideoSource + " -t 2.5 -c:v mpeg2video -g 15 -bf 2 -b:v 5M -c:a mp2 -b:a 192k -f dvd {out}"},
      {"demux_ffmpeg_mpeg1.mpg", ff + kVideoSource + " -t 2.5 -s 352x288 -c:v mpeg1video -g 12 -bf 2 -b:v 1150k -c:a mp2 -b:a 224k -f mpeg {out}"},
      {"demux_ffmpeg_svcd.mpg", ff + kVideoSource + " -t 2.5 -s 480x576 -c:v mpeg2video -g 12 -bf 2 -b:v 2M -c:a mp2 -b:a 224k -f svcd {out}"},
      {"demux_mplex_f3.mpg", es + "mplex -v 0 -f 3 -r 8000 -o {out} {out}.m2v {out}.mp2" + cleanup},
      {"demux_mplex_f8.vob", es + "mplex -v 0 -f 8 -o {out} {out}.m2v {out}.mp2" + cleanup},
  };
}

struct Frame {
  std::vector<uint8_t> bytes;
  bool hasTime = false;
  int64_t ticks = -1;
  int32_t type = 0;
  bool operator==(const Frame&) const = default;
};

struct Result {
  std::vector<uint16_t> ids;
  std::map<uint16_t, int32_t> mediaTypes;
  std::vector<Frame> frames;
};

// Demultiplexes a whole input fed in pieces of `piece` bytes, pulling video frames as they come.
Result Demux(const std::vector<uint8_t>& input, size_t piece) {
  Result result;
  ComPtr<IQELPSDemuxer> d;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid()), S_OK);
  if (!d) return result;
  const auto drain = [&] {
    for (;;) {
      ComPtr<IUnknown> out;
      EXPECT_EQ(d->ReceiveData(0xE000, out.Out()), S_OK);
      if (!out) return;
      ComPtr<ICompressedVideoSample> v = QueryAs<ICompressedVideoSample>(out);
      if (!v) return ADD_FAILURE() << "video sample without ICompressedVideoSample";
      Frame f;
      uint8_t* data = nullptr;
      int32_t size = 0;
      v->get_Buffer(&data);
      v->get_DataSize(&size);
      f.bytes.assign(data, data + size);
      VARIANT_BOOL present = 0;
      v->get_TimePresent(&present);
      double ms = 0;
      v->get_Time(&ms);
      f.hasTime = present != 0;
      f.ticks = f.hasTime ? std::llround(ms * 90.0) : -1;
      v->get_PictureType(&f.type);
      result.frames.push_back(std::move(f));
    }
  };
  FeedInPieces(d.Get(), input, piece, drain);
  int32_t count = 0;
  d->get_StreamsCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    d->StreamIDGetAt(i, &id);
    int32_t type = 0;
    d->StreamMediaTypeByID(id, &type);
    result.ids.push_back(id);
    result.mediaTypes[id] = type;
  }
  return result;
}

// ffprobe's id of a stream: 0x1xx for PES stream ids, the sub-stream id for private stream 1.
uint32_t ProbeId(uint16_t id) { return (id >> 8) == 0xBD ? (id & 0xFFu) : 0x100u | (id >> 8); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string Probe(const std::string& args) {
  const CommandResult r = RunCommand("ffprobe -v error " + args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::set<uint32_t> ProbeStreamIds(const std::string& file) {
  std::set<uint32_t> ids;
  const std::regex hex("0x([0-9a-fA-F]+)");
  for (const std::string& line : Lines(Probe("-show_entries stream=id -of csv=p=0 '" + file + "'"))) {
    std::smatch m;
    if (std::regex_search(line, m, hex)) ids.insert(static_cast<uint32_t>(std::stoul(m[1], nullptr, 16)));
  }
  return ids;
}

// Packet time stamps of the video stream, in decoding order (-1 where there is none).
std::vector<int64_t> ProbeVideoPts(const std::string& file) {
  std::vector<int64_t> pts;
  for (const std::string& line : Lines(Probe("-select_streams v:0 -show_entries packet=pts -of csv=p=0 '" + file + "'")))
    pts.push_back(line.rfind("N/A", 0) == 0 ? -1 : std::stoll(line));
  return pts;
}

// Picture types of the decoded frames, in display order.
std::string ProbeDisplayTypes(const std::string& file) {
  std::string types;
  for (const std::string& line : Lines(Probe("-select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + file + "'")))
    types += line.substr(0, 1);
  return types;
}

char TypeLetter(int32_t type) { return type == 1 ? 'I' : type == 2 ? 'P' : type == 3 ? 'B' : '?'; }

class PeerStreamTest : public ::testing::TestWithParam<PeerStream> {};

TEST_P(PeerStreamTest, MatchesWhatThePeersRead) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  QELPS_REQUIRE_PEER("mplex");
  const PeerStream& s = GetParam();
  const std::string file = MakeFixture(s.name, s.command);
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> input = ReadFileBytes(file);
  ASSERT_GT(input.size(), 100000u);
  const Result r = Demux(input, 65536);

  // Streams: the ones ffprobe finds, with the same ids (ffprobe shows private stream 2, PCI
  // and DSI alike, as one stream).
  std::set<uint32_t> ours;
  for (uint16_t id : r.ids) ours.insert(ProbeId(id));
  EXPECT_EQ(ours, ProbeStreamIds(file));
  EXPECT_EQ(r.mediaTypes.count(0xE000), 1u);

  // Frames: byte for byte what ffmpeg extracts.
  std::vector<uint8_t> joined;
  for (const Frame& f : r.frames) joined.insert(joined.end(), f.bytes.begin(), f.bytes.end());
  const CommandResult copy = RunCommand("ffmpeg -hide_banner -nostdin -v error -i '" + file + "' -map 0:v -c copy -f mpeg2video -");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  ASSERT_EQ(joined.size(), copy.out.size());
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), reinterpret_cast<const uint8_t*>(copy.out.data())));

  // One frame per ffprobe frame, each with its packet's time stamp.
  const std::vector<int64_t> pts = ProbeVideoPts(file);
  ASSERT_EQ(r.frames.size(), pts.size());
  const std::string displayTypes = ProbeDisplayTypes(file);
  EXPECT_EQ(r.frames.size(), displayTypes.size());
  for (size_t i = 0; i < r.frames.size(); ++i) {
    SCOPED_TRACE(i);
    if (pts[i] < 0) continue;
    EXPECT_TRUE(r.frames[i].hasTime);
    EXPECT_EQ(r.frames[i].ticks, pts[i]);
  }
  // Every picture is timed; in display order the times step by one frame (25 Hz sources).
  // A longer step is the peer's own: it lies between two times the peer wrote (an encoder may
  // end a stream without the last B pictures), never between times we interpolated.
  std::vector<int64_t> ticks;
  for (const Frame& f : r.frames) {
    EXPECT_TRUE(f.hasTime);
    ticks.push_back(f.ticks);
  }
  std::sort(ticks.begin(), ticks.end());
  const auto stamped = [&pts](int64_t t) { return std::find(pts.begin(), pts.end(), t) != pts.end(); };
  for (size_t i = 1; i < ticks.size(); ++i) {
    const int64_t step = ticks[i] - ticks[i - 1];
    if (step == 3600) continue;
    EXPECT_TRUE(step > 0 && step % 3600 == 0 && stamped(ticks[i - 1]) && stamped(ticks[i]))
        << i << ": " << ticks[i - 1] << " -> " << ticks[i];
  }
  // Picture types: ours sorted by time give ffprobe's display order.
  std::vector<const Frame*> byTime;
  for (const Frame& f : r.frames) byTime.push_back(&f);
  std::stable_sort(byTime.begin(), byTime.end(), [](const Frame* a, const Frame* b) { return a->ticks < b->ticks; });
  std::string ourTypes;
  for (const Frame* f : byTime) ourTypes += TypeLetter(f->type);
  EXPECT_EQ(ourTypes, displayTypes);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerStreamTest, ::testing::ValuesIn(PeerStreams()),
                         [](const ::testing::TestParamInfo<PeerStream>& info) {
                           std::string n = info.param.name;
                           n = n.substr(0, n.find('.'));
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Clears the PTS and DTS flags of every second video packet that carries a time stamp; the
// stamps' bytes stay as header stuffing, so nothing else moves.
std::vector<uint8_t> StripEverySecondVideoStamp(std::vector<uint8_t> ps) {
  bool strip = false;
  for (size_t i = 0; i + 9 < ps.size(); ++i) {
    if (ps[i] != 0 || ps[i + 1] != 0 || ps[i + 2] != 1 || ps[i + 3] != 0xE0) continue;
    uint8_t& flags = ps[i + 7];
    if ((ps[i + 6] & 0xC0) != 0x80 || (flags & 0x80) == 0) continue;
    if (strip) flags &= 0x3F;
    strip = !strip;
  }
  return ps;
}

TEST(DemuxInterop, PicturesWithoutTimeStampGetTheirDisplayOrderTime) {
  QELPS_REQUIRE_PEER("ffmpeg");
  QELPS_REQUIRE_PEER("ffprobe");
  const PeerStream s = PeerStreams()[0];
  const std::string file = MakeFixture(s.name, s.command);
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> input = ReadFileBytes(file);
  const std::vector<uint8_t> stripped = StripEverySecondVideoStamp(input);
  ASSERT_NE(stripped, input);
  // The times of the stamped stream (checked against ffprobe above) are the display-order
  // times the unstamped pictures must get.
  const Result original = Demux(input, 1 << 20);
  const Result r = Demux(stripped, 1 << 20);
  ASSERT_EQ(r.frames.size(), original.frames.size());
  for (size_t i = 0; i < r.frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(r.frames[i].hasTime);
    EXPECT_EQ(r.frames[i].ticks, original.frames[i].ticks);
    EXPECT_EQ(r.frames[i].bytes, original.frames[i].bytes);
  }
}

TEST(DemuxInterop, AnyPieceSizeGivesTheSameFrames) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string file = MakeFixture(
      "demux_ffmpeg_small.vob", "ffmpeg -hide_banner -nostdin -v error -y " + kVideoSource +
                                    " -t 1 -s 352x288 -c:v mpeg2video -g 9 -bf 2 -b:v 1M -c:a ac3 -b:a 128k -f vob {out}");
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> input = ReadFileBytes(file);
  const Result whole = Demux(input, input.size());
  ASSERT_GE(whole.frames.size(), 20u);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{2048}, size_t{1000000}}) {
    SCOPED_TRACE(piece);
    const Result r = Demux(input, piece);
    EXPECT_EQ(r.ids, whole.ids);
    ASSERT_EQ(r.frames.size(), whole.frames.size());
    for (size_t i = 0; i < r.frames.size(); ++i) ASSERT_EQ(r.frames[i], whole.frames[i]) << i;
  }
}

// Foreign bytes between the 2048-byte packs of a VOB are passed over: every frame comes out
// exactly as from the clean file. Damage inside packs costs frames, never a crash.
TEST(DemuxInterop, DamagedInputIsSkippedUpToTheNextPack) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const PeerStream s = PeerStreams()[0];
  const std::string file = MakeFixture(s.name, s.command);
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> clean = ReadFileBytes(file);
  ASSERT_EQ(clean.size() % 2048, 0u);
  const Result reference = Demux(clean, 1 << 16);

  std::mt19937 rng(5);
  std::vector<uint8_t> spliced;
  for (size_t at = 0; at < clean.size(); at += 2048) {
    if (rng() % 4 == 0) {
      const size_t n = rng() % 3000;
      for (size_t i = 0; i < n; ++i) spliced.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng()));
    }
    spliced.insert(spliced.end(), clean.begin() + static_cast<long>(at), clean.begin() + static_cast<long>(at + 2048));
  }
  const Result r = Demux(spliced, 5000);
  EXPECT_EQ(r.ids, reference.ids);
  ASSERT_EQ(r.frames.size(), reference.frames.size());
  for (size_t i = 0; i < r.frames.size(); ++i) ASSERT_EQ(r.frames[i], reference.frames[i]) << i;

  // Flipped bytes and packs cut short anywhere: the demultiplexer goes on, and most frames
  // still come out.
  for (int round = 0; round < 4; ++round) {
    std::vector<uint8_t> damaged = clean;
    for (int i = 0; i < 40; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    for (int i = 0; i < 10; ++i) {
      const size_t at = rng() % (damaged.size() - 4096);
      damaged.erase(damaged.begin() + static_cast<long>(at), damaged.begin() + static_cast<long>(at + rng() % 2048));
    }
    const Result d = Demux(damaged, 4096 + round);
    EXPECT_GT(d.frames.size(), reference.frames.size() / 2);
    EXPECT_LE(d.frames.size(), reference.frames.size() + 40);
  }
}

}  // namespace
}  // namespace qelps::test
