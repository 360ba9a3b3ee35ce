// The MPEG-4 video framer, on its own (bytes appended straight to its storage) and behind the
// program stream demultiplexer (detection of the stream kind, time stamps).

#include "framing/CBitStreamMPEG4Video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/PsBuilder.h"
#include "demux/VideoSyntaxProbe.h"
#include "syntax/ProgramStreamMap.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "storage/CStreamStorage.h"
#include "support/Mpeg4Builder.h"

namespace qelps::test {
namespace {

using m4v::Bytes;
using m4v::VolParams;

struct TVop {
  Bytes bytes;
  int32_t type = 0;
  int32_t fourcc = 0;
  bool hasTime = false;
  int64_t ticks = -1;
  double durationMs = 0;
};

TVop ReadVop(IUnknown* object) {
  TVop v;
  ComPtr<ICompressedVideoSample> s = QueryAs<ICompressedVideoSample>(object);
  EXPECT_TRUE(s);
  if (!s) return v;
  int32_t size = 0;
  uint8_t* buffer = nullptr;
  s->get_DataSize(&size);
  s->get_Buffer(&buffer);
  if (buffer && size > 0) v.bytes.assign(buffer, buffer + size);
  s->get_FourCC(&v.fourcc);
  s->get_PictureType(&v.type);
  VARIANT_BOOL flag = 0;
  s->get_TimePresent(&flag);
  v.hasTime = flag != 0;
  double ms = 0;
  s->get_Time(&ms);
  if (v.hasTime) v.ticks = std::llround(ms * 90.0);
  s->get_Duration(&v.durationMs);
  return v;
}

// Appends the input to the framer's storage in pieces, taking every frame, then finishes.
std::vector<TVop> Frame(CBitStreamMPEG4Video& framer, const Bytes& input, size_t piece) {
  std::vector<TVop> out;
  auto take = [&] {
    IUnknown* sample = nullptr;
    EXPECT_EQ(framer.TakeSample(&sample), S_OK);
    if (sample) {
      out.push_back(ReadVop(sample));
      sample->Release();
    }
  };
  for (size_t at = 0; at < input.size(); at += piece) {
    const size_t n = std::min(piece, input.size() - at);
    EXPECT_EQ(framer.Storage()->Append(input.data() + at, static_cast<int32_t>(n)), 0);
    while (framer.FindFrame() == 0) take();
  }
  for (int guard = 0; guard < 1000 && (framer.FindFrame() == 0 || framer.FinishFrame() == 0); ++guard) take();
  return out;
}

Bytes Join(const std::vector<TVop>& frames) {
  Bytes all;
  for (const TVop& f : frames) all.insert(all.end(), f.bytes.begin(), f.bytes.end());
  return all;
}

int Bits(const VolParams& p) { return m4v::IncrementBits(p.resolution); }

// A small stream in decoding order I0 P3 B1 B2, a GOV and I-VOP at 6, then B4 B5; `between`
// goes between the second and the third VOP.
struct TStream {
  Bytes bytes;
  std::vector<Bytes> frames;  // what each frame must hold
  std::vector<int32_t> types;
};

TStream SmallStream(const VolParams& p, const Bytes& between = {}) {
  TStream s;
  Bytes first = m4v::SequenceStart(p);
  Bytes ud = m4v::StartCode(0xB2);
  ud.insert(ud.end(), {'t', 'e', 's', 't'});
  m4v::Append(first, ud);
  m4v::Append(first, m4v::Gov(0, 0, 0));
  m4v::Append(first, m4v::Vop(0, 0, 0, Bits(p), 300));
  s.frames.push_back(first);
  Bytes second = m4v::Vop(1, 0, 3, Bits(p), 200);
  m4v::Append(second, between);
  s.frames.push_back(second);
  s.frames.push_back(m4v::Vop(2, 0, 1, Bits(p), 50));
  s.frames.push_back(m4v::Vop(2, 0, 2, Bits(p), 60));
  Bytes gop = m4v::Gov(0, 0, 0);
  m4v::Append(gop, m4v::Vop(0, 0, 6, Bits(p), 250));
  s.frames.push_back(gop);
  s.frames.push_back(m4v::Vop(2, 0, 4, Bits(p), 40));
  Bytes last = m4v::Vop(2, 0, 5, Bits(p), 40);
  m4v::Append(last, m4v::StartCode(0xB1));  // sequence end stays with the last VOP
  s.frames.push_back(last);
  s.types = {1, 2, 3, 3, 1, 3, 3};
  for (const Bytes& f : s.frames) m4v::Append(s.bytes, f);
  return s;
}

// ---- cutting ----------------------------------------------------------------------------

TEST(Mpeg4VideoFramer, CutsVopsWithTheirHeadersInAnyPieceSize) {
  const VolParams p;
  const TStream s = SmallStream(p);
  Bytes input = {0x12, 0x34, 0x00, 0x00};  // before the first start code: not a frame
  m4v::Append(input, s.bytes);
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, input.size()}) {
    SCOPED_TRACE(piece);
    CBitStreamMPEG4Video framer;
    const std::vector<TVop> frames = Frame(framer, input, piece);
    ASSERT_EQ(frames.size(), s.frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
      EXPECT_EQ(frames[k].bytes, s.frames[k]) << k;
      EXPECT_EQ(frames[k].type, s.types[k]) << k;
      EXPECT_EQ(frames[k].fourcc, kFourCC_MP4V);
      EXPECT_DOUBLE_EQ(frames[k].durationMs, 40.0);
    }
  }
}

