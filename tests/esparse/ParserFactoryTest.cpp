/*
 * Pins down how a stream id and an external type select the stream class, format, number and
 * parser kind, one table row per case. The factory is then asked for a video parser, which must
 * come back as the concrete class, and for the kind without a parser, which must give null. A last
 * test covers the queue: first-in first-out order, null results when empty, and reuse after it has
 * run dry.
 */
#include "esparse/ParserFactory.h"

#include <gtest/gtest.h>

#include "ParserTestSupport.h"
#include "esparse/CMPEG12Parser.h"
#include "esparse/CQuery.h"

namespace qelps::test {
namespace {

struct KindCase {
  uint16_t streamId;
  int32_t extType;
  int32_t streamClass;
  int32_t format;
  // Taken from a different part of the id by family: 0xE3FF gives 3 and 0xDF00 gives 31, both from
  // the high byte, while 0xBD8F gives 7 from the low three bits.
  uint8_t number;
  EParserKind parser;
};

class StreamKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(StreamKinds, FollowTheIdentifierTable) {
  const KindCase& c = GetParam();
  const TStreamKind k = ClassifyStream(c.streamId, c.extType);
  EXPECT_EQ(k.streamClass, c.streamClass);
  EXPECT_EQ(k.formatCode, c.format);
  EXPECT_EQ(k.streamNumber, c.number);
  EXPECT_EQ(k.parser, c.parser);
}

// Many rows sit on the edges of a range: 0xBDA7 is still LPCM but 0xBDA8 has no parser, and 0xBD3F
// is a subpicture but 0xBD40 is not. 0xE3FF and 0xD0FF show that the low byte does not disturb the
// number there.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamKinds,
    ::testing::Values(
        KindCase{0xE000, 0, 1, 0, 0, EParserKind::Mpeg12Video},
        KindCase{0xE3FF, 0, 1, 0, 3, EParserKind::Mpeg12Video},
        KindCase{0xEF00, 1, 1, 1, 15, EParserKind::Mpeg4Video},
        KindCase{0xC000, 0, 2, 1, 0, EParserKind::MpegAudio},
        KindCase{0xDF00, 2, 2, 2, 31, EParserKind::MpegAudio},
        KindCase{0xC100, 5, 2, 1, 1, EParserKind::MpegAudio},
        KindCase{0xBDA7, 0, 2, 0, 7, EParserKind::Lpcm},
        KindCase{0xBD80, 0, 2, 3, 0, EParserKind::Ac3},
        KindCase{0xBD8F, 0, 2, 4, 7, EParserKind::Dts},
        KindCase{0xBD3F, 0, 3, 0, 7, EParserKind::Subpicture},
        KindCase{0xBD40, 0, 3, 0, 0, EParserKind::None},
        KindCase{0xBDA8, 0, 3, 0, 0, EParserKind::None},
        KindCase{0xBF00, 0, 3, 0, 0, EParserKind::None},
        KindCase{0xD000 | 0xFF, 0, 2, 1, 16, EParserKind::MpegAudio},
        KindCase{0x0000, 0, 3, 0, 0, EParserKind::None}));

TEST(ParserFactory, BuildsTheVideoParserAndNothingForKindsWithoutOne) {
  FakeHost host = HostWithDelay(360);
  auto video = CreateParser(EParserKind::Mpeg12Video, host);
  ASSERT_NE(video, nullptr);
  EXPECT_NE(dynamic_cast<CMPEG12Parser*>(video.get()), nullptr);
  EXPECT_NE(video->AsVideoParser(), nullptr);
  EXPECT_EQ(video->AsAudioParser(), nullptr);
  EXPECT_EQ(video->GetFormatBlock(), nullptr);
  EXPECT_EQ(CreateParser(EParserKind::None, host), nullptr);
}

TEST(CQuery, IsAFifoThatOwnsItsElements) {
  CQuery<int> q;
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Head(), nullptr);
  for (int i = 1; i <= 4; ++i) q.Push(std::make_unique<int>(i));
  EXPECT_EQ(q.Count(), 4);
  EXPECT_EQ(*q.Head(), 1);
  EXPECT_EQ(*q.Tail(), 4);
  int sum = 0;
  // Folding the values into decimal digits checks order and count at once: 1, 12, 123, 1234. The
  // pops below then show that iterating removed nothing.
  for (int& v : q) sum = sum * 10 + v;
  EXPECT_EQ(sum, 1234);
  EXPECT_EQ(*q.Pop(), 1);
  EXPECT_EQ(*q.Pop(), 2);
  // Pushed while 3 and 4 still wait, so it must come out after them.
  q.Push(std::make_unique<int>(5));
  EXPECT_EQ(*q.Pop(), 3);
  EXPECT_EQ(*q.Pop(), 4);
  EXPECT_EQ(*q.Pop(), 5);
  EXPECT_TRUE(q.Empty());
  // Popping the last element has to reset the tail as well as the head.
  EXPECT_EQ(q.Tail(), nullptr);
  q.Push(std::make_unique<int>(6));
  q.Clear();
  EXPECT_EQ(q.Count(), 0);
}

}  // namespace
}  // namespace qelps::test
