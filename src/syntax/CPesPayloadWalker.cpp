/*
 * Cuts a program stream, fed in pieces of any size, into packets and hands a callback the payload
 * of each PES packet whose header reads well. Feed keeps the bytes Walk could not finish and puts
 * them before the next piece, so a split packet is read again from its start code. A payload
 * pointer may lead into that carry, which changes once Walk returns.
 */
#include "syntax/CPesPayloadWalker.h"

#include "syntax/CLpcmHeader.h"
#include "syntax/CPackHeader.h"
#include "syntax/CPesHeader.h"
#include "syntax/PackLayerSyntax.h"
#include "syntax/CPrivateAudioHeader.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

size_t PrivateHeaderLength(uint8_t sub) {
  if (kAc3SubIds.Contains(sub) || kDtsSubIds.Contains(sub)) return CPrivateAudioHeader::kBytes;
  if (kLpcmSubIds.Contains(sub)) return CLpcmHeader::kBytes;
  return 1;  // the sub-stream id alone (subpictures and the rest)
}
}  // namespace

void CPesPayloadWalker::Feed(const uint8_t* data, size_t size) {
  if (carry_.empty()) {
    size_t used = Walk(data, size);
    carry_.assign(data + used, data + size);
    return;
  }
  carry_.insert(carry_.end(), data, data + size);
  size_t used = Walk(carry_.data(), carry_.size());
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
}

size_t CPesPayloadWalker::Walk(const uint8_t* d, size_t n) {
  size_t pos = 0;
  // Up to 3 bytes at the end stay unread, as they may be the beginning of a start code.
  while (pos + kStartCodeBytes <= n) {
    const std::span<const uint8_t> p(d + pos, n - pos);
    if (!IsStartCode(p)) {
      ++pos;
      continue;
    }
    const uint8_t id = StartCodeId(p);
    if (id == kPackStartCode) {
      CPackHeader pack;
      if (pack.Read(p) == EHeaderRead::NeedMore) return pos;
      pos += static_cast<size_t>(pack.size);
      continue;
    }
    if (id == kProgramEndCode) {
      pos += kStartCodeBytes;
      continue;
    }
    // Codes below the system header's open no packet here, so the search moves on by one byte.
    if (id < kSystemHeaderStartCode) {
      ++pos;
      continue;
    }
    uint8_t streamId = 0;
    uint16_t length = 0;
    if (!CPesHeader::ReadPrefix(p, streamId, length)) return pos;
    // The length counts the bytes after its own field: 2028 makes a packet of 2034 bytes.
    const size_t size = static_cast<size_t>(kPesFixedPrefix) + length;
    if (size > p.size()) return pos;
    const std::span<const uint8_t> packet = p.first(size);
    TPESHeaderInfo header;
    // A damaged header leaves its payload unknown: the packet is passed over.
    if (id != kSystemHeaderStartCode && CPesHeader::HasHeader(id) &&
        CPesHeader::Read(packet, 0, header) == EHeaderRead::Ok) {
      std::span<const uint8_t> payload = packet.subspan(static_cast<size_t>(CPesHeader::PayloadOffset(header)));
      uint16_t fullId = MakeStreamId(id);
      if (id == kPrivateStream1 && !payload.empty()) {
        fullId |= payload[0];
        // A payload shorter than its sub-stream header ends up empty instead of running past the
        // packet.
        payload = payload.subspan(std::min(PrivateHeaderLength(payload[0]), payload.size()));
      }
      onPayload_(fullId, payload.data(), payload.size());
    }
    pos += size;
  }
  return pos;
}

}  // namespace qelps