TEST(Mpeg4VideoFramer, GarbageBetweenVopsStaysWithTheVopBeforeIt) {
  const VolParams p;
  Bytes garbage(70, 0x5A);
  garbage[20] = 0x00;  // a reserved start code and zero runs inside
  garbage[21] = 0x00;
  garbage[22] = 0x01;
  garbage[23] = 0xC4;
  garbage[40] = 0x00;
  garbage[41] = 0x00;
  const TStream s = SmallStream(p, garbage);
  CBitStreamMPEG4Video framer;
  const std::vector<TVop> frames = Frame(framer, s.bytes, 5);
  ASSERT_EQ(frames.size(), s.frames.size());
  EXPECT_EQ(Join(frames), s.bytes);
  EXPECT_EQ(frames[1].bytes, s.frames[1]);
  EXPECT_EQ(frames[2].type, 3);
}

TEST(Mpeg4VideoFramer, AVosWithoutAVolStillGivesItsVops) {
  // No VOL: the VOP types are read, their times cannot be, and there is no format description.
  Bytes input = m4v::Vos();
  m4v::Append(input, m4v::Vop(0, 0, 0, 5));
  m4v::Append(input, m4v::Vop(1, 0, 1, 5));
  m4v::Append(input, m4v::Vop(2, 0, 2, 5));
  CBitStreamMPEG4Video framer;
  const std::vector<TVop> frames = Frame(framer, input, 9);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, 1);
  EXPECT_EQ(frames[1].type, 2);
  EXPECT_EQ(frames[2].type, 3);
  EXPECT_EQ(Join(frames), input);
  EXPECT_DOUBLE_EQ(frames[0].durationMs, 1000.0 / CBitStreamMPEG4Video::kFallbackFrameRate);
  IUnknown* setting = nullptr;
  EXPECT_EQ(framer.GetSetting(&setting), S_OK);
  EXPECT_EQ(setting, nullptr);
}

