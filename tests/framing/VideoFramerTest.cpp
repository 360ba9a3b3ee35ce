// The video framers: payload queue and packet lookup, time stamps, display-order timing,
// start-up search, frame order correction and the format description.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "FramingTestSupport.h"
#include "support/MpegVideoWriter.h"
#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "framing/CBitStreamVideo.h"
#include "framing/CBitStreamVideoPullDown.h"
#include "framing/CRawVideoDemuxer.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "storage/CStreamStorage.h"

namespace qelps::test {
namespace {

// The picture_coding_type values as written into the picture header.
constexpr int kI = 1, kP = 2, kB = 3;

// A video PES packet: 9 header bytes (no PES header fields beyond the flags) and the payload.
RefPtr<CPESPacket> VideoPacket(const std::vector<uint8_t>& payload, bool hasPts = false, int64_t pts = 0) {
  // The header data length in the last byte is 0, so the payload starts at byte 9. No time stamp
  // is written into these bytes; it goes straight into headerInfo below.
  std::vector<uint8_t> bytes = {0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  RefPtr<CStreamStorage> storage = CStreamStorage::Create();
  storage->Append(bytes.data(), static_cast<int32_t>(bytes.size()));
  RefPtr<CPESPacket> packet = MakeRef<CPESPacket>();
  EXPECT_EQ(packet->SetBytes(storage.Get(), 0, static_cast<int32_t>(bytes.size())), 0);
  // Nothing parses the header in these tests, so the fields a parser would set are filled in by
  // hand.
  packet->stream_id = 0xE0;
  packet->payloadOffset = 9;
  packet->headerInfo.emplace();
  packet->headerInfo->hasPts = hasPts ? 1 : 0;
  packet->headerInfo->pts = pts;
  return packet;
}

// Takes the half-open range [from, to).
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, std::size_t from, std::size_t to) {
  return std::vector<uint8_t>(b.begin() + from, b.begin() + to);
}

// Takes every frame the framer has ready (finishing at the end when asked to).
std::vector<TOutFrame> TakeAll(CBitStreamFrameParser& framer, bool finish) {
  std::vector<TOutFrame> frames;
  for (;;) {
    // Nonzero means that no further frame is complete. Only then is FinishFrame asked to close the
    // tail, so the last picture cannot be cut off while whole frames are still ahead of it.
    int32_t r = framer.FindFrame();
    if (r != 0 && finish) r = framer.FinishFrame();
    if (r != 0) break;
    IUnknown* out = nullptr;
    EXPECT_EQ(framer.TakeSample(&out), S_OK);
    // A null sample with S_OK is not the end; the loop goes on with the next frame.
    if (!out) continue;
    frames.push_back(ReadVideoSample(out));
    out->Release();
  }
  return frames;
}

// Looks positions up on both sides of the queue's midpoint and at every packet edge, then again
// after the front has been dropped.
TEST(PayloadQueue, FindPacketAtWalksFromEitherEnd) {
  CBitStreamVideoPullDown framer;
  // The storage takes in payload only: 100 + 50 + 30 + 20 = 200, without the 9 header bytes of
  // each packet.
  for (std::size_t size : {100u, 50u, 30u, 20u}) ASSERT_TRUE(framer.AddPacket(VideoPacket(std::vector<uint8_t>(size, 0x11)).Get()));
  ASSERT_EQ(framer.Storage()->GetSize(), 200);
  struct TCase {
    int64_t position;
    int packet;  // index in queue order, -1 none
    int64_t offset;
  };
  // Packets hold [0,100) [100,150) [150,180) [180,200); the midpoint is 100.
  for (const TCase c : {TCase{0, 0, 0}, TCase{99, 0, 99}, TCase{100, 1, 0}, TCase{149, 1, 49}, TCase{150, 2, 0},
                        TCase{199, 3, 19}, TCase{200, 3, 20}}) {
    int64_t offset = -1;
    // The end position 200 still belongs to the last packet, with offset 20, which is one past its
    // last byte.
    CPESPacket* found = framer.FindPacketAt(c.position, &offset);
    ASSERT_NE(found, nullptr) << c.position;
    EXPECT_EQ(found->GetPayloadSize(), std::vector<int64_t>({100, 50, 30, 20})[c.packet]) << c.position;
    EXPECT_EQ(offset, c.offset) << c.position;
  }
  // Dropping the first packet through SkipTo inside the second.
  EXPECT_EQ(framer.SkipTo(120), 0);
  EXPECT_EQ(framer.PacketCount(), 3u);
  EXPECT_EQ(framer.Discarded(), 100);
  int64_t offset = -1;
  ASSERT_NE(framer.FindPacketAt(120, &offset), nullptr);
  EXPECT_EQ(offset, 20);
  // A position in a dropped packet finds nothing.
  EXPECT_EQ(framer.FindPacketAt(50), nullptr);

  CBitStreamVideoPullDown empty;
  EXPECT_EQ(empty.FindPacketAt(0), nullptr);
  EXPECT_FALSE(empty.AddPacket(nullptr));
}

// Runs the same stream twice through one framer with ClearData in between. The second run must
// mark its first sample and take its own PTS, with nothing carried over from the first.
TEST(PayloadQueue, ClearDataDropsEverythingAndMarksTheNextSample) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  w.CodedPicture(true, 1, kP);
  CBitStreamVideoPullDown framer;
  ASSERT_TRUE(framer.AddPacket(VideoPacket(w.Bytes(), true, 9000).Get()));
  // No start code follows the second picture, so it takes the finishing step to bring it out.
  std::vector<TOutFrame> frames = TakeAll(framer, true);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].discontinuity);
  EXPECT_FALSE(frames[1].discontinuity);
  EXPECT_TRUE(framer.HasFormat());
  framer.ClearData();
  EXPECT_FALSE(framer.HasFormat());
  EXPECT_EQ(framer.PacketCount(), 0u);
  IUnknown* setting = nullptr;
  // S_OK with a null pointer is the answer when there is no format, so callers must test the
  // pointer as well.
  EXPECT_EQ(framer.GetSetting(&setting), S_OK);  // nothing left to build it from
  EXPECT_EQ(setting, nullptr);
  ASSERT_TRUE(framer.AddPacket(VideoPacket(w.Bytes(), true, 90000).Get()));
  // No frame has been taken since the clear; the sequence header in the queued payload is enough.
  EXPECT_EQ(framer.GetSetting(&setting), S_OK);  // built anew from the data at hand
  ASSERT_NE(setting, nullptr);
  setting->Release();
  frames = TakeAll(framer, true);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].discontinuity);
  // 90000 ticks / 90 = 1000 ms.
  EXPECT_EQ(frames[0].time, 1000.0);
}

