#pragma once
// A walk over the pack layer of a program stream for the figures the demultiplexer does not
// report (used by the tool's reports): pack count, MPEG version of the pack headers and the mux rate they announce.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TPackStats {
  uint64_t packs = 0;
  int mpegVersion = 0;       // 1 or 2 (of the first pack header), 0 when none
  uint32_t firstMuxRate = 0;  // in units of 50 bytes per second
  uint32_t minMuxRate = 0, maxMuxRate = 0;
  uint64_t endCodes = 0;
  uint64_t skippedBytes = 0;  // bytes outside packs (damaged or foreign data)
  uint64_t firstSkipAt = 0;   // offset of the first of them
  uint64_t vobus = 0;         // DSI packets (one opens every VOBU)
  uint64_t cells = 0;         // changes of the (VOB, cell) numbers in the DSI packets
};

// Feeds the file piece by piece; pieces may split headers anywhere.
class CPackScanner {
 public:
  void Feed(const uint8_t* data, size_t size);
  void Finish();
  const TPackStats& Stats() const { return stats_; }

 private:
  // Consumes what it can from buf_[pos_...]; false when more bytes are needed.
  bool Step();
  TPackStats stats_;
  uint8_t pending_[64];
  int32_t lastVob_ = -1, lastCell_ = -1;
  size_t pendingSize_ = 0;
  uint64_t skipRemaining_ = 0;
  void Skipped(size_t from, size_t count);
  uint64_t fed_ = 0;   // bytes fed before this piece
  uint64_t base_ = 0;  // offset of buf_[0] in the whole input
  const uint8_t* buf_ = nullptr;
  size_t size_ = 0, pos_ = 0;
  bool inPack_ = false;
};

}  // namespace qelps