TEST(Mpeg4VideoFramer, DescribesTheStreamFromItsVol) {
  VolParams p;
  p.width = 352;
  p.height = 288;
  p.aspect = 2;  // 12:11 pixels
  p.resolution = 30000;
  p.fixedIncrement = 1001;
  p.interlaced = true;
  const TStream s = SmallStream(p);
  CBitStreamMPEG4Video framer;
  const std::vector<TVop> frames = Frame(framer, s.bytes, 100);
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_NEAR(frames[0].durationMs, 1001.0 / 30.0, 1e-9);
  IUnknown* setting = nullptr;
  ASSERT_EQ(framer.GetSetting(&setting), S_OK);
  ASSERT_NE(setting, nullptr);
  ComPtr<IVideoFormatInfo> info = QueryAs<IVideoFormatInfo>(setting);
  setting->Release();
  ASSERT_TRUE(info);
  int32_t fourcc = 0, version = 0, width = 0, height = 0, x = 0, y = 0, profile = 0, level = 0;
  double rate = 0;
  VARIANT_BOOL interlaced = 0;
  info->get_FourCC(&fourcc);
  info->get_Version(&version);
  info->get_Width(&width);
  info->get_Height(&height);
  info->get_FrameRate(&rate);
  info->get_AspectX(&x);
  info->get_AspectY(&y);
  info->get_Profile(&profile);
  info->get_Level(&level);
  info->get_Interlaced(&interlaced);
  EXPECT_EQ(fourcc, kFourCC_MP4V);
  EXPECT_EQ(version, 4);
  EXPECT_EQ(width, 352);
  EXPECT_EQ(height, 288);
  EXPECT_DOUBLE_EQ(rate, 30000.0 / 1001.0);
  EXPECT_EQ(x, 4);  // 352 x 12 : 288 x 11
  EXPECT_EQ(y, 3);
  EXPECT_EQ(profile, 0);  // profile_and_level_indication 0x01: simple profile, level 1
  EXPECT_EQ(level, 1);
  EXPECT_NE(interlaced, 0);
  SAFEARRAY* config = nullptr;
  ASSERT_EQ(info->get_SequenceHeader(&config), S_OK);
  ASSERT_NE(config, nullptr);
  const Bytes expectedConfig(s.frames[0].begin(), s.frames[0].end() - static_cast<std::ptrdiff_t>(m4v::Vop(0, 0, 0, Bits(p), 300).size()));
  EXPECT_EQ(config->rgsabound[0].cElements, expectedConfig.size());
  SafeArrayDestroy(config);
}

TEST(Mpeg4VideoFramer, AVolWithoutFixedRateIsTimedByItsVopsStep) {
  VolParams p;
  p.resolution = 25;
  p.fixedRate = false;
  const TStream s = SmallStream(p);
  CBitStreamMPEG4Video framer;
  const std::vector<TVop> frames = Frame(framer, s.bytes, 1000);
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(framer.FrameIncrement(), 1);
  for (const TVop& f : frames) EXPECT_DOUBLE_EQ(f.durationMs, 40.0);
}

// ---- stream kind ------------------------------------------------------------------------

struct ProbeCase {
  const char* name;
  Bytes bytes;
  EVideoSyntax expected;
};

Bytes Codes(std::initializer_list<uint8_t> ids) {
  Bytes b;
  for (uint8_t id : ids) {
    m4v::Append(b, m4v::StartCode(id));
    b.insert(b.end(), {0x55, 0x66});
  }
  return b;
}

