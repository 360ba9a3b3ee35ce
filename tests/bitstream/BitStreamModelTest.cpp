// Runs random series of reader operations on the same bytes cut into blocks in many ways and
// checks every answer, value and position against a plain model over one flat array: a read
// that crosses a block boundary must give what it gives inside one block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>

#include "ReaderFixture.h"
#include "bitstream/Crc32.h"

namespace qelps::test {
namespace {

// The reader's rules over a flat array.
struct Model {
  std::vector<uint8_t> data;
  int64_t p = 0;
  // Bit offset in byte p, 0 to 7 from the most significant bit. Whole-byte operations leave it
  // alone, so p can reach S() with b still set; BitPos() then lies past the last bit and reads of
  // one bit or more fail.
  int32_t b = 0;

  int64_t S() const { return static_cast<int64_t>(data.size()); }
  int64_t BitPos() const { return p * 8 + b; }
  // Gathers n bits, most significant first: over A5 3C, BitsAt(4, 8) joins the low half of A5 to
  // the high half of 3C and gives 0x53. The caller must have checked the range.
  uint64_t BitsAt(int64_t bit, int32_t n) const {
    uint64_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t at = bit + i;
      v = (v << 1) | ((data[static_cast<size_t>(at >> 3)] >> (7 - (at & 7))) & 1);
    }
    return v;
  }
  int32_t Bits(int32_t n, bool move, uint64_t& v) {
    // Zero bits succeed at any position, even at the end, and set v to 0.
    if (n == 0) {
      v = 0;
      return 0;
    }
    if (BitPos() + n > S() * 8) return 1;
    v = BitsAt(BitPos(), n);
    if (move) {
      const int64_t t = BitPos() + n;
      p = t >> 3;
      b = static_cast<int32_t>(t & 7);
    }
    return 0;
  }
  // Big-endian value of k whole bytes from p; the bit offset is neither used nor changed. A
  // failure leaves v and p as they were.
  int32_t Fixed(int32_t k, bool move, uint64_t& v) {
    if (p + k > S()) return 1;
    v = 0;
    for (int32_t i = 0; i < k; ++i) v = (v << 8) | data[static_cast<size_t>(p + i)];
    if (move) p += k;
    return 0;
  }
  // Two outcomes share the answer 1. With 37 bytes and b = 0, q = 38 is refused and p stays, while
  // q = 37 is carried out and reports the end. With b = 3 even q = 37 is refused, as bit 299 lies
  // beyond 296.
  int32_t ToBytePos(int64_t q) {
    if (q < 0 || q * 8 + b > S() * 8) return 1;
    p = q;
    return q * 8 + b == S() * 8 ? 1 : 0;
  }
  int32_t SkipBytes(int64_t n) { return n < 0 ? 1 : ToBytePos(p + n); }
  int32_t SkipBits(int64_t n) {
    if (n < 0 || BitPos() + n > S() * 8) return 1;
    const int64_t t = BitPos() + n;
    const bool moved = (t >> 3) > p;
    p = t >> 3;
    b = static_cast<int32_t>(t & 7);
    // Arriving at the end answers 1, but skipping 0 bits when already there answers 0;
    // SkipBytes(0) at the same place answers 1.
    return moved && t == S() * 8 ? 1 : 0;
  }
  int32_t SetPosition(int32_t bit, int64_t q) {
    if (bit < 0 || bit > 7 || q < 0 || q * 8 + bit > S() * 8) return 1;
    p = q;
    b = bit;
    return q * 8 + bit == S() * 8 ? 1 : 0;
  }
  // From byte 5, bit 3 with m = 4, the skip of 5 bits reaches byte 6 and SkipBytes(2) then reaches
  // 8. If the first skip lands on the end, its 1 is returned at once although the position has
  // moved.
  int32_t AlignTo(int32_t m) {
    if (b != 0) {
      const int32_t r = SkipBits(8 - b);
      if (r != 0) return r;
    }
    const int64_t rest = p % m;
    return rest != 0 ? SkipBytes(m - rest) : 0;
  }
  int32_t ReadBytes(int32_t len, std::vector<uint8_t>& out) {
    out.clear();
    if (len <= 0) return 0;
    if (p >= S() || BitPos() >= S() * 8) return 1;
    // A short read succeeds: 19 bytes asked for at byte 30 of 37 give 7 and the answer 0.
    const int64_t n = std::min<int64_t>(len, S() - p);
    out.assign(data.begin() + p, data.begin() + p + n);
    p += n;
    return 0;
  }
  // Stores the low n bits of v, highest first, and keeps the bits around them. The data never
  // grows: a write that does not fit is refused whole.
  int32_t WriteBits(int32_t n, uint64_t v) {
    if (n == 0) return 0;
    if (BitPos() + n > S() * 8) return 1;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t at = BitPos() + i;
      uint8_t& byte = data[static_cast<size_t>(at >> 3)];
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (at & 7));
      byte = ((v >> (n - 1 - i)) & 1) ? (byte | mask) : (byte & ~mask);
    }
    const int64_t t = BitPos() + n;
    p = t >> 3;
    b = static_cast<int32_t>(t & 7);
    return 0;
  }
  int32_t WriteFixed(int32_t k, uint64_t v) {
    if (p + k > S()) return 1;
    for (int32_t i = k - 1; i >= 0; --i, v >>= 8) data[static_cast<size_t>(p + i)] = static_cast<uint8_t>(v);
    p += k;
    return 0;
  }
  int32_t FindForward(uint32_t& code) {
    if (b != 0) {
      // The search starts on a whole byte. From inside the last byte there is none to go to, so
      // SkipBytes refuses and b stays set.
      const int32_t r = SkipBytes(1);
      if (r != 0) return r;
      b = 0;
    }
    for (int64_t i = p; i + 3 < S(); ++i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        code = data[i + 3];
        p = i + 4;
        return 0;
      }
    }
    // The last three bytes may begin a code that later data completes, so the search stops before
    // them. The max keeps p from moving back when it is already nearer the end, or when S() is
    // below 3.
    p = std::max(p, S() - 3);
    return 1;
  }
  int32_t FindBackward(uint32_t& code) {
    if (b != 0) {
      const int32_t r = SkipBytes(1);
      if (r != 0) return r;
      b = 0;
    }
    // A code that begins at p itself counts. As p ends behind the code found, searching again from
    // there does not by itself move on to an earlier one.
    for (int64_t i = std::min(p, S() - 4); i >= 0; --i) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        code = data[i + 3];
        p = i + 4;
        return 0;
      }
    }
    if (S() > 0) p = 0;
    return 1;
  }
};

