#include "syntax/CPackScanner.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "syntax/StreamIds.h"

namespace qelps {

namespace {
constexpr uint8_t kPackStart = kPackStartCode, kEndCode = kProgramEndCode, kFirstPacketId = kSystemHeaderStartCode;
constexpr size_t kMpeg2PackHeader = 14, kMpeg1PackHeader = 12;
constexpr uint8_t kDsiSubstream = kDsiSubId;
// Offsets from the sub-stream byte: SCR, LBN, VOBU end and three reference ends (4 bytes each).
constexpr size_t kDsiVobOffset = 1 + 24, kDsiCellOffset = 1 + 27;

bool Prefix(const uint8_t* p) {
  return p[0] == kStartCodePrefix[0] && p[1] == kStartCodePrefix[1] && p[2] == kStartCodePrefix[2];
}
}  // namespace

void CPackScanner::Feed(const uint8_t* data, size_t size) {
  // Work on the carried-over header bytes joined with the new piece.
  std::vector<uint8_t> joined;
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
  std::memcpy(pending_, buf_ + pos_, left);
  pendingSize_ = left;
  buf_ = nullptr;
}

bool CPackScanner::Step() {
  if (skipRemaining_) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(skipRemaining_, size_ - pos_));
    pos_ += n;
    skipRemaining_ -= n;
    return skipRemaining_ == 0 && pos_ < size_;
  }
  size_t avail = size_ - pos_;
  if (avail < 4) return false;
  const uint8_t* p = buf_ + pos_;
  if (!Prefix(p) || (!inPack_ && p[3] != kPackStart) ||
      (p[3] < kFirstPacketId && p[3] != kEndCode && p[3] != kPackStart)) {
    // Resynchronise on the next pack start.
    size_t i = pos_ + 1;
    while (i + 4 <= size_ && !(Prefix(buf_ + i) && buf_[i + 3] == kPackStart)) ++i;
    if (i + 4 > size_) i = size_ - 3;
    Skipped(pos_, i - pos_);
    pos_ = i;
    inPack_ = false;
    return size_ - pos_ >= 4;
  }
  if (p[3] == kEndCode) {
    ++stats_.endCodes;
    pos_ += 4;
    inPack_ = false;
    return true;
  }
  if (p[3] == kPackStart) {
    if (avail < kMpeg2PackHeader) return false;
    uint32_t rate;
    size_t length;
    int version;
    if ((p[4] & 0xC0) == 0x40) {
      version = 2;
      rate = (uint32_t(p[10]) << 14) | (uint32_t(p[11]) << 6) | (p[12] >> 2);
      length = kMpeg2PackHeader + (p[13] & 7);
    } else {
      version = 1;
      rate = (uint32_t(p[9] & 0x7F) << 15) | (uint32_t(p[10]) << 7) | (p[11] >> 1);
      length = kMpeg1PackHeader;
    }
    if (stats_.packs == 0) {
      stats_.mpegVersion = version;
      stats_.firstMuxRate = stats_.minMuxRate = stats_.maxMuxRate = rate;
    }
    stats_.minMuxRate = std::min(stats_.minMuxRate, rate);
    stats_.maxMuxRate = std::max(stats_.maxMuxRate, rate);
    ++stats_.packs;
    inPack_ = true;
    skipRemaining_ = length;
    return true;
  }
  if (avail < 6) return false;
  size_t length = (size_t(p[4]) << 8) | p[5];
  if (p[3] == kPrivateStream2 && length > kDsiCellOffset + 1) {
    if (avail < 6 + kDsiCellOffset + 2) return false;
    if (p[6] == kDsiSubstream) {
      // DSI general information: VOB number (16 bits) and cell number (8 bits).
      int32_t vob = (p[6 + kDsiVobOffset] << 8) | p[7 + kDsiVobOffset];
      int32_t cell = p[6 + kDsiCellOffset];
      ++stats_.vobus;
      if (vob != lastVob_ || cell != lastCell_) ++stats_.cells;
      lastVob_ = vob;
      lastCell_ = cell;
    }
  }
  skipRemaining_ = 6 + length;
  return true;
}

void CPackScanner::Skipped(size_t from, size_t count) {
  if (count == 0) return;
  if (stats_.skippedBytes == 0) stats_.firstSkipAt = base_ + from;
  stats_.skippedBytes += count;
}

void CPackScanner::Finish() { pendingSize_ = 0; }

}  // namespace qelps
