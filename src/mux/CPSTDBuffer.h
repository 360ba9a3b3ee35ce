#pragma once
// Model of one stream's buffer in the program stream system target decoder (ISO/IEC
// 13818-1 2.5.2), together with the stream's queue of finished packets. Emitted packets are
// held until their access-unit runs are decoded; the scheduler asks whether the next packet
// fits and whether the buffer will be empty.

#include <cstdint>
#include <deque>
#include <vector>

#include "mux/CPacket.h"

namespace qelps {

class CPSSpecific;

inline constexpr int64_t kOverloadSpan = 450000;  // 5 s of queued decoding time, 90 kHz

class CPSTDBuffer {
 public:
  // writer: the multiplexer's writer (pack headers, overload flag). trackNav: keep copies of
  // the packets of an enabled stream for the DVD extension's navigation packs.
  CPSTDBuffer(CPSSpecific* writer, bool trackNav);

  // Buffer size in bytes; the model starts empty.
  void SetCapacity(int32_t bytes);

  // A finished packet joins the queue. streamEnabled decides whether a navigation copy is kept.
  void Enqueue(PacketPtr packet, bool streamEnabled);
  // Emits the head of the queue at scr: its pack header is rewritten, its bytes enter the
  // buffer; an overflow forces the oldest held bytes out. False when nothing is queued.
  bool Deliver(int64_t scr);
  // Removes the bytes decoded up to the 27 MHz time t.
  void Drain(int64_t t);
  // True when nothing is queued or the head packet's bytes do not fit the free space.
  bool HeadDoesNotFit() const;
  // True when every timed run still held is decoded by the 27 MHz time t.
  bool EmptyBy(int64_t t) const;

  CPSSpecific* packWriter;
  int32_t capacity = 0;
  int32_t freeBytes = 0;
  std::deque<PacketPtr> queued;
  std::deque<PacketPtr> held;
  std::vector<PacketPtr> navList;
  bool trackNav;
  int64_t lastQueuedDecodeTime = 0;
  int64_t lastDeliveredTime = 0;
  int64_t span = 0;
  bool overflowed = false;

  // Recomputes span over the queued packets; returns it (0 when none has a decodeTime).
  int64_t QueuedSpan();

 private:
  // Packets at the front of queued known to have no decodeTime (queued changes only at its
  // ends, so each packet is looked at once however often the span is asked for).
  size_t untimedFront = 0;
  // Removes runs from the front of the oldest held packet while pred(run) holds and returns
  // true when that packet was used up (and dropped).
  template <class Pred>
  bool RemoveRuns(Pred pred);
};

}  // namespace qelps
