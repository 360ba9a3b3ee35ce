// Streams that are fed but never read: the demultiplexer keeps a bounded backlog (32 MiB for
// a stream framed through a reader, 1024 packets for the others), measured as the live heap
// of the whole program, and gives it all back on Restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "interop/RoundTripHost.h"
#include "robustness/HeapMeter.h"

namespace qelps::test {
namespace {

constexpr size_t kSector = 2048;
constexpr int64_t kMiB = 1 << 20;

void PutPackHeader(Bytes& b) {
  const uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  b.insert(b.end(), pack, pack + sizeof pack);
}

void PutPes(Bytes& b, uint8_t streamId, size_t length, uint8_t first, std::mt19937& rng, bool mpeg2Header) {
  const uint8_t head[6] = {0, 0, 1, streamId, uint8_t(length >> 8), uint8_t(length)};
  b.insert(b.end(), head, head + 6);
  size_t n = length;
  if (mpeg2Header) {
    const uint8_t h[3] = {0x80, 0, 0};
    b.insert(b.end(), h, h + 3);
    n -= 3;
  }
  b.push_back(first);
  // No zero bytes: no start codes inside the payload.
  for (size_t i = 1; i < n; ++i) b.push_back(uint8_t(1 + rng() % 255));
}

// Packs of one video packet of the largest size each (payload without a single start code).
Bytes VideoPiece(std::mt19937& rng) {
  Bytes b;
  for (int i = 0; i < 8; ++i) {
    PutPackHeader(b);
    PutPes(b, 0xE0, 0xFFFF, 0x55, rng, true);
  }
  return b;
}

// 32 navigation packs: PCI, DSI and padding in each.
Bytes NavPiece(std::mt19937& rng) {
  Bytes b;
  for (int i = 0; i < 32; ++i) {
    PutPackHeader(b);
    PutPes(b, 0xBF, 980, 0x00, rng, false);
    PutPes(b, 0xBF, 1018, 0x01, rng, false);
    const size_t pad = kSector - 14 - 986 - 1024 - 6;
    const uint8_t head[6] = {0, 0, 1, 0xBE, uint8_t(pad >> 8), uint8_t(pad)};
    b.insert(b.end(), head, head + 6);
    b.insert(b.end(), pad, 0xFF);
  }
  return b;
}

struct TFeedResult {
  int64_t peak = 0;        // highest live heap above the start while feeding
  int64_t afterHalf = 0;   // live heap above the start after half the input
  int64_t afterAll = 0;
  int64_t afterRestart = 0;
};

TFeedResult FeedUnread(const Bytes& piece, size_t pieces) {
  TFeedResult r;
  const int64_t base = LiveHeapBytes();
  {
    ComPtr<IQELPSDemuxer> d = MakeDemuxer();
    for (size_t i = 0; i < pieces; ++i) {
      ComPtr<ISampleData> s = BytesSample(piece.data(), piece.size());
      int32_t created = 0;
      EXPECT_EQ(d->SendData(s.Get(), &created), S_OK);
      s = nullptr;
      r.peak = std::max(r.peak, LiveHeapBytes() - base);
      if (i + 1 == pieces / 2) r.afterHalf = LiveHeapBytes() - base;
    }
    r.afterAll = LiveHeapBytes() - base;
    EXPECT_EQ(d->Restart(), S_OK);
    r.afterRestart = LiveHeapBytes() - base;
    // The object still works after all that.
    int32_t count = -1;
    EXPECT_EQ(d->get_StreamsCount(&count), S_OK);
    EXPECT_EQ(count, 0);
  }
  return r;
}

TEST(DemuxerBounds, UnreadVideoStreamHoldsAtMostItsByteBacklog) {
  std::mt19937 rng(1);
  const Bytes piece = VideoPiece(rng);
  const size_t pieces = size_t(80 * kMiB) / piece.size();  // more than twice the bound
  const TFeedResult r = FeedUnread(piece, pieces);
  // 32 MiB of payload, the piece in flight and the bookkeeping of the queued packets.
  EXPECT_LT(r.peak, 32 * kMiB + 8 * kMiB) << "fed " << pieces * piece.size() / kMiB << " MiB";
  EXPECT_GT(r.peak, 32 * kMiB) << "the backlog reaches its bound before it is cut";
  EXPECT_LT(r.afterRestart, kMiB);
}

TEST(DemuxerBounds, UnreadNavigationStreamsHoldAtMostTheirPacketBacklog) {
  std::mt19937 rng(2);
  const Bytes piece = NavPiece(rng);
  const size_t pieces = 6000 * kSector / piece.size();  // 6000 packs: far past 1024 per stream
  const TFeedResult r = FeedUnread(piece, pieces);
  // 2 x 1024 packets of about a kilobyte, with the input blocks they keep alive.
  EXPECT_LT(r.peak, 8 * kMiB);
  EXPECT_LT(r.afterAll - r.afterHalf, kMiB) << "the backlog stops growing";
  EXPECT_LT(r.afterRestart, kMiB);
}

}  // namespace
}  // namespace qelps::test
