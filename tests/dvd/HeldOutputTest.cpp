// The held output of the DVD multiplexer: packs of any size and at any position relative to
// the chunks and to 16-byte lines, navigation packs filled in at their place, bytes released in
// uneven steps, chunks used again and memory given back in between. The reference is the plain serialisation of the same packs (CPacket::WriteTo).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dvd/CHeldOutput.h"
#include "mux/CPacket.h"
#include "platform/RefPtr.h"
#include "qelps/ComPtr.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

using Bytes = std::vector<uint8_t>;

struct TRandom {
  uint32_t seed;
  uint32_t operator()(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  }
};

PacketPtr RandomPack(TRandom& next) {
  PacketPtr p = MakeRef<CPacket>();
  auto fill = [&next](uint8_t* b, int32_t n) {
    for (int32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(next(256));
  };
  // Header areas absent or of odd lengths, so that every later part starts off the line grid.
  for (THeaderArea* a : {&p->packHeader, &p->systemHeader, &p->pesHeader}) {
    a->length = next(3) == 0 ? 0 : static_cast<int32_t>(1 + next(kHeaderBufferSize));
    fill(a->bytes, a->length);
  }
  p->parserBlock.resize(next(4) == 0 ? next(7) : 0);
  fill(p->parserBlock.data(), static_cast<int32_t>(p->parserBlock.size()));
  // Mostly sector-sized payloads, some tiny or empty, a few far larger than a sector.
  const uint32_t kind = next(10);
  p->payload.resize(kind == 0 ? next(40) : kind == 1 ? 20000 + next(300000) : 2000 + next(400));
  fill(p->payload.data(), static_cast<int32_t>(p->payload.size()));
  return p;
}

Bytes Take(CHeldOutput& held) {
  ComPtr<ISampleData> s;
  int64_t counted = 0;
  EXPECT_EQ(held.TakeReleased(s.Out(), counted), S_OK);
  if (!s) return {};
  int32_t n = 0;
  uint8_t* b = nullptr;
  s->get_DataSize(&n);
  s->get_Buffer(&b);
  EXPECT_EQ(counted, n);
  return Bytes(b, b + n);
}

TEST(HeldOutput, BytesLeaveAsThePlainSerialisationWithPatchesInPlace) {
  for (uint32_t seed : {1u, 7u, 2024u}) {
    TRandom next{seed};
    CHeldOutput held;
    Bytes expected;
    Bytes out;
    std::vector<int64_t> starts;
    std::vector<size_t> sizes;
    // Several megabytes: packs cross chunk ends and chunks are used again.
    while (expected.size() < (size_t{5} << 20)) {
      const int batch = 1 + static_cast<int>(next(30));
      for (int i = 0; i < batch; ++i) {
        PacketPtr p = RandomPack(next);
        const int64_t at = held.Append(*p);
        ASSERT_EQ(at, static_cast<int64_t>(expected.size()));
        starts.push_back(at);
        sizes.push_back(p->TotalSize());
        p->WriteTo(expected);
      }
      held.EndAppends();
      ASSERT_EQ(held.End(), static_cast<int64_t>(expected.size()));
      // A pack not released yet is filled in at its place (a navigation pack's PCI and DSI).
      const size_t k = starts.size() - 1 - next(static_cast<uint32_t>(std::min<size_t>(starts.size(), 5)));
      const int64_t at = starts[k];
      if (at >= static_cast<int64_t>(out.size()) && sizes[k] > 0) {
        const size_t n = 1 + next(static_cast<uint32_t>(std::min<size_t>(sizes[k], 2000)));
        Bytes patch(n);
        for (uint8_t& b : patch) b = static_cast<uint8_t>(next(256));
        held.Patch(at, patch.data(), n);
        std::copy(patch.begin(), patch.end(), expected.begin() + at);
      }
      // Released up to some pack start, or everything.
      const int64_t end = next(4) == 0 ? held.End() : starts[starts.size() - 1 - next(static_cast<uint32_t>(std::min<size_t>(starts.size(), 8)))];
      held.Release(end);
      // Now and then the memory kept for reuse goes back (as at the end of the input).
      if (next(16) == 0) held.Trim();
      const Bytes part = Take(held);
      out.insert(out.end(), part.begin(), part.end());
      ASSERT_EQ(out.size(), static_cast<size_t>(std::max<int64_t>(end, static_cast<int64_t>(out.size()))));
    }
    held.Release(held.End());
    const Bytes rest = Take(held);
    out.insert(out.end(), rest.begin(), rest.end());
    ASSERT_EQ(out.size(), expected.size()) << "seed " << seed;
    EXPECT_TRUE(out == expected) << "seed " << seed;
  }
}

// Windows of many megabytes leave in one sample at a cell end or the end of the input; whole
// chunks then hand their pages to the sample instead of being copied. Sector-sized packs fill
// chunks exactly (the pages move), other sizes do not (the bytes are copied). The first take
// leaves the front chunk partly handed out, so the large take starts inside a chunk; the last
// round writes into chunks whose pages have moved away.
TEST(HeldOutput, LargeTakesKeepEveryByteWhetherPagesMoveOrNot) {
  for (const size_t packSize : {size_t{2048}, size_t{2000}}) {
    SCOPED_TRACE(packSize);
    TRandom next{static_cast<uint32_t>(packSize)};
    CHeldOutput held;
    Bytes expected;
    Bytes out;
    auto append = [&](size_t megabytes) {
      std::vector<int64_t> starts;
      const size_t end = expected.size() + (megabytes << 20);
      while (expected.size() < end) {
        PacketPtr p = MakeRef<CPacket>();
        p->packHeader.length = 14;
        for (int i = 0; i < 14; ++i) p->packHeader.bytes[i] = static_cast<uint8_t>(next(256));
        p->payload.resize(packSize - 14);
        for (uint8_t& b : p->payload) b = static_cast<uint8_t>(next(256));
        starts.push_back(held.Append(*p));
        p->WriteTo(expected);
      }
      held.EndAppends();
      // Navigation packs filled in all over the window, in chunks that move as well.
      for (size_t i = 0; i < starts.size(); i += 97) {
        uint8_t patch[40];
        for (uint8_t& b : patch) b = static_cast<uint8_t>(next(256));
        held.Patch(starts[i] + 14, patch, sizeof patch);
        std::copy(std::begin(patch), std::end(patch), expected.begin() + starts[i] + 14);
      }
      return starts;
    };
    auto take = [&](int64_t upTo) {
      held.Release(upTo);
      const Bytes part = Take(held);
      out.insert(out.end(), part.begin(), part.end());
      ASSERT_EQ(out.size(), static_cast<size_t>(upTo));
    };
    const std::vector<int64_t> first = append(3);
    take(first[first.size() / 2 + 1]);  // the front chunk now starts part-way
    append(21);
    take(held.End());
    append(13);
    take(held.End());
    held.Trim();
    append(9);
    take(held.End());
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}

}  // namespace
}  // namespace qelps