// A packet handed over is queued itself only when nobody else holds it: the framer consumes
// time stamps in its queued packets, which must not reach a packet someone still holds.
TEST(VideoFramer, HandedOverPacketIsCopiedWhileHeldElsewhere) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  w.CodedPicture(true, 1, kP);
  for (const bool heldElsewhere : {false, true}) {
    CBitStreamVideoPullDown framer;
    RefPtr<CPESPacket> packet = VideoPacket(w.Bytes(), true, 9000);
    CPESPacket* original = packet.Get();
    // The second reference is what makes the packet count as held elsewhere. Without it the moved
    // reference is the only one and the very same object must be queued.
    RefPtr<CPESPacket> keeper = heldElsewhere ? packet : RefPtr<CPESPacket>();
    ASSERT_TRUE(framer.AddPacket(std::move(packet)));
    EXPECT_EQ(framer.OldestPacket() == original, !heldElsewhere);
    const std::vector<TOutFrame> frames = TakeAll(framer, true);
    ASSERT_EQ(frames.size(), 2u);
    // Copied or not, the framer must see the stamp: 9000 / 90 = 100 ms.
    EXPECT_EQ(frames[0].time, 100.0);
    if (heldElsewhere) {
      EXPECT_EQ(keeper->headerInfo->hasPts, 1);  // the copy's stamp was consumed
    }
  }
  EXPECT_FALSE(CBitStreamVideo().AddPacket(RefPtr<CPESPacket>()));
}

