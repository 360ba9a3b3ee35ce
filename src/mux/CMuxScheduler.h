#pragma once
// The multiplex scheduler: starts multiplexing once every stream holds enough data (aligning
// all streams on the first video time stamp and fixing the mux rate), then, pack slot by pack
// slot, picks the stream whose next packet is due first under the P-STD buffer model, moves
// the SCR on by one pack duration per slot and ends the stream on request.

#include <cstdint>

namespace qelps {

class CMuxer;
class CESStream;
class CPSSpecific;

inline constexpr int64_t kDisableUnreadySpan = 720000;  // 8 s, 90 kHz

class CMuxScheduler {
 public:
  explicit CMuxScheduler(CMuxer& muxer);

  // Updates the stream's byte rate estimate from its collected units.
  static void EstimateRate(CESStream& stream);

  // Aligns the streams and fixes the rate; false when not every stream is ready yet.
  bool Start(int32_t mode);
  // Emits the packs that are due into the output queue.
  void Multiplex(int32_t mode);
  void AdvanceClock();
  void CheckOverload();

 private:
  // Called in a slot that chose nothing, before the clock moves on: the following slots
  // change nothing but the clock and the decoded bytes until a packet may be chosen again;
  // moves the clock over those slots, so that the output is the same as slot by slot.
  void SkipIdleSlots(bool sectionEnd, bool endOfInput, int64_t flushEnd);
  void QueueSystemHeaderPack();
  void QueueEndPack();

  CMuxer& mux;
  CPSSpecific& writer;
};

}  // namespace qelps
