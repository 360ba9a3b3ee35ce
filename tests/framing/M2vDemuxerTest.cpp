// The raw video demultiplexer cut real encoder output and generated streams into frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "FramingTestSupport.h"
#include "support/MpegVideoWriter.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

// One encoder run and what must be read back from it. The format fields are compared with the
// stream's description, while frameMs and gop give the expected durations and GOP times.
struct TFixture {
  const char* name;
  const char* command;
  int width;
  int height;
  double frameRate;
  // The shape of the whole picture, not of a pixel: the 352x288 fixture passes no -aspect and
  // expects 11:9, which is 352:288 reduced.
  int aspectX;
  int aspectY;
  int version;
  // The NTSC row's 3003 / 90.0 is about 33.367 ms, one frame at 30000/1001 frames per second.
  double frameMs;  // duration of one frame
  int gop;         // pictures per GOP
};
// gtest finds this by argument lookup and names the fixture in failure messages instead of dumping
// the struct's bytes.
void PrintTo(const TFixture& f, std::ostream* os) { *os << f.name; }

// ffmpeg writes frame pictures only, with a GOP header before every I picture.
const TFixture kFixtures[] = {
    {"pal_mpeg2_gop15_b2.m2v",
     "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2 -c:v mpeg2video -g 15 -bf 2 "
     "-aspect 16:9 -f mpeg2video {out}",
     720, 576, 25.0, 16, 9, 2, 40.0, 15},
    {"cif_mpeg1_gop12_b2.m1v",
     "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg1video -g 12 -bf 2 "
     "-f mpeg1video {out}",
     352, 288, 25.0, 11, 9, 1, 40.0, 12},
    {"ntsc_mpeg2_2997.m2v",
     "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 -c:v mpeg2video -g 18 -bf 2 "
     "-aspect 4:3 -f mpeg2video {out}",
     720, 480, 29.970029970029973, 4, 3, 2, 3003 / 90.0, 18},
};

class M2vFixtureTest : public ::testing::TestWithParam<TFixture> {};

