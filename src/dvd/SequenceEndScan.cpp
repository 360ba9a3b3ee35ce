#include "dvd/SequenceEndScan.h"

#include <cstring>

#include "syntax/MPEG12VideoSyntax.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

constexpr size_t kCodeSize = 4;
constexpr uint8_t kSequenceEndValue = StartCodeValue(mpeg12::kSequenceEndCode);

}  // namespace

bool ContainsSequenceEnd(const uint8_t (&tail)[kSequenceEndTail], const uint8_t* payload, size_t size) {
  // The code's last byte first: the library's byte search outruns any wider pattern test here,
  // in coded data (a B7 byte every 256 bytes or so) and in zero stuffing alike.
  const auto before = [&](size_t i, size_t back) {
    return i >= back ? payload[i - back] : tail[kSequenceEndTail - (back - i)];
  };
  const uint8_t* const end = payload + size;
  for (const uint8_t* hit = size ? static_cast<const uint8_t*>(std::memchr(payload, kSequenceEndValue, size)) : nullptr;
       hit; hit = static_cast<const uint8_t*>(std::memchr(hit + 1, kSequenceEndValue, size_t(end - hit - 1)))) {
    const size_t i = size_t(hit - payload);
    if (before(i, 1) == 0x01 && before(i, 2) == 0x00 && before(i, 3) == 0x00) return true;
    if (hit + 1 == end) break;
  }
  return false;
}

bool ContainsSequenceEndPlain(const uint8_t (&tail)[kSequenceEndTail], const uint8_t* payload, size_t size) {
  auto at = [&](size_t i) { return i < kSequenceEndTail ? tail[i] : payload[i - kSequenceEndTail]; };
  for (size_t i = 0; i + kCodeSize <= kSequenceEndTail + size; ++i) {
    if (at(i) == 0 && at(i + 1) == 0 && at(i + 2) == 1 && at(i + 3) == kSequenceEndValue) return true;
  }
  return false;
}

}  // namespace qelps