std::vector<uint8_t> StreamLikeBytes(std::mt19937& rng, size_t n) {
  // Mostly zeros and ones around random bytes, so that start codes and near misses abound.
  std::vector<uint8_t> out(n);
  // Three picks in eight give 0, two give 1 and three a random byte. The C++ standard fixes this
  // engine's output for a seed, so a failing seed can be replayed.
  for (auto& byte : out) {
    const uint32_t pick = rng() % 8;
    byte = pick < 3 ? 0 : pick < 5 ? 1 : static_cast<uint8_t>(rng());
  }
  return out;
}

// For n = 37 this makes 42 layouts: one uncut block, 36 with a single cut at 1 to 36, and 5 cut at
// the multiples of 1, 2, 3, 5 or 9.
std::vector<std::vector<size_t>> Layouts(size_t n) {
  std::vector<std::vector<size_t>> layouts{{}};
  for (size_t cut = 1; cut < n; ++cut) layouts.push_back({cut});
  for (size_t chunk : {1u, 2u, 3u, 5u, 9u}) {
    std::vector<size_t> cuts;
    for (size_t at = chunk; at < n; at += chunk) cuts.push_back(at);
    layouts.push_back(cuts);
  }
  return layouts;
}

std::string Describe(const std::vector<size_t>& cuts) {
  std::string s = "blocks cut at";
  for (size_t c : cuts) s += " " + std::to_string(c);
  return s;
}

