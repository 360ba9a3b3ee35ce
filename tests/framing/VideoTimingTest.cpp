// Video frame times: field pictures in program streams stamped per frame or per field, GOP
// time codes of the first group, and exact times and durations at NTSC rates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "FramingTestSupport.h"
#include "support/MpegVideoWriter.h"
#include "framing/CPESPacket.h"
#include "demux/CPSDemuxer.h"
#include "support/PsBuilder.h"
#include "framing/CBitStreamVideo.h"
#include "framing/CBitStreamVideoPullDown.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {
namespace {

constexpr int kI = 1, kP = 2, kB = 3;
constexpr int kTopField = 1, kBottomField = 2;

// One access unit of a generated stream: where its picture start code lies, and its PTS.
struct TUnit {
  std::size_t at;
  int64_t pts;
  bool firstField;
};

// A field-picture stream at 25 frames per second: `frames` frames in GOPs of I P B B P B B
// ..., each a top and a bottom field picture of varying size. Frame times in display order
// start at `base`; a second field is shown 1800 ticks after its first.
struct TFieldStream {
  std::vector<uint8_t> es;
  std::vector<TUnit> units;        // decoding order
  std::vector<int64_t> frameTimes;  // decoding order, 90 kHz
};

TFieldStream MakeFieldStream(int frames, int64_t base) {
  constexpr int kGop = 9;
  TFieldStream s;
  CMpegVideoWriter w;
  for (int f = 0; f < frames; ++f) {
    const int g = f / kGop, k = f % kGop;
    // Decoding order of a GOP: I0 P3 B1 B2 P6 B4 B5 P8 B7 (temporal references).
    static constexpr int kTr[kGop] = {0, 3, 1, 2, 6, 4, 5, 8, 7};
    static constexpr int kType[kGop] = {kI, kP, kB, kB, kP, kB, kB, kP, kB};
    if (k == 0) {
      if (g == 0) w.SequenceHeader({});
      w.GroupOfPictures(0, 0, 0, 0, true);
    }
    const int64_t time = base + (int64_t{g} * kGop + kTr[k]) * 3600;
    s.frameTimes.push_back(time);
    for (int field = 0; field < 2; ++field) {
      s.units.push_back({w.Size(), time + field * 1800, field == 0});
      w.CodedPicture(true, kTr[k], field == 0 ? kType[k] : (kType[k] == kI ? kP : kType[k]),
                     field == 0 ? kTopField : kBottomField, false, 1 + (f + field) % 3, 20 + (f * 37 + field * 53) % 140);
    }
  }
  s.es = w.Bytes();
  return s;
}

enum class ECut { kFramePackets, kFieldPackets, kFixedStampedPerFrame, kFixedStampedPerField };

// Multiplexes the stream one packet per pack. Aligned cuts start a packet at every frame (or
// field) and stamp it with that unit's time. Fixed cuts make packets of one size and stamp
// each with the first unit (frame, or field) whose picture start code begins in it, as a
// multiplexer writing fixed-size packs does.
std::vector<uint8_t> Multiplex(const TFieldStream& s, ECut cut) {
  std::vector<std::size_t> starts;
  std::vector<int64_t> stamps;
  const bool perFrame = cut == ECut::kFramePackets || cut == ECut::kFixedStampedPerFrame;
  if (cut == ECut::kFramePackets || cut == ECut::kFieldPackets) {
    for (const TUnit& u : s.units) {
      if (perFrame && !u.firstField) continue;
      // The first packet also holds the sequence and GOP headers before the picture.
      starts.push_back(starts.empty() ? 0 : u.at);
      stamps.push_back(u.pts);
    }
  } else {
    constexpr std::size_t kPayload = 300;
    for (std::size_t at = 0; at < s.es.size(); at += kPayload) {
      starts.push_back(at);
      int64_t stamp = -1;
      for (const TUnit& u : s.units)
        if ((u.firstField || !perFrame) && u.at >= at && u.at < at + kPayload) {
          stamp = u.pts;
          break;
        }
      stamps.push_back(stamp);
    }
  }
  PsBuilder b;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : s.es.size();
    b.Pack2(static_cast<int64_t>(i) * 300);
    b.Pes2(0xE0, std::vector<uint8_t>(s.es.begin() + static_cast<long>(starts[i]), s.es.begin() + static_cast<long>(end)),
           {.pts = stamps[i]});
  }
  b.End();
  return b.bytes;
}

