// The MPEG-4 visual header readers and the program stream map reader on damaged bytes: every
// single-bit flip and every cut of valid headers (from the builder and from ffmpeg), and
// noise. Each read answers within the data it was given, and what it reports keeps within the
// field widths; a map is refused unless whole and checked.

#include <gtest/gtest.h>

#include <random>

#include "bitstream/CBitStream.h"
#include "esparse/CMPEG4Parser.h"
#include "esparse/ParserTestSupport.h"
#include "robustness/RobustInputs.h"
#include "storage/CStreamStorage.h"
#include "support/Mpeg4Builder.h"
#include "support/Peers.h"
#include "syntax/MPEG4VideoSyntax.h"
#include "syntax/ProgramStreamMap.h"

namespace qelps::test {
namespace {

// Reads every header kind from the bytes after a start code; checks what comes back.
void ReadAllKinds(const Bytes& body) {
  auto reader = [&] {
    auto storage = MakeRef<CStreamStorage>();
    if (!body.empty()) storage->Append(body.data(), static_cast<int32_t>(body.size()), true, nullptr);
    return MakeRef<CBitStream>(storage.Get());
  };
  const int64_t bits = static_cast<int64_t>(body.size()) * 8;
  {
    auto r = reader();
    mpeg4::TVideoObjectLayer vol;
    const mpeg4::EVolResult result = mpeg4::ReadVideoObjectLayer(*r, vol);
    if (result == mpeg4::EVolResult::Ok) {
      EXPECT_LE(r->GetBytePosition() * 8 + r->GetBitOffset(), bits);
      EXPECT_GE(vol.timeIncrementBits, 1);
      EXPECT_LE(vol.timeIncrementBits, 16);
      EXPECT_LT(vol.width, 1u << 13);
      EXPECT_LT(vol.height, 1u << 13);
      EXPECT_LT(vol.timeResolution, 1u << 16);
      EXPECT_LT(vol.fixedVopTimeIncrement, 1u << 16);
      EXPECT_GE(vol.bitRate, 0);
    }
  }
  {
    auto r = reader();
    mpeg4::TVisualObject vo;
    if (mpeg4::ReadVisualObject(*r, vo)) {
      EXPECT_LE(r->GetBytePosition() * 8 + r->GetBitOffset(), bits);
    }
  }
  {
    auto r = reader();
    mpeg4::TGroupOfVop gov;
    if (mpeg4::ReadGroupOfVop(*r, gov)) {
      EXPECT_LT(gov.hours, 32u);
      EXPECT_LT(gov.minutes, 64u);
      EXPECT_LT(gov.seconds, 64u);
    }
  }
  for (int incrementBits : {0, 1, 5, 16}) {
    auto r = reader();
    mpeg4::TVopHeader vop;
    if (mpeg4::ReadVopHeader(*r, incrementBits, vop)) {
      EXPECT_LT(vop.codingType, 4u);
      if (vop.timeRead && incrementBits > 0) {
        EXPECT_LT(vop.timeIncrement, 1u << incrementBits);
      }
      EXPECT_LE(r->GetBytePosition() * 8 + r->GetBitOffset(), bits);
    }
  }
}

std::vector<Bytes> ValidHeaders() {
  std::vector<Bytes> out;
  std::vector<m4v::VolParams> params(6);
  params[1].verid = 2, params[1].quarterSample = true, params[1].interlaced = true;
  params[2].aspect = 0xF, params[2].vbv = true, params[2].bitRate = 5000;
  params[3].shape = 1, params[3].resolution = 30000, params[3].fixedRate = false;
  params[4].quantType = true, params[4].intraMatrixValues = 20, params[4].sprite = 1;
  params[5].complexityEstimation = true, params[5].resolution = 65535, params[5].fixedIncrement = 1001;
  for (const m4v::VolParams& p : params) {
    const Bytes vol = m4v::Vol(p);
    out.emplace_back(vol.begin() + 4, vol.end());
  }
  const Bytes gov = m4v::Gov(1, 2, 3);
  out.emplace_back(gov.begin() + 4, gov.end());
  const Bytes vo = m4v::VisualObject();
  out.emplace_back(vo.begin() + 4, vo.end());
  // ffmpeg's own headers: its VOL, cut after the start code.
  const Bytes es = ReadFileBytes(MakeFixture(
      "m4v_asp_352x288_bf2.m4v",
      "ffmpeg -v error -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg4 -bf 2 -g 12 -b:v 800k -f m4v {out}"));
  for (size_t i = 0; i + 4 < std::min<size_t>(es.size(), 200); ++i) {
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] >= 0x20 && es[i + 3] <= 0x2F) {
      out.emplace_back(es.begin() + std::ptrdiff_t(i + 4), es.begin() + std::ptrdiff_t(std::min(es.size(), i + 64)));
      break;
    }
  }
  return out;
}