// One random operation on both; answers, values and positions must agree.
void Step(std::mt19937& rng, CBitStreamFind& r, Model& m, const std::string& where) {
  const int op = static_cast<int>(rng() % 24);
  const int32_t n = static_cast<int32_t>(rng() % 65);
  // Operations without a value leave both at 0, so the value comparison below holds for them by
  // itself.
  uint64_t got = 0, want = 0;
  int32_t gr = 0, wr = 0;
  // Built before the operation runs, so that a failure message names the position it started from.
  std::string what = where + " op " + std::to_string(op) + " n " + std::to_string(n) +
                     " at " + std::to_string(m.p) + ":" + std::to_string(m.b);
  switch (op) {
    case 0: case 1: case 2: gr = r.ReadBits(n, got); wr = m.Bits(n, true, want); break;
    case 3: gr = r.PeekBits(n, got); wr = m.Bits(n, false, want); break;
    case 4: { uint8_t v = 0; gr = r.ReadByte(v); got = v; wr = m.Fixed(1, true, want); break; }
    case 5: { uint16_t v = 0; gr = r.ReadUInt16(v); got = v; wr = m.Fixed(2, true, want); break; }
    case 6: { uint32_t v = 0; gr = r.ReadUInt24(v); got = v; wr = m.Fixed(3, true, want); break; }
    case 7: { uint32_t v = 0; gr = r.ReadUInt32(v); got = v; wr = m.Fixed(4, true, want); break; }
    case 8: gr = r.ReadUInt64(got); wr = m.Fixed(8, true, want); break;
    case 9: { uint32_t v = 0; gr = r.PeekUInt32(v); got = v; wr = m.Fixed(4, false, want); break; }
    case 10: { uint16_t v = 0; gr = r.PeekUInt16(v); got = v; wr = m.Fixed(2, false, want); break; }
    case 11: { uint32_t v = 0; gr = r.PeekUInt24(v); got = v; wr = m.Fixed(3, false, want); break; }
    case 12: gr = r.PeekUInt64(got); wr = m.Fixed(8, false, want); break;
    case 13: { int32_t v = 0; gr = r.ReadBit(v); got = static_cast<uint64_t>(v); wr = m.Bits(1, true, want); break; }
    case 14: gr = r.SkipBits(n); wr = m.SkipBits(n); break;
    case 15: gr = r.SkipBytes(n % 9); wr = m.SkipBytes(n % 9); break;
    case 16: { const int64_t d = static_cast<int64_t>(rng() % 21) - 10; gr = r.MoveBytes(d); wr = m.ToBytePos(m.p + d); break; }
    case 17: {
      const int32_t bit = static_cast<int32_t>(rng() % 8);
      const int64_t q = static_cast<int64_t>(rng() % (m.data.size() + 2));
      gr = r.SetPosition(bit, q);
      wr = m.SetPosition(bit, q);
      break;
    }
    case 18: { const int32_t a = 1 + static_cast<int32_t>(rng() % 8); gr = r.AlignTo(a); wr = m.AlignTo(a); break; }
    case 19: {
      std::vector<uint8_t> buf(static_cast<size_t>(n) + 1, 0xEE), expect;
      // Starting at -1 shows that count is written on failure too: the model then expects 0.
      int32_t count = -1;
      gr = r.ReadBytes(buf.data(), n % 20, count);
      wr = m.ReadBytes(n % 20, expect);
      ASSERT_EQ(count, static_cast<int32_t>(expect.size())) << what;
      ASSERT_TRUE(std::equal(expect.begin(), expect.end(), buf.begin())) << what;
      break;
    }
    case 20: { const uint64_t v = (uint64_t{rng()} << 32) | rng(); gr = r.WriteBits(n, v); wr = m.WriteBits(n, v); break; }
    // v is drawn once and given to both sides. The widths leave out a single byte: WriteFixed
    // answers 0 when it ends exactly at the end, while the reader's WriteByte answers 1 there.
    case 21: { const uint64_t v = (uint64_t{rng()} << 32) | rng(); const int32_t k = std::array<int32_t, 4>{2, 3, 4, 8}[rng() % 4];
      gr = k == 2 ? r.WriteUInt16(static_cast<uint16_t>(v)) : k == 3 ? r.WriteUInt24(static_cast<uint32_t>(v))
         : k == 4 ? r.WriteUInt32(static_cast<uint32_t>(v)) : r.WriteUInt64(v);
      wr = m.WriteFixed(k, k == 8 ? v : v & ((uint64_t{1} << (8 * k)) - 1));
      break; }
    case 22: { uint32_t a = 0x1234, bcode = 0x1234; gr = r.FindStartCode(&a, true); wr = m.FindForward(bcode); got = a; want = bcode; break; }
    case 23: { uint32_t a = 0x1234, bcode = 0x1234; gr = r.FindStartCode(&a, false); wr = m.FindBackward(bcode); got = a; want = bcode; break; }
  }
  ASSERT_EQ(gr, wr) << what;
  if (gr == 0) {
    ASSERT_EQ(got, want) << what;
  }
  // Compared after failures as well, since a refused operation that moved the reader would upset
  // each later step.
  ASSERT_EQ(r.GetBytePosition(), m.p) << what;
  ASSERT_EQ(r.GetBitOffset(), m.b) << what;
  if (op <= 13) {  // reads and peeks record their answer
    ASSERT_EQ(r.GetLastResult(), gr) << what;
  }
}