class VideoSyntax : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(VideoSyntax, IsToldByTheFirstDecisiveStartCode) {
  EXPECT_EQ(ProbeVideoSyntax(GetParam().bytes.data(), GetParam().bytes.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoSyntax,
    ::testing::Values(ProbeCase{"VisualObjectSequence", Codes({0xB0}), EVideoSyntax::Mpeg4},
                      ProbeCase{"SliceBeforeVop", Codes({0x47, 0xB6}), EVideoSyntax::Mpeg12},
                      ProbeCase{"VopAlone", Codes({0xB6}), EVideoSyntax::Mpeg4},
                      ProbeCase{"VideoObjectThenLayer", Codes({0x00, 0x20}), EVideoSyntax::Mpeg4},
                      ProbeCase{"GovThenVop", Codes({0xB3, 0xB6}), EVideoSyntax::Mpeg4},
                      ProbeCase{"SequenceThenGop", Codes({0xB3, 0xB8}), EVideoSyntax::Mpeg12},
                      ProbeCase{"PictureThenSlice", Codes({0x00, 0x01}), EVideoSyntax::Mpeg12},
                      ProbeCase{"ExtensionThenSlice", Codes({0xB5, 0x01}), EVideoSyntax::Mpeg12},
                      ProbeCase{"HighSlice", Codes({0x90}), EVideoSyntax::Mpeg12},
                      ProbeCase{"NoStartCode", Bytes(100, 0x33), EVideoSyntax::Unknown},
                      ProbeCase{"OnlyAmbiguous", Codes({0x00, 0xB5, 0x00}), EVideoSyntax::Unknown}),
    [](const auto& info) { return std::string(info.param.name); });

struct TDemuxed {
  std::vector<uint16_t> ids;
  std::vector<TVop> video;
  int32_t newStreams = 0;
};

TDemuxed DemuxPs(const Bytes& ps, bool enableFirst = false) {
  TDemuxed out;
  ComPtr<IQELPSDemuxer> d;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, d.Out()), S_OK);
  if (!d) return out;
  if (enableFirst) d->put_StreamEnabled(0xE000, VARIANT_TRUE);
  ComPtr<ISampleData> s;
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, s.Out()), S_OK);
  s->Allocate(static_cast<int32_t>(ps.size()));
  uint8_t* buffer = nullptr;
  s->get_Buffer(&buffer);
  std::copy(ps.begin(), ps.end(), buffer);
  int32_t created = 0;
  EXPECT_EQ(d->SendData(s.Get(), &created), S_OK);
  out.newStreams += created;
  EXPECT_EQ(d->SendData(nullptr, &created), S_OK);
  out.newStreams += created;
  int32_t count = 0;
  d->get_StreamsCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    d->StreamIDGetAt(i, &id);
    out.ids.push_back(id);
  }
  for (int guard = 0; guard < 10000; ++guard) {
    ComPtr<IUnknown> frame;
    EXPECT_EQ(d->ReceiveData(0xE000, frame.Out()), S_OK);
    if (!frame) break;
    out.video.push_back(ReadVop(frame.Get()));
  }
  return out;
}

// Packs of one packet each, the payload cut in pieces of `piece` bytes; stamps[k] on packet k.
Bytes PackInPs(const Bytes& es, size_t piece, const std::vector<int64_t>& stamps = {}, bool map = false) {
  PsBuilder b;
  size_t k = 0;
  for (size_t at = 0; at < es.size(); at += piece, ++k) {
    b.Pack2(static_cast<int64_t>(k) * 300);
    if (map && k == 0) {
      uint8_t bytes[kSingleStreamMapBytes];
      WriteSingleStreamMap(kStreamTypeMpeg4Visual, 0xE0, bytes);
      b.Raw(Bytes(bytes, bytes + sizeof bytes));
    }
    PesOptions o;
    if (k < stamps.size()) o.pts = stamps[k];
    b.Pes2(0xE0, Bytes(es.begin() + static_cast<std::ptrdiff_t>(at),
                       es.begin() + static_cast<std::ptrdiff_t>(std::min(es.size(), at + piece))),
           o);
  }
  b.End();
  return b.bytes;
}

TEST(Mpeg4VideoDetection, AMapNamesTheStreamEvenWhenItsStartCodesSayNothing) {
  const TStream s = SmallStream(VolParams{});
  // The first packet holds only coded data: nothing but the map tells the syntax.
  Bytes es(500, 0x66);
  m4v::Append(es, s.bytes);
  const TDemuxed withMap = DemuxPs(PackInPs(es, 400, {}, true));
  ASSERT_EQ(withMap.ids, std::vector<uint16_t>{0xE000});
  EXPECT_EQ(withMap.newStreams, 1);
  ASSERT_EQ(withMap.video.size(), s.frames.size());
  EXPECT_EQ(withMap.video[0].fourcc, kFourCC_MP4V);
  EXPECT_EQ(withMap.video[0].bytes, s.frames[0]);
}