TEST(Mpeg4SyntaxDamage, EveryFlipAndCutOfValidHeadersReadsWithinTheData) {
  const std::vector<Bytes> headers = ValidHeaders();
  ASSERT_EQ(headers.size(), 9u);
  for (size_t h = 0; h < headers.size(); ++h) {
    SCOPED_TRACE(h);
    const Bytes& clean = headers[h];
    for (size_t cut = 0; cut <= clean.size(); ++cut) ReadAllKinds(Bytes(clean.begin(), clean.begin() + std::ptrdiff_t(cut)));
    for (size_t bit = 0; bit < clean.size() * 8; ++bit) {
      Bytes b = clean;
      b[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
      ReadAllKinds(b);
    }
    if (HasFailure()) return;
  }
  std::mt19937 rng(6);
  for (int round = 0; round < 3000; ++round) {
    Bytes b(rng() % 48);
    for (uint8_t& x : b) x = uint8_t(rng() % 3 ? rng() : 0xFF);
    ReadAllKinds(b);
    if (HasFailure()) return;
  }
}

// The multiplexer's parser given a sequence whose VOL has each of its bits flipped in turn,
// then steady VOPs: the samples it hands on are the ones it was given, unchanged.
TEST(Mpeg4SyntaxDamage, EveryFlippedVolBitLeavesTheParserWhole) {
  m4v::VolParams p;
  p.fixedRate = false;
  const Bytes sequence = m4v::SequenceStart(p);
  const size_t volAt = sequence.size() - m4v::Vol(p).size();
  for (size_t bit = (volAt + 4) * 8; bit < sequence.size() * 8; ++bit) {
    SCOPED_TRACE(bit);
    Bytes first = sequence;
    first[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
    m4v::Append(first, m4v::Vop(0, 0, 0, m4v::IncrementBits(p.resolution)));
    FakeHost host;
    CMPEG4Parser parser(host);
    std::vector<Bytes> samples = {first};
    for (uint32_t t = 1; t < 8; ++t) samples.push_back(m4v::Vop(1, 0, t, m4v::IncrementBits(p.resolution)));
    samples.push_back(first);
    std::vector<Bytes> out;
    for (const Bytes& s : samples) {
      Feed(parser, s);
      for (auto& u : Drain(parser)) out.push_back(FrameBytes(*u));
    }
    parser.EndOfInput();
    for (auto& u : Drain(parser)) out.push_back(FrameBytes(*u));
    ASSERT_LE(out.size(), samples.size());
    // Whatever comes out is a run of the samples ending with the last.
    const size_t from = samples.size() - out.size();
    for (size_t k = 0; k < out.size(); ++k) ASSERT_TRUE(out[k] == samples[from + k]) << k;
  }
}

TEST(Mpeg4SyntaxDamage, ProgramStreamMapsAreWholeOrRefused) {
  uint8_t map[kSingleStreamMapBytes];
  WriteSingleStreamMap(kStreamTypeMpeg4Visual, 0xE0, map);
  const Bytes clean(std::begin(map), std::end(map));
  std::mt19937 rng(1);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes b = clean;
    switch (round % 4) {
      case 0: b[rng() % b.size()] ^= uint8_t(1 + rng() % 255); break;
      case 1: b.resize(rng() % b.size()); break;
      case 2: b.resize(b.size() + rng() % 300, uint8_t(rng())); break;
      case 3: for (size_t k = 4; k < b.size(); ++k) b[k] = uint8_t(rng()); break;
    }
    int entries = 0;
    const bool ok = ReadProgramStreamMap(b.data(), b.size(), [&](uint8_t, uint8_t) { ++entries; });
    if (!ok) {
      EXPECT_EQ(entries, 0);
    }
    accepted += ok;
  }
  EXPECT_LT(accepted, 20000 / 4 + 100);  // trailing bytes after a whole map may be accepted
  EXPECT_FALSE(ReadProgramStreamMap(nullptr, 0, [](uint8_t, uint8_t) {}));
}

}  // namespace
}  // namespace qelps::test