// Times from the packets: a picture takes the PTS of the packet holding its picture start
// code once; a frame that begins with a sequence header falls back to that header's packet.
TEST(VideoFramer, PicturesTakePacketTimeStampsOnce) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  const std::size_t picture0 = w.Size();
  w.CodedPicture(true, 0, kI);
  const std::size_t picture1 = w.Size();
  w.CodedPicture(true, 1, kP);
  w.CodedPicture(true, 2, kP);  // same packet as picture 1: its PTS is not taken twice
  const std::size_t picture3 = w.Size();
  w.CodedPicture(true, 3, kP);
  const std::vector<uint8_t>& es = w.Bytes();

  CBitStreamVideoPullDown framer;
  // The cut two bytes before picture 0 puts the end of the GOP header and the whole picture start
  // code into the next packet, which has no PTS. Frame 0 therefore falls back to 1000 from the
  // packet with the sequence header.
  ASSERT_TRUE(framer.AddPacket(VideoPacket(Slice(es, 0, picture0 - 2), true, 1000).Get()));  // sequence + GOP
  ASSERT_TRUE(framer.AddPacket(VideoPacket(Slice(es, picture0 - 2, picture1)).Get()));       // picture 0, no PTS
  ASSERT_TRUE(framer.AddPacket(VideoPacket(Slice(es, picture1, picture3), true, 8200).Get()));
  ASSERT_TRUE(framer.AddPacket(VideoPacket(Slice(es, picture3, es.size()), true, 20000).Get()));
  const std::vector<TOutFrame> frames = TakeAll(framer, true);
  ASSERT_EQ(frames.size(), 4u);
  // The frames joined together must be the input, with no byte lost or repeated at the packet
  // edges.
  EXPECT_TRUE(Concat(frames) == es);
  EXPECT_DOUBLE_EQ(frames[0].time, 1000 / 90.0);
  EXPECT_DOUBLE_EQ(frames[1].time, 8200 / 90.0);
  // Picture 2 follows picture 1 by one period at 25 frames per second, 90000 / 25 = 3600 ticks.
  EXPECT_DOUBLE_EQ(frames[2].time, (8200 + 3600) / 90.0);  // interpolated
  EXPECT_DOUBLE_EQ(frames[3].time, 20000 / 90.0);
}

struct TDurationCase {
  int frameRateCode;
  bool repeatFirstField;
  // The expected duration in 90 kHz ticks; the sample reports it in milliseconds, hence the
  // division by 90 in the test.
  double ticks;
};

class VideoFramerDuration : public ::testing::TestWithParam<TDurationCase> {};

// A frame lasts 90000 / rate ticks, and half as much again with a repeated field: at 29.97 frames
// per second 3003 becomes 4504.5.
TEST_P(VideoFramerDuration, FollowsTheFrameRateAndRepeatedFields) {
  const TDurationCase c = GetParam();
  TSequenceParams p;
  p.frameRateCode = c.frameRateCode;
  CMpegVideoWriter w;
  w.SequenceHeader(p);
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI, 3, c.repeatFirstField);
  w.CodedPicture(true, 1, kP, 3, c.repeatFirstField);
  CBitStreamVideo framer;
  const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes());
  ASSERT_EQ(frames.size(), 2u);
  for (const TOutFrame& f : frames) EXPECT_DOUBLE_EQ(f.duration, c.ticks / 90.0);
}

// Code 7 with a repeated field gives 1501.5 x 1.5 = 2252.25. Codes 0 and 15 name no frame rate,
// and the duration must then be 0.
INSTANTIATE_TEST_SUITE_P(Rates, VideoFramerDuration,
                         ::testing::Values(TDurationCase{4, false, 3003}, TDurationCase{4, true, 4504.5},
                                           TDurationCase{3, false, 3600}, TDurationCase{3, true, 5400},
                                           TDurationCase{1, false, 3753.75}, TDurationCase{8, false, 1500},
                                           TDurationCase{7, true, 2252.25},
                                           TDurationCase{0, false, 0}, TDurationCase{15, false, 0}));

// The data is fed without packet time stamps, so the GOP time code is the only source of a time.
// It times the picture right after the GOP header and no other.
TEST(VideoFramer, GopTimeCodeTimesThePictureWithoutPackets) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  w.GroupOfPictures(0, 0, 1, 12, true);  // 00:00:01 and 12 pictures at 25 frames per second
  w.CodedPicture(true, 0, kI);
  w.CodedPicture(true, 1, kP);
  CBitStreamVideo framer;
  const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes(), 3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].time, 0.0);
  EXPECT_EQ(frames[1].time, 1480.0);  // trunc(1000 + 12 x 3600 / 90) x 90 ticks
  EXPECT_FALSE(frames[2].hasTime);    // no reordering stage: untimed
}

