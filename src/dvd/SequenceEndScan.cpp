#include "dvd/SequenceEndScan.h"

#include "bitstream/StartCodeScan.h"
#include "syntax/MPEG12VideoSyntax.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

constexpr size_t kCodeSize = 4;
constexpr uint8_t kSequenceEndValue = StartCodeValue(mpeg12::kSequenceEndCode);

bool IsSequenceEnd(const uint8_t* p) {
  return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == kSequenceEndValue;
}

}  // namespace

bool ContainsSequenceEnd(const uint8_t (&tail)[kSequenceEndTail], const uint8_t* payload, size_t size) {
  // Codes that begin in the tail: the tail and the payload's first bytes side by side.
  uint8_t joint[kSequenceEndTail + kCodeSize - 1];
  for (size_t i = 0; i < sizeof joint; ++i) {
    joint[i] = i < kSequenceEndTail ? tail[i] : i - kSequenceEndTail < size ? payload[i - kSequenceEndTail] : 0xFF;
  }
  for (size_t i = 0; i < kSequenceEndTail; ++i) {
    if (IsSequenceEnd(joint + i)) return true;
  }
  if (size < kCodeSize) return false;
  // Codes inside the payload: the last one may begin at size - 4.
  const uint8_t* const last = payload + size - kCodeSize;
  for (const uint8_t* p = payload; p <= last; ++p) {
    p = FindStartCodePrefix(p, last);
    if (!p) return false;
    if (p[3] == kSequenceEndValue) return true;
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