TEST_P(M2vFixtureTest, FramesConcatenateToTheInputAndCarryTheFormat) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const TFixture& fx = GetParam();
  const std::string path = MakeFixture(fx.name, fx.command);
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> input = ReadFileBytes(path);
  ASSERT_GT(input.size(), 1000u);

  // The object is kept by the test, not made inside DemuxRaw, because its format description is
  // read after the frames are out.
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  ASSERT_TRUE(demuxer);
  const std::vector<TOutFrame> frames = DemuxRaw(demuxer.Get(), input);

  // Every byte once, in order, and one frame per picture.
  EXPECT_TRUE(Concat(frames) == input);
  // Picture start codes end in 00, so counting them counts pictures; that equals the number of
  // frames only because these streams have no field pairs.
  ASSERT_EQ(frames.size(), FindStartCodes(input, 0x00).size());
  // The clips last two seconds, and adding 0.5 rounds to the nearest whole frame: 2 * 29.97 + 0.5
  // = 60.44 gives 60, and 2 * 25 + 0.5 gives 50.
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 * fx.frameRate + 0.5));

  // Each frame begins with a start code of a header or a picture and holds exactly one picture.
  std::size_t withSequence = 0;
  for (const TOutFrame& f : frames) {
    ASSERT_GE(f.bytes.size(), 8u);
    EXPECT_TRUE(f.bytes[0] == 0 && f.bytes[1] == 0 && f.bytes[2] == 1);
    // B3 opens a sequence header, B8 a GOP header and 00 a picture. Headers must travel with the
    // picture that follows them, so a frame may begin with any of the three.
    EXPECT_TRUE(f.bytes[3] == 0xB3 || f.bytes[3] == 0xB8 || f.bytes[3] == 0x00);
    EXPECT_EQ(FindStartCodes(f.bytes, 0x00).size(), 1u);
    if (f.bytes[3] == 0xB3) ++withSequence;
    EXPECT_NEAR(f.duration, fx.frameMs, 1e-9);
  }
  EXPECT_GE(withSequence, 1u);
  EXPECT_EQ(frames[0].bytes[3], 0xB3);
  EXPECT_EQ(frames[0].pictureType, 1);
  EXPECT_TRUE(frames[0].discontinuity);
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_FALSE(frames[i].discontinuity);
  // Frames opening a GOP are I pictures timed from the GOP time code, which names the GOP's
  // first picture in display order: in these open GOPs two B pictures come before the I.
  int gops = 0;
  for (const TOutFrame& f : frames) {
    if (FindStartCodes(f.bytes, 0xB8).empty()) continue;
    EXPECT_EQ(f.pictureType, 1);
    EXPECT_TRUE(f.hasTime);
    // Half a frame of tolerance still catches a time that is one picture off. In the PAL stream
    // GOP 2 has to start within 20 ms of 2 * 15 * 40 = 1200 ms.
    EXPECT_NEAR(f.time, gops * fx.gop * fx.frameMs, fx.frameMs / 2) << "GOP " << gops;
    ++gops;
  }
  // Division rounded up, since the last GOP may be short: 50 frames in GOPs of 15 give (50 + 14) /
  // 15 = 4.
  EXPECT_EQ(gops, (static_cast<int>(frames.size()) + fx.gop - 1) / fx.gop);
  EXPECT_TRUE(frames[0].hasTime);
  EXPECT_EQ(frames[0].time, 0.0);

  IUnknown* setting = nullptr;
  ASSERT_EQ(demuxer->StreamSettingByID(0, &setting), S_OK);
  ASSERT_NE(setting, nullptr);
  ComPtr<IVideoFormatInfo> info = QueryAs<IVideoFormatInfo>(setting);
  // QueryAs holds a reference of its own, so the one handed out by StreamSettingByID is given back
  // here.
  setting->Release();
  ASSERT_TRUE(info);
  int32_t v = 0;
  double rate = 0;
  info->get_Width(&v);
  EXPECT_EQ(v, fx.width);
  info->get_Height(&v);
  EXPECT_EQ(v, fx.height);
  info->get_FrameRate(&rate);
  // Compared exactly, so the NTSC literal in the table has to match the reported rate to the last
  // bit.
  EXPECT_EQ(rate, fx.frameRate);
  info->get_AspectX(&v);
  EXPECT_EQ(v, fx.aspectX);
  info->get_AspectY(&v);
  EXPECT_EQ(v, fx.aspectY);
  info->get_Version(&v);
  EXPECT_EQ(v, fx.version);
  info->get_FourCC(&v);
  // The format description tells MPEG-1 from MPEG-2, whereas ReadVideoSample expects kFourCC_MPG2
  // on the samples of both.
  EXPECT_EQ(v, fx.version == 1 ? kFourCC_MPG1 : kFourCC_MPG2);
}

// Tests are named by index because gtest does not accept the dots of the file names in a parameter
// name.
INSTANTIATE_TEST_SUITE_P(Encoders, M2vFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) { return std::to_string(info.index); });

// Field pictures: a GOP of field pairs, then frame pictures.
std::vector<uint8_t> FieldPictureStream(int pairs) {
  CMpegVideoWriter w;
  TSequenceParams p;
  w.SequenceHeader(p);
  w.GroupOfPictures(0, 0, 0, 0, true);
  for (int i = 0; i < pairs; ++i) {
    const int type = i == 0 ? 1 : 2;
    w.CodedPicture(true, i, type, 1);              // top field
    w.CodedPicture(true, i, i == 0 ? 2 : type, 2);  // bottom field
  }
  // With four pairs the stream has 8 + 1 + 2 = 11 pictures making 6 frames, and this frame picture
  // is the one at index 4 that holds a single picture start code.
  w.CodedPicture(true, pairs, 2, 3);
  w.CodedPicture(true, pairs + 1, 2, 2);  // a bottom field first this time
  w.CodedPicture(true, pairs + 1, 2, 1);
  // The end code has to stay with the last frame, as the joined frames must equal the whole input.
  w.SequenceEnd();
  return w.Bytes();
}