// Decoding order out, display order times.
TEST(VideoFramerPullDown, TimesPicturesInDisplayOrder) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  // Pairs of temporal reference and picture type, in decoding order.
  const int order[][2] = {{0, kI}, {3, kP}, {1, kB}, {2, kB}, {6, kP}, {4, kB}, {5, kB}};
  for (const auto& o : order) w.CodedPicture(true, o[0], o[1]);
  // The time code of 7 pictures places the second GOP at 7 x 40 = 280 ms, right behind the seven
  // pictures of the first. Its temporal references start again at 0.
  w.GroupOfPictures(0, 0, 0, 7, true);
  const int next[][2] = {{0, kI}, {2, kP}, {1, kB}};
  for (const auto& o : next) w.CodedPicture(true, o[0], o[1]);
  CBitStreamVideoPullDown framer;
  for (std::size_t piece : {std::size_t{1}, std::size_t{100000}}) {
    // The same framer serves both piece sizes, so nothing of the first pass may leak into the
    // second.
    framer.ClearData();
    const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes(), piece);
    ASSERT_EQ(frames.size(), 10u);
    const int types[] = {kI, kP, kB, kB, kP, kB, kB, kI, kP, kB};
    // Each time is the GOP's start plus 40 ms per temporal reference. In the second GOP the P
    // picture with reference 2 gets 280 + 80 = 360, ahead of the B picture with 320.
    const double ms[] = {0, 120, 40, 80, 240, 160, 200, 280, 360, 320};
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].pictureType, types[i]) << i;
      EXPECT_TRUE(frames[i].hasTime) << i;
      EXPECT_DOUBLE_EQ(frames[i].time, ms[i]) << i;
    }
  }
}

// 3:2 pull-down: pictures with a repeated field last one and a half frame periods.
TEST(VideoFramerPullDown, RepeatedFieldsLengthenTheInterpolatedTimes) {
  TSequenceParams p;
  p.frameRateCode = 4;  // 29.97
  CMpegVideoWriter w;
  w.SequenceHeader(p);
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI, 3, true);
  w.CodedPicture(true, 3, kP, 3, true);
  w.CodedPicture(true, 1, kB, 3, false);
  w.CodedPicture(true, 2, kB, 3, true);
  w.CodedPicture(true, 4, kP, 3, false);
  CBitStreamVideoPullDown framer;
  const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes());
  ASSERT_EQ(frames.size(), 5u);
  // Display order I0 B1 B2 P3 P4 with durations of 3 3 2 3 3 2 fields of 1501.5 ticks each.
  const double ticks[] = {0, 4504.5 + 3003 + 4504.5, 4504.5, 4504.5 + 3003, 4504.5 + 3003 + 4504.5 + 4504.5};
  // These are in decoding order, like the frames, and not in the display order of the comment
  // above.
  const double durations[] = {4504.5, 4504.5, 3003, 4504.5, 3003};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_DOUBLE_EQ(frames[i].time, ticks[i] / 90.0) << i;
    EXPECT_DOUBLE_EQ(frames[i].duration, durations[i] / 90.0) << i;
  }
}

TEST(VideoFramerPullDown, ParameterBitZeroDecidesWhetherUntimedIPicturesGetATime) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  w.CodedPicture(true, 1, kP);
  w.CodedPicture(true, 2, kI);  // no GOP header, no packet time
  w.CodedPicture(true, 3, kP);
  for (uint32_t params : {CBitStreamVideoPullDown::kDefaultParams, CBitStreamVideoPullDown::kDefaultParams & ~1u}) {
    CBitStreamVideoPullDown framer;
    framer.SetParams(params);
    const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].hasTime, (params & 1) != 0);
    if (frames[2].hasTime) {
      EXPECT_EQ(frames[2].time, 80.0);
    }
    EXPECT_TRUE(frames[3].hasTime);
    EXPECT_EQ(frames[3].time, 120.0);
  }
}

// Every picture comes out exactly once, whatever its temporal reference says.
TEST(VideoFramerPullDown, UntrustworthyTemporalReferencesNeverHoldPicturesBack) {
  std::mt19937 random(7);
  // The first two lists break the order by repeating or falling, the third has no order at all,
  // and the last jumps about at values above 100.
  struct TCase {
    const char* what;
    std::vector<int> references;
  };
  std::vector<TCase> cases = {{"all equal", std::vector<int>(400, 5)},
                              {"descending", {}},
                              {"random", {}},
                              {"above 100", {150, 151, 152, 150, 149, 160}}};
  for (int i = 0; i < 300; ++i) cases[1].references.push_back(1023 - i);
  // The field has 10 bits, so values stay within 0 to 1023.
  for (int i = 0; i < 300; ++i) cases[2].references.push_back(static_cast<int>(random() % 1024));
  for (const TCase& c : cases) {
    CMpegVideoWriter w;
    w.SequenceHeader({});
    w.GroupOfPictures(0, 0, 0, 0, false);
    // One short slice per picture keeps the pictures small, so that a 512-byte piece holds several
    // of them.
    for (std::size_t i = 0; i < c.references.size(); ++i) w.CodedPicture(true, c.references[i], i ? kP : kI, 3, false, 1, 8);
    CBitStreamVideoPullDown framer;
    std::vector<TOutFrame> frames;
    // Fed in pieces: output must keep flowing long before the end of input.
    const std::vector<uint8_t>& input = w.Bytes();
    std::size_t beforeEnd = 0;
    for (std::size_t at = 0; at < input.size(); at += 512) {
      framer.Storage()->Append(input.data() + at, static_cast<int32_t>(std::min<std::size_t>(512, input.size() - at)));
      beforeEnd += TakeAll(framer, false).size();
      // Checked after each piece: this bound on the held pictures is what shows that output does
      // not wait for the end of input.
      EXPECT_LE(framer.PendingCount(), CBitStreamVideoPullDown::kMaxPending + 1) << c.what;
    }
    const std::size_t atEnd = TakeAll(framer, true).size();
    // Only the number of pictures is checked. With references like these there is no right set of
    // times to compare with.
    EXPECT_EQ(beforeEnd + atEnd, c.references.size()) << c.what;
  }
}

