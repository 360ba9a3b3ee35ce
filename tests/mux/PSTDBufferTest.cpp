// P-STD buffer model: emission, decoding, overflow, and the queue span behind the overload flag.

#include <gtest/gtest.h>

#include <vector>

#include "mux/CMpeg2PS.h"
#include "mux/CPSTDBuffer.h"

namespace qelps {
namespace {

PacketPtr Packet(std::vector<TChunk> chunks, int64_t decodeTime = -1) {
  PacketPtr p = MakeRef<CPacket>();
  p->chunks = std::move(chunks);
  p->decodeTime = decodeTime;
  return p;
}

TEST(PSTDBufferTest, DeliverRewritesPackHeaderAndFillsBuffer) {
  CMpeg2PS w;
  CPSTDBuffer b(&w, false);
  b.SetCapacity(10000);
  EXPECT_FALSE(b.Deliver(0));  // nothing queued
  b.Enqueue(Packet({{100, 3000}, {-1, 1000}}, 100), true);
  ASSERT_TRUE(b.Deliver(43130));
  EXPECT_EQ(b.freeBytes, 6000);
  EXPECT_EQ(b.lastDeliveredTime, 100);
  ASSERT_EQ(b.held.size(), 1u);
  EXPECT_EQ(b.held.front()->scr, 43130);
  EXPECT_EQ(b.held.front()->packHeader.length, 14);
  EXPECT_TRUE(b.queued.empty());
}

// Runs leave at their decoding time; a continuation run (time -1) leaves with the run before
// it, and draining stops at the first run not yet due.
TEST(PSTDBufferTest, DrainRemovesDecodedRunsInOrder) {
  CMpeg2PS w;
  CPSTDBuffer b(&w, false);
  b.SetCapacity(20000);
  b.Enqueue(Packet({{100, 2000}}), true);
  b.Enqueue(Packet({{-1, 500}, {200, 1500}}), true);
  b.Deliver(0);
  b.Deliver(1);
  EXPECT_EQ(b.freeBytes, 16000);
  EXPECT_FALSE(b.EmptyBy(100 * 300));
  b.Drain(100 * 300 - 1);
  EXPECT_EQ(b.freeBytes, 16000);
  b.Drain(100 * 300);
  EXPECT_EQ(b.freeBytes, 18500);  // first packet and the continuation run
  ASSERT_EQ(b.held.size(), 1u);
  EXPECT_TRUE(b.EmptyBy(200 * 300));
  b.Drain(200 * 300);
  EXPECT_EQ(b.freeBytes, 20000);
  EXPECT_TRUE(b.held.empty());
  EXPECT_TRUE(b.EmptyBy(0));
}

// An emission that overflows the model forces the oldest bytes out instead of failing.
TEST(PSTDBufferTest, OverflowForcesOldestOut) {
  CMpeg2PS w;
  CPSTDBuffer b(&w, false);
  b.SetCapacity(4000);
  b.Enqueue(Packet({{100, 1500}, {110, 1500}}), true);
  b.Enqueue(Packet({{120, 2000}}), true);
  b.Deliver(0);
  EXPECT_TRUE(b.HeadDoesNotFit());  // 1000 free, head needs 2000
  b.Deliver(1);
  // 1500 bytes of the oldest packet made room; the rest of it stays held.
  EXPECT_EQ(b.freeBytes, 500);
  ASSERT_EQ(b.held.size(), 2u);
  EXPECT_EQ(b.held.front()->chunks.size(), 1u);
  EXPECT_FALSE(b.overflowed);
  // With no capacity (format never recognised) every emission empties the model again.
  CPSTDBuffer none(&w, false);
  none.Enqueue(Packet({{100, 2000}}), true);
  none.Deliver(0);
  EXPECT_TRUE(none.held.empty());
  EXPECT_TRUE(none.EmptyBy(0));
}

TEST(PSTDBufferTest, QueuedSpanOverFiveSecondsSetsOverload) {
  CMpeg2PS w;
  CPSTDBuffer b(&w, false);
  b.Enqueue(Packet({}, 1000), true);
  b.Enqueue(Packet({}, -1), true);
  b.Enqueue(Packet({}, 1000 + kOverloadSpan), true);
  EXPECT_FALSE(w.overload);
  EXPECT_EQ(b.span, kOverloadSpan);
  b.Enqueue(Packet({}, 1001 + kOverloadSpan), true);
  EXPECT_TRUE(w.overload);
  EXPECT_EQ(b.lastQueuedDecodeTime, 1001 + kOverloadSpan);
}

// The span skips the untimed packets in front without looking at them again; the plain scan
// over the whole queue is the reference, under runs of untimed packets of every length, packets
// leaving in between and queues that empty completely.
TEST(PSTDBufferTest, QueuedSpanEqualsPlainScanWhilePacketsComeAndGo) {
  auto plain = [](const CPSTDBuffer& b) -> int64_t {
    for (const PacketPtr& p : b.queued) {
      if (p->decodeTime != -1) return b.lastQueuedDecodeTime - p->decodeTime;
    }
    return 0;
  };
  CPSTDBuffer b(nullptr, false);
  b.SetCapacity(1 << 30);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  int64_t t = 0;
  for (int step = 0; step < 20000; ++step) {
    if (next(3) != 0) {
      // Runs of untimed packets, long ones too (a large picture over many packets).
      const bool timed = next(next(2) ? 40 : 3) == 0;
      b.Enqueue(Packet({{-1, 10}}, timed ? (t += 100) : -1), true);
    } else {
      for (uint32_t n = next(next(10) == 0 ? 200 : 4); n > 0 && b.Deliver(0); --n) {
      }
    }
    ASSERT_EQ(b.QueuedSpan(), plain(b)) << "step " << step;
  }
}

TEST(PSTDBufferTest, NavigationCopiesOnlyForEnabledTrackedStreams) {
  CMpeg2PS w;
  CPSTDBuffer tracked(&w, true);
  tracked.Enqueue(Packet({}), true);
  tracked.Enqueue(Packet({}), false);
  EXPECT_EQ(tracked.navList.size(), 1u);
  EXPECT_EQ(tracked.queued.size(), 2u);
  CPSTDBuffer video(&w, false);
  video.Enqueue(Packet({}), true);
  EXPECT_TRUE(video.navList.empty());
}

}  // namespace
}  // namespace qelps