TEST(M2vDemuxer, FieldPairsComeOutAsOneFrame) {
  const std::vector<uint8_t> input = FieldPictureStream(4);
  // Single bytes spread each start code over four sends, so both the code and the pairing of
  // fields have to survive between calls.
  for (std::size_t piece : {std::size_t{1}, std::size_t{13}, input.size()}) {
    const std::vector<TOutFrame> frames = DemuxRaw(input, {.piece = piece});
    ASSERT_EQ(frames.size(), 6u) << "piece " << piece;
    EXPECT_TRUE(Concat(frames) == input);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const std::size_t pictures = FindStartCodes(frames[i].bytes, 0x00).size();
      EXPECT_EQ(pictures, i == 4 ? 1u : 2u) << "frame " << i;
    }
    EXPECT_EQ(frames[0].pictureType, 1);  // the type of the first field
    EXPECT_EQ(frames[1].pictureType, 2);
  }
}

// Pieces of every size, and asking again while nothing new has arrived, give the same frames.
TEST(M2vDemuxer, PieceSizeAndRepeatedPollsDoNotChangeTheFrames) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string path = MakeFixture(
      "cif_mpeg2_1s.m2v",
      "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 1 -c:v mpeg2video -g 12 -bf 2 -b:v 800k "
      "-f mpeg2video {out}");
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> input = ReadFileBytes(path);
  const std::vector<TOutFrame> reference = DemuxRaw(input);
  // The reference is checked against the input first; otherwise a fault shared by all piece sizes
  // would go unnoticed below.
  ASSERT_EQ(reference.size(), 25u);
  ASSERT_TRUE(Concat(reference) == input);
  struct TCase {
    std::size_t piece;
    int extraPolls;
  };
  // Small pieces leave start codes half arrived, and the extra polls ask again in just that state:
  // {3, 8} gets nine empty answers after each three bytes. The comparison covers type, time,
  // duration and discontinuity as well as bytes.
  for (const TCase c : {TCase{1, 0}, TCase{7, 3}, TCase{2048, 5}, TCase{1000000, 0}, TCase{3, 8}}) {
    const std::vector<TOutFrame> frames = DemuxRaw(input, {.piece = c.piece, .extraPolls = c.extraPolls});
    ASSERT_EQ(frames.size(), reference.size()) << "piece " << c.piece;
    for (std::size_t i = 0; i < frames.size(); ++i)
      ASSERT_EQ(frames[i], reference[i]) << "piece " << c.piece << " frame " << i;
  }
}

// One thread pushes, another pulls: the object's lock keeps the frames whole and in order.
TEST(M2vDemuxer, SendAndReceiveFromTwoThreads) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  for (int g = 0; g < 20; ++g) {
    w.GroupOfPictures(0, 0, g, 0, true);
    for (int i = 0; i < 6; ++i) w.CodedPicture(true, i, i ? 2 : 1, 3, false, 4, 300);
  }
  const std::vector<uint8_t> input = w.Bytes();
  const std::vector<TOutFrame> reference = DemuxRaw(input);
  ASSERT_EQ(reference.size(), 120u);
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    for (std::size_t at = 0; at < input.size(); at += 1000) {
      ComPtr<IUnknown> sample = MakeDataSample(input.data() + at, std::min<std::size_t>(1000, input.size() - at));
      demuxer->SendData(sample.Get(), nullptr);
    }
    demuxer->SendData(nullptr, nullptr);
    // Set only after the null sample has gone in, so a reader that sees it knows the last picture
    // can already be closed.
    sent = true;
  });
  std::vector<TOutFrame> frames;
  for (;;) {
    // Read before ReceiveData, not after. Were it read after an empty answer, the sender could
    // deliver the last bytes and set the flag in between, and the loop would leave with frames
    // still waiting.
    const bool ended = sent;
    IUnknown* out = nullptr;
    ASSERT_EQ(demuxer->ReceiveData(0, &out), S_OK);
    if (!out) {
      if (ended) break;  // everything was sent before this empty answer
      continue;
    }
    frames.push_back(ReadVideoSample(out));
    out->Release();
  }
  sender.join();
  ASSERT_EQ(frames.size(), reference.size());
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], reference[i]) << i;
}