TEST(Mpeg4VideoDetection, StartCodesTellTheStreamWithoutAMap) {
  const TStream s = SmallStream(VolParams{});
  for (size_t piece : {size_t{100}, size_t{2000}}) {
    SCOPED_TRACE(piece);
    Bytes es(300, 0x66);  // a first packet that says nothing: the stream waits for one that does
    m4v::Append(es, s.bytes);
    const TDemuxed d = DemuxPs(PackInPs(es, piece));
    ASSERT_EQ(d.ids, std::vector<uint16_t>{0xE000});
    EXPECT_EQ(d.newStreams, 1);
    ASSERT_EQ(d.video.size(), s.frames.size());
    for (size_t k = 0; k < s.frames.size(); ++k) EXPECT_EQ(d.video[k].bytes, s.frames[k]) << k;
    // The same when the host names the stream before any input.
    const TDemuxed named = DemuxPs(PackInPs(es, piece), true);
    EXPECT_EQ(named.newStreams, 0);
    ASSERT_EQ(named.video.size(), s.frames.size());
    EXPECT_EQ(named.video[0].fourcc, kFourCC_MP4V);
  }
}

TEST(Mpeg4VideoDetection, VideoThatNeverShowsItsSyntaxGivesNoFrames) {
  // A visual object and a video object start (shared by both syntaxes), then coded data: not
  // one frame, not even at the end of the input.
  Bytes es = m4v::VisualObject();
  m4v::Append(es, m4v::VideoObject());
  es.resize(es.size() + 3000, 0x66);
  const TDemuxed d = DemuxPs(PackInPs(es, 700));
  EXPECT_EQ(d.ids, std::vector<uint16_t>{0xE000});
  EXPECT_TRUE(d.video.empty());
}

TEST(Mpeg4VideoDetection, MpegTwoVideoStaysMpegTwo) {
  // A sequence header, GOP and picture: the MPEG-1/2 framer.
  Bytes es = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18,
              0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
              0x00, 0x0F, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0x01, 0x12, 0x34, 0x00, 0x00, 0x01, 0x00, 0x00, 0x57, 0xFF, 0xF8};
  const TDemuxed d = DemuxPs(PackInPs(es, 1000));
  ASSERT_FALSE(d.video.empty());
  EXPECT_EQ(d.video[0].fourcc, kFourCC_MPG2);
}

// ---- times ------------------------------------------------------------------------------

TEST(Mpeg4VideoFramer, StampsGoToTheFirstVopBeginningInTheirPacketAndTheRestFollowTheirOwnTimes) {
  const VolParams p;  // 25 per second
  const TStream s = SmallStream(p);
  // Packets of 150 bytes: the first frame (about 370 bytes) spans three packets.
  const int64_t base = 900000;
  std::vector<int64_t> stamps(40, -1);
  stamps[0] = base;          // the I-VOP at 0
  stamps[1] = base + 99999;  // no frame begins in packet 1: never used
  const Bytes ps = PackInPs(s.bytes, 150, stamps);
  const TDemuxed d = DemuxPs(ps);
  ASSERT_EQ(d.video.size(), 7u);
  const int64_t times[] = {0, 3, 1, 2, 6, 4, 5};  // display times of the VOPs, in frames
  for (size_t k = 0; k < 7; ++k) {
    EXPECT_TRUE(d.video[k].hasTime) << k;
    EXPECT_EQ(d.video[k].ticks, base + times[k] * 3600) << k;
  }
}

}  // namespace
}  // namespace qelps::test