TEST(BitStreamModel, EveryBlockLayoutGivesTheFlatAnswers) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 dataRng(seed);
    const std::vector<uint8_t> data = StreamLikeBytes(dataRng, 37);
    for (const auto& cuts : Layouts(data.size())) {
      RefPtr<CStreamStorage> storage = SplitStorage(data, cuts);
      RefPtr<CBitStreamFind> reader = CBitStreamFind::Create(storage.Get());
      Model model{data};
      // Storage, model and generator start afresh for each layout, so the same 400 operations meet
      // the same bytes and the cuts alone differ.
      std::mt19937 rng(seed * 7919);
      const std::string where = "seed " + std::to_string(seed) + ", " + Describe(cuts);
      for (int i = 0; i < 400; ++i) {
        Step(rng, *reader, model, where);
        // An ASSERT inside Step returns from Step alone; without this check the loop would run on
        // with reader and model out of step.
        if (::testing::Test::HasFatalFailure()) return;
      }
      std::vector<uint8_t> held(data.size());
      // Read from the storage itself, so that writes are checked without the reader that made
      // them.
      ASSERT_EQ(storage->ReadBytes(held.data(), 0, static_cast<int64_t>(held.size())), 0);
      ASSERT_EQ(held, model.data) << where << ": written bytes";
    }
  }
}

TEST(BitStreamModel, Crc32OverEveryRangeAndLayout) {
  std::mt19937 rng(99);
  const std::vector<uint8_t> data = StreamLikeBytes(rng, 23);
  for (const auto& cuts : Layouts(data.size())) {
    // The temporary RefPtr to the storage is gone after this statement; the reader's own reference
    // keeps the storage alive.
    RefPtr<CBitStreamFind> reader = CBitStreamFind::Create(SplitStorage(data, cuts).Get());
    for (int64_t start = 0; start < static_cast<int64_t>(data.size()); ++start) {
      for (int32_t n = 0; start + n <= static_cast<int64_t>(data.size()); ++n) {
        uint32_t crc = 0;
        // Unlike a move, a range that finishes exactly at the end answers 0. An empty range is
        // valid too.
        ASSERT_EQ(reader->ComputeCrc32(n, start, crc), 0) << Describe(cuts) << " " << start << "+" << n;
        ASSERT_EQ(crc, Crc32Update(0xFFFFFFFFu, data.data() + start, static_cast<size_t>(n)));
        ASSERT_EQ(reader->GetBytePosition(), start + n);
      }
      uint32_t crc = 7;
      // One byte more than is left: from start 20 of 23, 4 are asked for. The refusal must leave
      // crc at 7.
      EXPECT_EQ(reader->ComputeCrc32(static_cast<int32_t>(data.size() - start) + 1, start, crc), 1);
      EXPECT_EQ(crc, 7u);
    }
  }
}

}  // namespace
}  // namespace qelps::test