// The end of input closes the last picture where the input ends: no end code is added to it.
TEST(M2vDemuxer, LastFrameEndsWhereTheInputEnds) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, 1);
  w.CodedPicture(true, 1, 2);  // ends inside slice data, without any end code
  const std::vector<uint8_t>& input = w.Bytes();
  const std::vector<TOutFrame> frames = DemuxRaw(input);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(Concat(frames) == input);
  const std::vector<uint8_t>& last = frames.back().bytes;
  ASSERT_GE(last.size(), 4u);
  EXPECT_TRUE(std::equal(last.end() - 4, last.end(), input.end() - 4));
  // B9 is the sequence end code. The writer put none in, so one found here would have been made up
  // on the way.
  EXPECT_TRUE(FindStartCodes(last, 0xB9).empty());
}

TEST(M2vDemuxer, InputAfterTheEndIsIgnoredUntilClear) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, 1);
  const std::vector<uint8_t> input = w.Bytes();
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  // DemuxRaw has already sent the null sample, so from here on the object is past its end of
  // input.
  std::vector<TOutFrame> frames = DemuxRaw(demuxer.Get(), input);
  ASSERT_EQ(frames.size(), 1u);
  ComPtr<IUnknown> more = MakeDataSample(input.data(), input.size());
  // Late input is still answered with S_OK, so only the unchanged frame count shows that it was
  // dropped.
  EXPECT_EQ(demuxer->SendData(more.Get(), nullptr), S_OK);
  Drain(demuxer.Get(), frames);
  EXPECT_EQ(frames.size(), 1u);
  // Clear opens the object for input again; without it the second run would return no frames.
  EXPECT_EQ(demuxer->Clear(), S_OK);
  frames = DemuxRaw(demuxer.Get(), input);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].bytes == input);
}

// Clear in the middle of a picture: the picture is given up with the input, and the next
// input is cut as if it came first.
TEST(M2vDemuxer, ClearInsideAPictureStartsAfresh) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  for (int i = 0; i < 6; ++i) w.CodedPicture(true, i, i ? 2 : 1, 3, false, 4, 600);
  const std::vector<uint8_t> input = w.Bytes();
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  std::vector<TOutFrame> frames;
  // Sends a little over half of the input and no end, so some frames are already out while the
  // last picture begun is still open.
  ComPtr<IUnknown> half = MakeDataSample(input.data(), input.size() / 2 + 101);
  ASSERT_EQ(demuxer->SendData(half.Get(), nullptr), S_OK);
  Drain(demuxer.Get(), frames);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(demuxer->Clear(), S_OK);
  frames = DemuxRaw(demuxer.Get(), input, {.piece = 700});
  // Six frames that join to exactly the input show that nothing of the abandoned picture was put
  // in front of the new stream.
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_TRUE(Concat(frames) == input);
}