std::vector<TOutFrame> DemuxVideo(const std::vector<uint8_t>& ps, std::size_t piece) {
  CPSDemuxer demuxer;
  std::vector<TOutFrame> frames;
  const auto drain = [&] {
    for (;;) {
      ComPtr<IUnknown> out;
      EXPECT_EQ(demuxer.ReceiveData(0xE000, out.Out()), S_OK);
      if (!out) return;
      frames.push_back(ReadVideoSample(out.Get()));
    }
  };
  for (std::size_t at = 0; at < ps.size(); at += piece) {
    demuxer.SendBytes(ps.data() + at, std::min(piece, ps.size() - at), nullptr);
    drain();
  }
  demuxer.SendEnd(nullptr);
  drain();
  return frames;
}

// Every frame of a field pair is timed at its first field, whichever way it was packed: the
// stamp of a packet holding a second field belongs to that field and to no later frame.
TEST(FieldPictureTiming, FramesTakeTheirFirstFieldsTimeWhateverThePacketCut) {
  const TFieldStream s = MakeFieldStream(100, 90000);
  const struct {
    const char* name;
    ECut cut;
  } cases[] = {{"a packet per frame", ECut::kFramePackets},
               {"a packet per field", ECut::kFieldPackets},
               {"fixed packets stamped per frame", ECut::kFixedStampedPerFrame},
               {"fixed packets stamped per field", ECut::kFixedStampedPerField}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> ps = Multiplex(s, c.cut);
    for (std::size_t piece : {std::size_t{777}, ps.size()}) {
      const std::vector<TOutFrame> frames = DemuxVideo(ps, piece);
      ASSERT_EQ(frames.size(), s.frameTimes.size());
      EXPECT_TRUE(Concat(frames) == s.es);
      for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].hasTime) << i;
        EXPECT_DOUBLE_EQ(frames[i].time, static_cast<double>(s.frameTimes[i]) / 90.0) << i;
        EXPECT_DOUBLE_EQ(frames[i].duration, 40.0) << i;
      }
    }
  }
}

// The first group's time code counts its pictures at the rate of the sequence header just
// before it; a picture later in display order than the time code's is shown that many frames
// on. No packets: the time code is the only time.
TEST(GopTimeCode, FirstGroupCountsItsPicturesAtTheSequenceRate) {
  struct TCase {
    int frameRateCode;
    int pictures;
    int temporalReference;
    double ms;
  };
  const TCase cases[] = {
      {3, 12, 0, 3610480.0},                         // 01:00:10:12 at 25 frames per second
      {3, 12, 2, 3610560.0},                         // an open GOP's I picture two frames on
      {4, 12, 0, 3610000.0 + 12 * 1001.0 / 30.0},    // 30000/1001: 400.4 ms, not truncated
      {7, 59, 1, 3610000.0 + 60 * 1001.0 / 60.0},    // 60000/1001
      {3, 0, 0, 3610000.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.frameRateCode * 10000 + c.pictures * 100 + c.temporalReference);
    TSequenceParams p;
    p.frameRateCode = c.frameRateCode;
    CMpegVideoWriter w;
    w.SequenceHeader(p);
    w.GroupOfPictures(1, 0, 10, c.pictures, c.temporalReference == 0);
    w.CodedPicture(true, c.temporalReference, kI);
    for (int tr = 0; tr < c.temporalReference; ++tr) w.CodedPicture(true, tr, kB);
    for (std::size_t piece : {std::size_t{5}, w.Size()}) {
      CBitStreamVideo framer;
      const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes(), piece);
      ASSERT_EQ(frames.size(), static_cast<std::size_t>(1 + c.temporalReference));
      ASSERT_TRUE(frames[0].hasTime);
      EXPECT_NEAR(frames[0].time, c.ms, 1e-6);
    }
  }
}

// A video PES packet holding payload, stamped when pts >= 0.
RefPtr<CPESPacket> VideoPacket(const std::vector<uint8_t>& payload, int64_t pts) {
  std::vector<uint8_t> bytes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  storage->Append(bytes.data(), static_cast<int32_t>(bytes.size()));
  RefPtr<CPESPacket> packet = MakeRef<CPESPacket>();
  EXPECT_EQ(packet->SetBytes(storage.Get(), 0, static_cast<int32_t>(bytes.size())), 0);
  packet->stream_id = 0xE0;
  packet->payloadOffset = 9;
  packet->headerInfo.emplace();
  packet->headerInfo->hasPts = pts >= 0 ? 1 : 0;
  packet->headerInfo->pts = pts >= 0 ? pts : 0;
  return packet;
}