TEST(VideoFramer, SearchStateTwoWithAutoCorrectRenumbersAndSkips) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, false);
  // Decoding order; on display the GOP reads B0 B1 I2 B3 B4 P5.
  const int gop[][2] = {{2, kI}, {0, kB}, {1, kB}, {5, kP}, {3, kB}, {4, kB}};
  for (const auto& o : gop) w.CodedPicture(true, o[0], o[1]);
  w.GroupOfPictures(0, 0, 0, 6, false);
  for (const auto& o : gop) w.CodedPicture(true, o[0], o[1]);
  CBitStreamVideo framer;
  framer.SetSearchState(2);
  framer.SetAutoCorrect(VARIANT_TRUE);
  const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes(), 9);
  // The two leading B pictures (references 0 and 1) are dropped; the rest of the first GOP is
  // renumbered from 0; the next I picture ends the correction.
  ASSERT_EQ(frames.size(), 10u);
  // In the first GOP 2 is taken off each reference, so 2 5 3 4 becomes 0 3 1 2. The second GOP
  // keeps its own numbers. That makes 12 - 2 = 10 frames.
  const int expected[] = {0, 3, 1, 2, 2, 0, 1, 5, 3, 4};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Start code id 0x00 is a picture, and each frame must hold exactly one.
    const std::vector<std::size_t> at = FindStartCodes(frames[i].bytes, 0x00);
    ASSERT_EQ(at.size(), 1u);
    const std::vector<uint8_t>& b = frames[i].bytes;
    // The 10-bit temporal reference follows the 4 start code bytes: 8 bits in the first byte and
    // the top 2 bits of the next.
    const int tr = (b[at[0] + 4] << 2) | (b[at[0] + 5] >> 6);
    EXPECT_EQ(tr, expected[i]) << i;
  }
  // The search is over once the correction has ended, and the state reads 0 again.
  EXPECT_EQ(framer.SearchState(), 0);
}

// A GOP with two pictures comes before the sequence header. State 1 must drop them even though the
// GOP is closed, because no sequence header has described them yet.
TEST(VideoFramer, SearchStateOneWaitsForASequenceHeader) {
  CMpegVideoWriter w;
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  w.CodedPicture(true, 1, kP);
  const std::size_t lead = w.Size();
  w.SequenceHeader({});
  w.CodedPicture(true, 0, kI);  // a sequence header without a GOP header
  w.CodedPicture(true, 1, kP);
  CBitStreamVideo framer;
  framer.SetSearchState(1);
  const std::vector<TOutFrame> frames = FeedFramer(framer, w.Bytes(), 11);
  ASSERT_EQ(frames.size(), 2u);
  // The output starts at the first byte of the sequence header, so the header stays attached to
  // the first frame.
  EXPECT_TRUE(Concat(frames) == std::vector<uint8_t>(w.Bytes().begin() + lead, w.Bytes().end()));
  EXPECT_TRUE(framer.HasFormat());
  // 40 ms is one period at 25 frames per second, which the framer can know only from the sequence
  // header.
  EXPECT_DOUBLE_EQ(frames[1].duration, 40.0);
}