namespace qelps::test {
namespace {

// A VOP whose header the next start code cuts short (and one cut by the end of the input)
// keeps its coding type but has no display time of its own: the reads stop at the frame's
// end and do not take the bytes after it. The other VOPs keep theirs.
TEST(Mpeg4VideoFramer, AVopHeaderCutShortByTheFramesEndIsReadOnlyToThatEnd) {
  const VolParams p;  // 25 per second: 5 increment bits
  // coding type P, modulo_time_base 0, marker, then 4 of the 5 increment bits.
  const Bytes cut = {0x00, 0x00, 0x01, 0xB6, 0x40};
  std::vector<Bytes> frames;
  Bytes first = m4v::SequenceStart(p);
  m4v::Append(first, m4v::Vop(0, 0, 0, Bits(p), 300));
  frames.push_back(first);
  frames.push_back(m4v::Vop(1, 0, 1, Bits(p), 200));
  frames.push_back(cut);
  frames.push_back(m4v::Vop(1, 0, 3, Bits(p), 200));
  frames.push_back(m4v::Vop(1, 0, 4, Bits(p), 200));
  frames.push_back(cut);
  Bytes es;
  for (const Bytes& f : frames) m4v::Append(es, f);
  const int64_t base = 900000;
  const TDemuxed d = DemuxPs(PackInPs(es, 100, {base}));
  ASSERT_EQ(d.video.size(), frames.size());
  const int64_t times[] = {0, 1, -1, 3, 4, -1};  // in frames; -1: no time
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(d.video[k].bytes, frames[k]);
    EXPECT_EQ(d.video[k].type, k == 0 ? 1 : 2);
    EXPECT_EQ(d.video[k].hasTime, times[k] >= 0);
    if (times[k] >= 0) {
      EXPECT_EQ(d.video[k].ticks, base + times[k] * 3600);
    }
  }
}

// Position of the first start code that opens a frame (a header or a VOP), or the size.
size_t FirstFrameStart(const Bytes& b) {
  for (size_t p = 0; p + 4 <= b.size(); ++p) {
    if (b[p] != 0 || b[p + 1] != 0 || b[p + 2] != 1) continue;
    const uint8_t id = b[p + 3];
    if (id <= 0x2F || id == 0xB0 || id == 0xB2 || id == 0xB3 || id == 0xB5 || id == 0xB6) return p;
  }
  return b.size();
}

// Damaged streams (flipped bytes, cuts, spliced noise and start codes, zero runs) in random
// pieces: the framer ends, and every byte from the first frame on comes out, in order.
TEST(Mpeg4VideoFramer, DamagedStreamsLoseNoByte) {
  VolParams p;
  p.fixedRate = false;
  const TStream s = SmallStream(p);
  std::mt19937 rng(1234);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    Bytes input;
    for (int k = 0; k < 6; ++k) m4v::Append(input, s.bytes);
    const int damage = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int d = 0; d < damage && !input.empty(); ++d) {
      const size_t at = std::uniform_int_distribution<size_t>(0, input.size() - 1)(rng);
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: input[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + rng() % 300)));
                break;
        case 2: {
          Bytes noise = {0x00, 0x00, 0x01, static_cast<uint8_t>(rng())};
          for (int i = 0; i < 20; ++i) noise.push_back(static_cast<uint8_t>(rng()));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), noise.begin(), noise.end());
          break;
        }
        default: std::fill(input.begin() + static_cast<std::ptrdiff_t>(at),
                           input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + 9)), 0);
      }
    }
    CBitStreamMPEG4Video framer;
    const std::vector<TVop> frames = Frame(framer, input, std::uniform_int_distribution<size_t>(1, 700)(rng));
    const Bytes expected(input.begin() + static_cast<std::ptrdiff_t>(FirstFrameStart(input)), input.end());
    EXPECT_TRUE(Join(frames) == expected) << "out " << Join(frames).size() << " of " << expected.size();
  }
}

}  // namespace
}  // namespace qelps::test