TEST(M2vDemuxer, RestartDropsTheFormatAndMarksTheNextSample) {
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, 1);
  w.CodedPicture(true, 1, 2);
  const std::vector<uint8_t> first = w.Bytes();
  TSequenceParams other;
  other.width = 352;
  other.height = 288;
  CMpegVideoWriter w2;
  w2.SequenceHeader(other);
  w2.GroupOfPictures(0, 0, 0, 0, true);
  w2.CodedPicture(true, 0, 1);
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  std::vector<TOutFrame> frames = DemuxRaw(demuxer.Get(), first);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_TRUE(frames[0].discontinuity);
  EXPECT_FALSE(frames[1].discontinuity);
  // The first run ended its input, so Restart must also open the object again. The next frame is
  // marked discontinuous, and the description must then give the width of the second stream's
  // header.
  ASSERT_EQ(demuxer->Restart(), S_OK);
  frames = DemuxRaw(demuxer.Get(), w2.Bytes());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frames[0].discontinuity);
  IUnknown* setting = nullptr;
  ASSERT_EQ(demuxer->StreamSettingByID(0, &setting), S_OK);
  ASSERT_NE(setting, nullptr);
  ComPtr<IVideoFormatInfo> info = QueryAs<IVideoFormatInfo>(setting);
  setting->Release();
  int32_t width = 0;
  info->get_Width(&width);
  EXPECT_EQ(width, 352);
}