// 3:2 pull-down at 30000/1001 frames per second, stamped at the first frame and at one frame
// later on with a 90 kHz time as a multiplexer rounds it. Every other frame is timed from the
// last stamp by the fields shown since, exactly; each duration reaches the next frame's time,
// so that durations add up to the time span.
TEST(ExactFrameTimes, PullDownAtNtscRateAddsUpWithoutDrift) {
  TSequenceParams p;
  p.frameRateCode = 4;
  constexpr int kGop = 10;
  constexpr int kFrames = 200 * kGop;
  constexpr int kStampedDisplay = 1001;  // its time on the 27 MHz clock is no whole 90 kHz tick
  constexpr int64_t kBase = 900000;
  constexpr int64_t kField = 450450;  // 27 MHz
  // Display order: 3 and 2 fields alternating.
  std::vector<int64_t> clock(kFrames + 1, 0);
  std::vector<int> fields(kFrames);
  for (int d = 0; d < kFrames; ++d) {
    fields[d] = d % 2 == 0 ? 3 : 2;
    clock[d + 1] = clock[d] + fields[d] * kField;
  }
  const int64_t stampedPts = kBase + (clock[kStampedDisplay] + 150) / 300;
  // Decoding order of each GOP: I0 P2 B1 P4 B3 P6 B5 P8 B7 P9.
  constexpr int kOrder[kGop] = {0, 2, 1, 4, 3, 6, 5, 8, 7, 9};
  CBitStreamVideoPullDown framer;
  std::vector<int> displayOf;  // by decoding index
  for (int g = 0; g < kFrames / kGop; ++g) {
    for (int k = 0; k < kGop; ++k) {
      const int tr = kOrder[k];
      const int d = g * kGop + tr;
      displayOf.push_back(d);
      CMpegVideoWriter w;
      if (g == 0 && k == 0) w.SequenceHeader(p);
      if (k == 0) w.GroupOfPictures(0, 0, 0, 0, true);
      w.CodedPicture(true, tr, k == 0 ? kI : (tr % 2 == 1 && tr != 9 ? kB : kP), 3, fields[d] == 3, 1, 16);
      const int64_t pts = d == 0 ? kBase : d == kStampedDisplay ? stampedPts : -1;
      ASSERT_TRUE(framer.AddPacket(VideoPacket(w.Bytes(), pts).Get()));
    }
  }
  const auto reference = [&](int d) {
    return d < kStampedDisplay ? kBase * 300 + clock[d]
                               : stampedPts * 300 + (clock[d] - clock[kStampedDisplay]);
  };
  std::vector<TOutFrame> frames;
  for (;;) {
    int32_t r = framer.FindFrame();
    if (r != 0) r = framer.FinishFrame();
    if (r != 0) break;
    IUnknown* out = nullptr;
    ASSERT_EQ(framer.TakeSample(&out), S_OK);
    if (!out) continue;
    frames.push_back(ReadVideoSample(out));
    out->Release();
  }
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
  std::vector<const TOutFrame*> byDisplay(kFrames);
  for (int i = 0; i < kFrames; ++i) byDisplay[displayOf[i]] = &frames[i];
  for (int d = 0; d < kFrames; ++d) {
    SCOPED_TRACE(d);
    const TOutFrame& f = *byDisplay[d];
    ASSERT_TRUE(f.hasTime);
    EXPECT_DOUBLE_EQ(f.time, static_cast<double>(reference(d)) / 27000.0);
    EXPECT_DOUBLE_EQ(f.duration, static_cast<double>(fields[d] * kField) / 27000.0);
  }
  EXPECT_DOUBLE_EQ(byDisplay[kStampedDisplay]->time, static_cast<double>(stampedPts) / 90.0);  // kept as stamped
  // A host adding up the durations from a stamp arrives at the time of the next stamp's
  // predecessor exactly, and at the last frame's time.
  double sum = byDisplay[kStampedDisplay]->time;
  for (int d = kStampedDisplay; d + 1 < kFrames; ++d) sum += byDisplay[d]->duration;
  EXPECT_NEAR(sum, byDisplay[kFrames - 1]->time, 1e-6);
}

}  // namespace
}  // namespace qelps::test
