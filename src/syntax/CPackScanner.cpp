/*
 * Walks a program stream fed in arbitrary pieces and gathers its figures in stats_. Feed puts the
 * bytes left from the last call in front of the new piece and runs Step until it can go no
 * further. Step handles one unit at pos_, and passes over headers and packet bodies through
 * skipRemaining_, which lives on between calls so that bodies need no buffering. inPack_ tells
 * whether packets may be accepted or a pack start must come first.
 */
#include "syntax/CPackScanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "syntax/CPackHeader.h"
#include "syntax/CPesHeader.h"
#include "syntax/NavPacketPositions.h"
#include "syntax/PackLayerSyntax.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {
constexpr uint8_t kFirstPacketId = kSystemHeaderStartCode;
}  // namespace

void CPackScanner::Feed(const uint8_t* data, size_t size) {
  // Work on the carried-over header bytes joined with the new piece.
  std::vector<uint8_t> joined;
  // joined is declared outside this branch because buf_ points into it during the whole loop.
  if (pendingSize_) {
    joined.assign(pending_, pending_ + pendingSize_);
    joined.insert(joined.end(), data, data + size);
    buf_ = joined.data();
    size_ = joined.size();
  } else {
    buf_ = data;
    size_ = size;
  }
  pos_ = 0;
  // Must run before fed_ grows: with 1000 bytes fed and 10 of them pending, buf_[0] is at offset
  // 990 of the input.
  base_ = fed_ - pendingSize_;
  fed_ += size;
  pendingSize_ = 0;
  while (Step()) {
  }
  size_t left = size_ - pos_;
  if (left > sizeof pending_) {  // cannot happen: Step consumes all but a header's worth
    Skipped(pos_, left - sizeof pending_);
    pos_ = size_ - sizeof pending_;
    left = sizeof pending_;
  }
  // What Step could not decide on is kept for the next call, since buf_ is not valid after this
  // one returns.
  std::memcpy(pending_, buf_ + pos_, left);
  pendingSize_ = left;
  buf_ = nullptr;
}

bool CPackScanner::Step() {
  // A packet of 2048 bytes with 500 at hand leaves 1548 here, which the next pieces work off
  // before any start code is looked for.
  if (skipRemaining_) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(skipRemaining_, size_ - pos_));
    pos_ += n;
    skipRemaining_ -= n;
    return skipRemaining_ == 0 && pos_ < size_;
  }
  size_t avail = size_ - pos_;
  if (avail < static_cast<size_t>(kStartCodeBytes)) return false;
  const std::span<const uint8_t> p(buf_ + pos_, avail);
  const uint8_t id = StartCodeId(p);
  // Outside a pack only a pack start is accepted. Inside one, an id below the system header's,
  // other than the pack start and end codes, means the walk has lost its place.
  if (!IsStartCode(p) || (!inPack_ && id != kPackStartCode) ||
      (id < kFirstPacketId && id != kProgramEndCode && id != kPackStartCode)) {
    // Resynchronise on the next pack start.
    size_t i = pos_ + 1;
    while (i + kStartCodeBytes <= size_) {
      const std::span<const uint8_t> q(buf_ + i, kStartCodeBytes);
      if (IsStartCode(q) && StartCodeId(q) == kPackStartCode) break;
      ++i;
    }
    // The last three bytes may begin a pack start code split between pieces, so they stay: with
    // size_ at 100 the walk resumes at 97.
    if (i + kStartCodeBytes > size_) i = size_ - (kStartCodeBytes - 1);
    Skipped(pos_, i - pos_);
    pos_ = i;
    inPack_ = false;
    return size_ - pos_ >= static_cast<size_t>(kStartCodeBytes);
  }
  if (id == kProgramEndCode) {
    ++stats_.endCodes;
    pos_ += kStartCodeBytes;
    inPack_ = false;
    return true;
  }
  if (id == kPackStartCode) {
    // Marker bits are not checked: the figures are those the header announces.
    CPackHeader header;
    if (header.Read(p) == EHeaderRead::NeedMore) return false;
    const uint32_t rate = header.muxRate;
    // Has to precede the increment of packs; without this seeding the minimum would stay at its
    // initial 0.
    if (stats_.packs == 0) {
      stats_.mpegVersion = header.mpegVersion;
      stats_.firstMuxRate = stats_.minMuxRate = stats_.maxMuxRate = rate;
    }
    stats_.minMuxRate = std::min(stats_.minMuxRate, rate);
    stats_.maxMuxRate = std::max(stats_.maxMuxRate, rate);
    ++stats_.packs;
    inPack_ = true;
    skipRemaining_ = static_cast<uint64_t>(header.size);
    return true;
  }
  uint8_t streamId = 0;
  uint16_t length = 0;
  // The start code was checked above, so a failure here means that the length field has not fully
  // arrived.
  if (!CPesHeader::ReadPrefix(p, streamId, length)) return false;
  const size_t packetEnd = static_cast<size_t>(kPesFixedPrefix) + length;
  // The first test makes sure the packet is long enough to hold the cell number, the second waits
  // until those bytes are there.
  if (streamId == kPrivateStream2 && packetEnd >= static_cast<size_t>(kDsiCellNumberOffset + kDsiCellNumberBits / 8)) {
    if (avail < static_cast<size_t>(kDsiCellNumberOffset + kDsiCellNumberBits / 8)) return false;
    if (p[kNavPacketSubStreamOffset] == kDsiSubId) {
      // DSI general information: VOB number (16 bits) and cell number (8 bits).
      CSpanBitReader vobBits(p, kDsiVobNumberOffset);
      CSpanBitReader cellBits(p, kDsiCellNumberOffset);
      const int32_t vob = static_cast<int32_t>(vobBits.Read(kDsiVobNumberBits));
      const int32_t cell = static_cast<int32_t>(cellBits.Read(kDsiCellNumberBits));
      ++stats_.vobus;
      // The -1 start values make the first DSI packet count as a cell. Changes are counted, not
      // distinct cells: (1,1), (1,2), (1,1) gives 3.
      if (vob != lastVob_ || cell != lastCell_) ++stats_.cells;
      lastVob_ = vob;
      lastCell_ = cell;
    }
  }
  // pos_ has not moved yet, so the skip covers the start code and length field too.
  skipRemaining_ = packetEnd;
  return true;
}

void CPackScanner::Skipped(size_t from, size_t count) {
  if (count == 0) return;
  // A zero total stands for no skip so far, so the offset must be taken before the count is added.
  if (stats_.skippedBytes == 0) stats_.firstSkipAt = base_ + from;
  stats_.skippedBytes += count;
}

void CPackScanner::Finish() { pendingSize_ = 0; }

}  // namespace qelps