TEST(M2vDemuxer, StreamTableAndSwitches) {
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  ASSERT_TRUE(demuxer);
  // A made-up address that is never followed. It tells an output left alone from one set to null,
  // which S_OK by itself does not.
  IUnknown* const untouched = reinterpret_cast<IUnknown*>(uintptr_t{0x5a5a});
  IUnknown* out = untouched;
  EXPECT_EQ(demuxer->ReceiveData(0, &out), S_OK);
  EXPECT_EQ(out, untouched);
  out = untouched;
  EXPECT_EQ(demuxer->StreamSettingByID(0, &out), S_OK);  // nothing to describe yet
  EXPECT_EQ(out, untouched);

  int32_t count = 0;
  EXPECT_EQ(demuxer->get_StreamsCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  uint16_t id = 7;
  // Index 5 lies past the single stream, yet the call succeeds and writes id 0; starting from 7
  // proves the write. An unknown id given to StreamMediaTypeByID instead leaves its output as it
  // was.
  EXPECT_EQ(demuxer->StreamIDGetAt(5, &id), S_OK);
  EXPECT_EQ(id, 0);
  int32_t type = -5;
  EXPECT_EQ(demuxer->StreamMediaTypeByID(1, &type), S_OK);
  EXPECT_EQ(type, -5);
  EXPECT_EQ(demuxer->StreamMediaTypeByID(0, &type), S_OK);
  EXPECT_EQ(type, 200);
  // The only stream cannot be switched off: the request is answered with S_FALSE and the stream
  // still reads as enabled.
  EXPECT_EQ(demuxer->put_StreamEnabled(0, VARIANT_FALSE), S_FALSE);
  VARIANT_BOOL enabled = 0;
  EXPECT_EQ(demuxer->get_StreamEnabled(0, &enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(demuxer->put_AutoCorrect(VARIANT_TRUE), S_OK);
  VARIANT_BOOL correct = 0;
  EXPECT_EQ(demuxer->get_AutoCorrect(&correct), S_OK);
  EXPECT_EQ(correct, VARIANT_TRUE);
  EXPECT_EQ(demuxer->ReceiveData(0, nullptr), E_POINTER);

  // The state read back is the one held; the next read gives the framer's own.
  EXPECT_EQ(demuxer->put_SearchState(1), S_OK);
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  w.CodedPicture(true, 0, 1);
  w.CodedPicture(true, 1, 2);
  // The default options carry search state 0, which DemuxRaw does not pass on, so the 1 set above
  // is in force for this run.
  std::vector<TOutFrame> frames = DemuxRaw(demuxer.Get(), w.Bytes());
  EXPECT_EQ(frames.size(), 2u);
  int32_t state = -1;
  EXPECT_EQ(demuxer->get_SearchState(&state), S_OK);
  EXPECT_EQ(state, 1);
  // Two reads in a row differ, 1 and then 0, so code that wants the framer's present state has to
  // read twice.
  EXPECT_EQ(demuxer->get_SearchState(&state), S_OK);
  EXPECT_EQ(state, 0);
}

// Late binding reaches the two properties of the object's own interface, and nothing else.
TEST(M2vDemuxer, DispatchReachesSearchStateAndAutoCorrect) {
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  ASSERT_TRUE(demuxer);
  struct TName {
    const char16_t* name;
    HRESULT hr;
    DISPID id;
  };
  // Names match in any letter case and with a get_ or put_ prefix, both leading to the same id.
  // Restart is a real method but has no id here, and SearchStates shows that a longer name does
  // not match by its beginning.
  for (const TName n : {TName{u"searchstate", S_OK, 501001}, TName{u"PUT_AutoCorrect", S_OK, 501002},
                        TName{u"get_SearchState", S_OK, 501001}, TName{u"Restart", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
                        TName{u"SearchStates", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}}) {
    const OLECHAR* names[] = {n.name};
    DISPID id = 12345;
    EXPECT_EQ(demuxer->GetIDsOfNames(IID_IUnknown, names, 1, 1033, &id), n.hr);
    // A failed lookup overwrites the id with DISPID_UNKNOWN instead of leaving 12345 in place.
    EXPECT_EQ(id, n.id);
  }

  VARIANT arg;
  VarInit(&arg);
  // A 16-bit value goes in and a 32-bit one comes back, so the put has to convert its argument.
  arg.vt = VT_I2;
  arg.iVal = 2;
  // Automation passes the new value of a property as an argument named DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&arg, &named, 1, 1};
  EXPECT_EQ(demuxer->Invoke(501001, IID_IUnknown, 1033, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  VARIANT result;
  VarInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(demuxer->Invoke(501001, IID_IUnknown, 1033, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 2);
  int32_t state = 0;
  demuxer->get_SearchState(&state);
  EXPECT_EQ(state, 2);

  // put points at arg, so changing arg changes what the next Invoke sends. Text that is no number
  // cannot become a boolean, and argError must go from 99 to 0, the index of the bad argument.
  arg.vt = VT_BSTR;
  arg.bstrVal = BstrFromUtf8("not a number");
  uint32_t argError = 99;
  EXPECT_EQ(demuxer->Invoke(501002, IID_IUnknown, 1033, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);
  // The caller still owns its arguments after Invoke, so the string is freed here.
  VarClear(&arg);
  EXPECT_EQ(demuxer->Invoke(501002, IID_IUnknown, 1033, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(demuxer->Invoke(500010, IID_IUnknown, 1033, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST(M2vDemuxer, SearchStateDropsPicturesBeforeTheFirstSequenceHeader) {
  CMpegVideoWriter w;
  for (int i = 0; i < 3; ++i) w.CodedPicture(true, i + 3, 2);  // joined in the middle of a GOP
  // Marks where the sequence header begins; with the search on, the output must be the input from
  // this byte on.
  const std::size_t lead = w.Size();
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 2, 0, true);
  w.CodedPicture(true, 0, 1);
  w.CodedPicture(true, 1, 2);
  const std::vector<uint8_t> input = w.Bytes();

  // Without the search the three leading pictures come out too, 3 + 2 = 5 frames.
  const std::vector<TOutFrame> all = DemuxRaw(input);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(Concat(all) == input);
  // Pieces of five bytes split the header across sends, so the search has to carry on from one
  // call to the next.
  const std::vector<TOutFrame> waited = DemuxRaw(input, {.piece = 5, .searchState = 1});
  ASSERT_EQ(waited.size(), 2u);
  EXPECT_TRUE(Concat(waited) == std::vector<uint8_t>(input.begin() + lead, input.end()));
  EXPECT_EQ(waited[0].time, 2000.0);
}

// Damaged input: nothing crashes or hangs, and what is whole still comes out whole.
TEST(M2vDemuxer, DamagedInputNeverStopsTheDemultiplexer) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  CMpegVideoWriter w;
  w.SequenceHeader({});
  w.GroupOfPictures(0, 0, 0, 0, true);
  for (int i = 0; i < 8; ++i) w.CodedPicture(true, i, i ? 2 : 1, 3, false, 3, 200);
  const std::vector<uint8_t> good = w.Bytes();

  std::vector<uint8_t> noise(50000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());

  struct TCase {
    const char* what;
    std::vector<uint8_t> input;
  };
  std::vector<TCase> cases;
  cases.push_back({"random bytes", noise});
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3)});
  std::vector<uint8_t> spliced(good.begin(), good.begin() + good.size() / 2);
  spliced.insert(spliced.end(), noise.begin(), noise.begin() + 3000);
  spliced.insert(spliced.end(), good.begin() + good.size() / 2, good.end());
  cases.push_back({"noise spliced in", spliced});
  std::vector<uint8_t> flipped = good;
  // Inverts bytes 5, 102, 199 and so on. The first start code stays whole, while later headers and
  // slice data may be hit.
  for (std::size_t i = 5; i < flipped.size(); i += 97) flipped[i] ^= 0xFF;
  cases.push_back({"flipped bytes", flipped});
  cases.push_back({"only a start code prefix", {0, 0, 1}});
  // Sequence, GOP, picture and extension start codes with no payload between them, so each header
  // is cut short by the next code.
  cases.push_back({"header start codes only", {0, 0, 1, 0xB3, 0, 0, 1, 0xB8, 0, 0, 1, 0, 0, 0, 1, 0xB5}});

  for (const TCase& c : cases) {
    // None of the inputs is empty, so the piece that equals the whole input is never zero.
    for (std::size_t piece : {std::size_t{1}, std::size_t{333}, c.input.size()}) {
      const std::vector<TOutFrame> frames = DemuxRaw(c.input, {.piece = piece});
      // Frames are runs of input bytes, in input order, never overlapping.
      auto from = c.input.begin();
      for (const TOutFrame& f : frames) {
        // An empty frame would be found anywhere by the search below and prove nothing.
        ASSERT_FALSE(f.bytes.empty()) << c.what;
        // Damaged bytes may be dropped, so the next frame need not follow directly. Searching from
        // the end of the previous match allows gaps but no step back: after a match on bytes 0 to
        // 99, the next one can begin at 100 at the earliest.
        auto at = std::search(from, c.input.end(), f.bytes.begin(), f.bytes.end());
        ASSERT_TRUE(at != c.input.end()) << c.what << ", piece " << piece;
        from = at + static_cast<std::ptrdiff_t>(f.bytes.size());
      }
    }
  }
  // The intact end of the spliced stream still comes out frame by frame.
  const std::vector<TOutFrame> frames = DemuxRaw(spliced);
  ASSERT_FALSE(frames.empty());
  // Compared from the back, so the last frame must be exactly the tail of the input, however much
  // was lost around the noise.
  EXPECT_TRUE(std::equal(frames.back().bytes.rbegin(), frames.back().bytes.rend(), spliced.rbegin()));
}

// A stream that never has a sequence header still comes out, without a format description.
TEST(M2vDemuxer, StreamWithoutSequenceHeader) {
  CMpegVideoWriter w;
  w.GroupOfPictures(0, 0, 0, 0, true);
  for (int i = 0; i < 4; ++i) w.CodedPicture(true, i, i ? 2 : 1);
  const std::vector<uint8_t> input = w.Bytes();
  ComPtr<IQELm2vDemuxer> demuxer = NewM2vDemuxer();
  const std::vector<TOutFrame> frames = DemuxRaw(demuxer.Get(), input);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_TRUE(Concat(frames) == input);
  EXPECT_EQ(frames[1].duration, 0.0);  // no frame rate known
  IUnknown* setting = nullptr;
  EXPECT_EQ(demuxer->StreamSettingByID(0, &setting), S_OK);
  // The pointer is still null because the call succeeds without writing when there is no format to
  // describe.
  EXPECT_EQ(setting, nullptr);
  // With the search on, the demultiplexer waits for a sequence header that never comes, and even
  // the end of input releases no picture.
  EXPECT_TRUE(DemuxRaw(input, {.searchState = 1}).empty());
}

}  // namespace
}  // namespace qelps::test