// Dropping pictures is a loop, not a recursion, and dropped bytes are let go at once.
TEST(VideoFramer, LongRunsOfDroppedPicturesAreCheap) {
  CMpegVideoWriter w;
  // Bare picture headers with no slices and no sequence header before them, so in search state 1
  // each of them is dropped.
  for (int i = 0; i < 200000; ++i) w.Picture(i % 1024, kP);
  const std::size_t lead = w.Size();
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  CBitStreamVideo once;  // every dropped picture within one search
  once.SetSearchState(1);
  // All 200000 pictures are in the storage before the single FindFrame call. One stack frame per
  // dropped picture would make this call run out of stack.
  once.Storage()->Append(w.Bytes().data(), static_cast<int32_t>(lead));
  EXPECT_NE(once.FindFrame(), 0);

  CBitStreamVideo framer;
  framer.SetSearchState(1);
  constexpr std::size_t kPiece = 4096;
  for (std::size_t at = 0; at < lead; at += kPiece) {
    framer.Storage()->Append(w.Bytes().data() + at, static_cast<int32_t>(std::min(kPiece, lead - at)));
    ASSERT_NE(framer.FindFrame(), 0);
    // At most two pieces may stay in the storage, the newest one and a remainder of older data. If
    // the bytes were freed only when a frame is found, this would grow with each piece.
    ASSERT_LE(framer.Storage()->GetSize() - framer.Storage()->GetStart(), static_cast<int64_t>(2 * kPiece));
  }
  // The same framer goes on with the real stream, which shows that the long search left it in
  // working order.
  const std::vector<TOutFrame> frames =
      FeedFramer(framer, std::vector<uint8_t>(w.Bytes().begin() + lead, w.Bytes().end()));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pictureType, kI);
}

// Format descriptions of hand-made sequence headers.
struct TFormatCase {
  const char* what;
  TSequenceParams params;
  // In bits per second, already multiplied by 400; 0 goes with a variable rate.
  int32_t bitRate;
  VARIANT_BOOL constantRate;
  double frameRate;
  int32_t width, height, aspectX, aspectY, chroma, version, displayWidth, displayHeight, vbv;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of the raw bytes of the struct.
void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.what; }

// Starts from the defaults and applies one edit, so each case states only what differs. The
// lambdas passed in must not capture anything, since they convert to a plain function pointer.
TSequenceParams With(void (*edit)(TSequenceParams&)) {
  TSequenceParams p;
  edit(p);
  return p;
}

// The values follow the field order of TFormatCase. The rate extension supplies the bits above the
// 18-bit value, so 1 stands for 2^18 = 262144 units, and 0x3FFFF, all ones, means a variable rate.
// For CIF with square samples, 352:288 is reduced by 32 to 11:9. At 350 x 286 the aspect comes
// from the size rounded up to 352 x 288, while width and height are reported as written.
const TFormatCase kFormatCases[] = {
    {"mpeg2 pal 4:3", {}, 15000 * 400, VARIANT_TRUE, 25, 720, 576, 4, 3, 2, 2, 720, 576, 112},
    {"bit rate extension", With([](TSequenceParams& p) { p.bitRateValue = 0; p.bitRateExtension = 1; }),
     262144 * 400, VARIANT_TRUE, 25, 720, 576, 4, 3, 2, 2, 720, 576, 112},
    {"variable rate", With([](TSequenceParams& p) { p.bitRateValue = 0x3FFFF; }), 0, VARIANT_FALSE, 25, 720, 576, 4,
     3, 2, 2, 720, 576, 112},
    {"4:2:2, 16:9, frame rate extension, vbv extension",
     With([](TSequenceParams& p) {
       p.chromaFormat = 2;
       p.aspect = 3;
       // The rate is scaled by (n + 1) / (d + 1), here 2 / 1, so 25 becomes 50.
       p.frameRateExtensionN = 1;
       // The extension sits above the 10 bits of the header's field, so 1 adds 1024.
       p.vbvBufferSizeExtension = 1;
     }),
     15000 * 400, VARIANT_TRUE, 50, 720, 576, 16, 9, 0x10000, 2, 720, 576, 112 + 1024},
    {"display extension, square samples",
     With([](TSequenceParams& p) {
       // Square samples make the aspect that of the display size, reported as 704:576 without
       // reduction.
       p.aspect = 1;
       p.displayExtension = true;
       p.displayWidth = 704;
       p.displayHeight = 576;
     }),
     15000 * 400, VARIANT_TRUE, 25, 720, 576, 704, 576, 2, 2, 704, 576, 112},
    {"mpeg1 cif", With([](TSequenceParams& p) { p.mpeg2 = false; p.width = 352; p.height = 288; p.aspect = 1; p.bitRateValue = 2880; }),
     2880 * 400, VARIANT_TRUE, 25, 352, 288, 11, 9, 2, 1, 352, 288, 112},
    // Pel aspect 0.9157: w = trunc(352 x 10000 / 9157) = 384, gcd(288, 384) = 96.
    {"mpeg1 pel aspect 0.9157", With([](TSequenceParams& p) { p.mpeg2 = false; p.width = 352; p.height = 288; p.aspect = 8; }),
     15000 * 400, VARIANT_TRUE, 25, 352, 288, 4, 3, 2, 1, 352, 288, 112},
    {"mpeg1 odd size, rounded to macroblocks",
     With([](TSequenceParams& p) { p.mpeg2 = false; p.width = 350; p.height = 286; p.aspect = 1; }), 15000 * 400,
     VARIANT_TRUE, 25, 350, 286, 11, 9, 2, 1, 350, 286, 112},
};

class VideoFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(VideoFormat, DescribesTheSequenceHeader) {
  const TFormatCase& c = GetParam();
  CMpegVideoWriter w;
  w.SequenceHeader(c.params);
  // The display extension ends inside a byte. Size does not count pending bits, so without the
  // alignment headerBytes would come out one short in that case.
  w.AlignToByte();
  const std::size_t headerBytes = w.Size();
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(c.params.mpeg2, 0, kI);
  CBitStreamVideo framer;
  ASSERT_EQ(FeedFramer(framer, w.Bytes()).size(), 1u);
  IUnknown* setting = nullptr;
  ASSERT_EQ(framer.GetSetting(&setting), S_OK);
  ASSERT_NE(setting, nullptr);
  // The queried pointer takes a reference of its own, which is why the raw one can be released
  // right after it.
  ComPtr<IVideoFormatInfo> info = QueryAs<IVideoFormatInfo>(setting);
  setting->Release();
  ASSERT_TRUE(info);
  int32_t v = 0;
  VARIANT_BOOL b = 0;
  double d = 0;
  info->get_BitRate(&v);
  EXPECT_EQ(v, c.bitRate) << c.what;
  info->get_ConstantRate(&b);
  EXPECT_EQ(b, c.constantRate) << c.what;
  info->get_FrameRate(&d);
  EXPECT_DOUBLE_EQ(d, c.frameRate) << c.what;
  info->get_Width(&v);
  EXPECT_EQ(v, c.width) << c.what;
  info->get_Height(&v);
  EXPECT_EQ(v, c.height) << c.what;
  info->get_AspectX(&v);
  EXPECT_EQ(v, c.aspectX) << c.what;
  info->get_AspectY(&v);
  EXPECT_EQ(v, c.aspectY) << c.what;
  info->get_Chroma(&v);
  EXPECT_EQ(v, c.chroma) << c.what;
  info->get_Version(&v);
  EXPECT_EQ(v, c.version) << c.what;
  info->get_DisplayWidth(&v);
  EXPECT_EQ(v, c.displayWidth) << c.what;
  info->get_DisplayHeight(&v);
  EXPECT_EQ(v, c.displayHeight) << c.what;
  info->get_VbvBufferSize(&v);
  EXPECT_EQ(v, c.vbv) << c.what;
  info->get_Interlaced(&b);
  // All cases leave progressiveSequence at 0, so the MPEG-2 ones count as interlaced; MPEG-1 is
  // expected to be progressive.
  EXPECT_EQ(b, c.version == 2 ? VARIANT_TRUE : VARIANT_FALSE) << c.what;
  info->get_SubType(&v);
  EXPECT_EQ(v, 21);
  SAFEARRAY* sequence = nullptr;
  ASSERT_EQ(info->get_SequenceHeader(&sequence), S_OK);
  // The stored header includes the extensions and ends where the GOP header begins.
  EXPECT_EQ(SafeArrayCount(sequence), headerBytes) << c.what;
  uint8_t first = 0;
  // Byte 3 is the id after the prefix 00 00 01, and 0xB3 is the sequence header.
  SafeArrayGetByte(sequence, 3, &first);
  EXPECT_EQ(first, 0xB3);
  SafeArrayDestroy(sequence);
}

