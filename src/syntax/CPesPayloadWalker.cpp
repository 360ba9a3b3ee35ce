#include "syntax/CPesPayloadWalker.h"

#include "syntax/CLpcmHeader.h"
#include "syntax/CPrivateAudioHeader.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {
constexpr uint8_t kPackStart = kPackStartCode, kEndCode = kProgramEndCode, kSystemHeader = kSystemHeaderStartCode,
                  kProgramStreamMap = kProgramStreamMapId, kPadding = kPaddingStreamId;
constexpr size_t kMpeg2PackHeader = 14, kMpeg1PackHeader = 12;

bool Prefix(const uint8_t* p) {
  return p[0] == kStartCodePrefix[0] && p[1] == kStartCodePrefix[1] && p[2] == kStartCodePrefix[2];
}

// Bytes of the PES header after the 6-byte start and length, or 0 when damaged.
size_t PesHeaderLength(const uint8_t* body, size_t n) {
  if (n >= 3 && (body[0] & 0xC0) == 0x80) return 3 + body[2];  // MPEG-2
  size_t i = 0;
  while (i < n && i < 16 && body[i] == 0xFF) ++i;  // MPEG-1 stuffing
  if (i + 2 <= n && (body[i] & 0xC0) == 0x40) i += 2;  // STD buffer
  if (i >= n) return 0;
  if ((body[i] & 0xF0) == 0x20) return i + 5;
  if ((body[i] & 0xF0) == 0x30) return i + 10;
  if (body[i] == 0x0F) return i + 1;
  return 0;
}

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
  while (pos + 4 <= n) {
    const uint8_t* p = d + pos;
    if (!Prefix(p)) {
      ++pos;
      continue;
    }
    uint8_t id = p[3];
    if (id == kPackStart) {
      if (pos + kMpeg2PackHeader > n) return pos;
      pos += (p[4] & 0xC0) == 0x40 ? kMpeg2PackHeader + (p[13] & 7) : kMpeg1PackHeader;
      continue;
    }
    if (id == kEndCode) {
      pos += 4;
      continue;
    }
    if (id < kSystemHeader) {
      ++pos;
      continue;
    }
    if (pos + 6 > n) return pos;
    size_t length = (size_t(p[4]) << 8) | p[5];
    size_t end = pos + 6 + length;
    if (end > n) return pos;
    if (id != kSystemHeader && id != kProgramStreamMap && id != kPadding && id != kPrivateStream2) {
      size_t header = PesHeaderLength(p + 6, length);
      if (header > 0 && header <= length) {
        const uint8_t* payload = p + 6 + header;
        size_t size = length - header;
        uint16_t streamId = MakeStreamId(id);
        if (id == kPrivateStream1 && size > 0) {
          streamId |= payload[0];
          size_t skip = PrivateHeaderLength(payload[0]);
          if (skip > size) skip = size;
          payload += skip;
          size -= skip;
        }
        onPayload_(streamId, payload, size);
      }
    }
    pos = end;
  }
  return pos;
}

}  // namespace qelps