// Tests are named by index because the case names contain spaces and punctuation, which GoogleTest
// does not allow in test names.
INSTANTIATE_TEST_SUITE_P(Headers, VideoFormat, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(VideoFormat, QuantiserMatricesInRasterOrder) {
  TSequenceParams p;
  p.loadIntraMatrix = true;
  // Each value is its scan index plus 1, so a value found in the output tells which scan position
  // it came from.
  for (int i = 0; i < 64; ++i) p.intraMatrix[i] = static_cast<uint8_t>(i + 1);  // scan order
  CMpegVideoWriter w;
  w.SequenceHeader(p);
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, kI);
  CBitStreamVideo framer;
  framer.Storage()->Append(w.Bytes().data(), static_cast<int32_t>(w.Size()));
  IUnknown* setting = nullptr;
  ASSERT_EQ(framer.GetSetting(&setting), S_OK);  // built from the data at hand
  ASSERT_NE(setting, nullptr);
  ComPtr<IVideoFormatInfo> info = QueryAs<IVideoFormatInfo>(setting);
  setting->Release();
  SAFEARRAY* intra = nullptr;
  SAFEARRAY* nonIntra = nullptr;
  ASSERT_EQ(info->get_IntraMatrix(&intra), S_OK);
  ASSERT_EQ(info->get_NonIntraMatrix(&nonIntra), S_OK);
  uint8_t v = 0;
  // Raster positions of scan indices 0, 1, 2, 3 and 63 are 0, 1, 8, 16 and 63.
  const int raster[][2] = {{0, 1}, {1, 2}, {8, 3}, {16, 4}, {9, 5}, {63, 64}};
  // Scan index 2, value 3, must land at raster position 8, the start of the second row. An
  // unconverted matrix would have 9 there.
  for (const auto& r : raster) {
    SafeArrayGetByte(intra, r[0], &v);
    EXPECT_EQ(v, r[1]) << r[0];
  }
  // The sequence header loads no non-intra matrix, so the flat default of 16 applies.
  for (int i = 0; i < 64; ++i) {
    SafeArrayGetByte(nonIntra, i, &v);
    EXPECT_EQ(v, 16);
  }
  SafeArrayDestroy(intra);
  SafeArrayDestroy(nonIntra);
  // The reader stays where it was: frames still come out from the start.
  EXPECT_EQ(FeedFramer(framer, {}).size(), 1u);
}

// Damaged input cannot make the storage grow without bound: bytes no frame can use are let go.
TEST(RawVideoDemuxer, StorageStaysBoundedOnUnusableInput) {
  CRawVideoDemuxer demuxer;
  std::vector<uint8_t> filler(1 << 20, 0x55);
  // The bytes still kept: the storage's positions only grow, so its size alone would also count
  // what was let go.
  auto held = [&] { return demuxer.Framer().Storage()->GetSize() - demuxer.Framer().Storage()->GetStart(); };
  // Sends 48 MiB in pieces of 1 MiB. ReceiveData is called after each piece, and no more than 2
  // MiB may remain after it.
  for (int i = 0; i < 48; ++i) {  // no start code at all
    ASSERT_EQ(demuxer.Append(filler.data(), static_cast<int32_t>(filler.size())), S_OK);
    IUnknown* out = nullptr;
    ASSERT_EQ(demuxer.ReceiveData(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_LE(held(), 2 << 20);
  }
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.Picture(0, kI);
  ASSERT_EQ(demuxer.Append(w.Bytes().data(), static_cast<int32_t>(w.Size())), S_OK);
  // Here a picture is open and its bytes could still belong to a frame, so the bound is higher:
  // the largest frame allowed plus 2 MiB.
  for (int i = 0; i < 48; ++i) {  // a picture that never ends
    ASSERT_EQ(demuxer.Append(filler.data(), static_cast<int32_t>(filler.size())), S_OK);
    IUnknown* out = nullptr;
    ASSERT_EQ(demuxer.ReceiveData(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_LE(held(), CBitStreamVideo::kMaxFrameBytes + (2 << 20));
  }
  // Whole frames still come out afterwards.
  CMpegVideoWriter good;
  good.SequenceHeader({});
  good.GroupOfPictures(0, 0, 0, 0, true);
  good.CodedPicture(true, 0, kI);
  good.CodedPicture(true, 1, kP);
  ASSERT_EQ(demuxer.Append(good.Bytes().data(), static_cast<int32_t>(good.Size())), S_OK);
  // Without this the last picture would wait for a start code that never comes.
  demuxer.EndOfInput();
  std::vector<TOutFrame> frames;
  for (;;) {
    IUnknown* out = nullptr;
    ASSERT_EQ(demuxer.ReceiveData(&out), S_OK);
    if (!out) break;
    frames.push_back(ReadVideoSample(out));
    out->Release();
  }
  // Remains of the endless picture may come out ahead of the two good frames, so there is only a
  // lower limit, and the bytes are compared backwards from the end.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_TRUE(std::equal(good.Bytes().rbegin(), good.Bytes().rend(), Concat(frames).rbegin()));
}

}  // namespace
}  // namespace qelps::test
