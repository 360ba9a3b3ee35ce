#include "bitstream/CBitStreamFind.h"

#include <algorithm>
#include <cstring>

#include "bitstream/StartCodeScan.h"

namespace qelps {

namespace {

// One forward search looks at most this many bytes (it answers 1 there, and the caller
// continues with the next call).
constexpr int64_t kSearchBudget = 0x7FFFFFFF;

// The start code prefix 00 00 01; the byte after it is the identifier.
using start_code_scan::kPrefixLength;
using start_code_scan::kStartCodeLength;

// Searches over fewer bytes stay with the inline scan (the 32-byte one takes 128 bytes a step).
constexpr int64_t kAvx2SearchBytes = 128;

constexpr uint8_t PrefixByte(int64_t index) { return index < 2 ? 0x00 : 0x01; }

const uint8_t* FindLastByte(const uint8_t* p, size_t n, uint8_t value) {
#if defined(__GLIBC__)
  return static_cast<const uint8_t*>(memrchr(p, value, n));
#else
  while (n > 0) {
    if (p[--n] == value) return p + n;
  }
  return nullptr;
#endif
}

using TScan = const uint8_t*(const uint8_t*, const uint8_t*, const TStartCodeSet*, const uint8_t**);

// The inline scan in one place, so that the search loop stays small.
const uint8_t* ScanOutOfLine(const uint8_t* p, const uint8_t* last, const TStartCodeSet* wanted,
                             const uint8_t** passed) {
  return ScanStartCode(p, last, wanted, passed);
}

}  // namespace

int32_t CBitStreamFind::FindStartCodeFrom(uint32_t* code, bool forward) {
  if (bitOffset_ != 0) {
    const int32_t r = SkipBytes(1);
    if (r != 0) return r;
    bitOffset_ = 0;
  }
  return forward ? FindForward(code, nullptr, 0) : FindBackward(code);
}

int32_t CBitStreamFind::FindStartCodeIn(const TStartCodeSet& stopAt, uint32_t* code, int64_t stopAllFrom) {
  if (bitOffset_ != 0) {
    const int32_t r = SkipBytes(1);
    if (r != 0) return r;
    bitOffset_ = 0;
  }
  return FindForward(code, &stopAt, stopAllFrom);
}

int32_t CBitStreamFind::FindForward(uint32_t* code, const TStartCodeSet* stopAt, int64_t stopAllFrom) {
  // Standing on a start code that ends the search (the pack parser mostly is): no search.
  if (available_ >= kStartCodeLength && cursor_[0] == 0 && cursor_[1] == 0 && cursor_[2] == 1 &&
      (!stopAt || bytePosition_ >= stopAllFrom || stopAt->Has(cursor_[kPrefixLength]))) {
    const uint8_t identifier = cursor_[kPrefixLength];
    AdvanceBytes(kStartCodeLength);
    if (code) *code = identifier;
    return 0;
  }
  // Where the search stands as repeated single searches would: just after the last start
  // code passed over.
  int64_t start = bytePosition_;
  const int64_t remaining = storage_->GetSize() - start;
  if (remaining < 0) return 1;
  const int64_t stop = start + std::min(remaining, kSearchBudget);
  const auto stopsAt = [&](int64_t at, uint8_t id) { return !stopAt || at >= stopAllFrom || stopAt->Has(id); };
  int64_t found = -1;
  uint32_t identifier = 0;
  TScan* scan = &ScanOutOfLine;
#if defined(QELPS_START_CODE_SCAN_AVX2)
  // Searches over more than a few bytes take the 32-byte compares where the processor has them.
  if (stop - start >= kAvx2SearchBytes && StartCodeScanAvx2Available()) scan = &ScanStartCodeAvx2;
#endif
  for (int64_t q = start; q <= stop - kStartCodeLength && found < 0;) {
    if (const int32_t r = MoveTo(q); r != 0) return r;
    const uint8_t* p = cursor_;
    const int64_t n = std::min<int64_t>(available_, stop - q);
    // Start codes wholly inside the block (the identifier too): those beginning before
    // stopAllFrom are filtered, the rest are not.
    const int64_t fromAt = std::max<int64_t>(0, start - q);
    const int64_t lastAt = n - kStartCodeLength;
    if (fromAt <= lastAt) {
      const uint8_t* hit = nullptr;
      const uint8_t* passed = nullptr;
      const int64_t allFrom = stopAt ? std::clamp(stopAllFrom - q, fromAt, lastAt + 1) : fromAt;
      if (allFrom > fromAt) hit = scan(p + fromAt, p + allFrom - 1, stopAt, &passed);
      if (passed) start = q + (passed - p);
      if (!hit && allFrom <= lastAt) hit = scan(p + std::max(allFrom, start - q), p + lastAt, nullptr, nullptr);
      if (hit) {
        found = q + (hit - p);
        identifier = hit[kPrefixLength];
      }
    }
    // Start codes that begin in the last three bytes and end in the following blocks. Each
    // has 00 or 01 as the block's last byte: most blocks end otherwise and need no look.
    if (found < 0 && n == available_ && n > 0 && p[n - 1] <= 1) {
      for (int64_t i = std::max<int64_t>(0, n - kPrefixLength); i < n; ++i) {
        if (q + i + kStartCodeLength > stop) break;
        if (q + i < start) continue;
        bool match = true;
        for (int64_t k = i; k < n && match; ++k) match = k - i >= kPrefixLength || p[k] == PrefixByte(k - i);
        if (!match) continue;
        uint8_t tail[kStartCodeLength];
        const int32_t need = static_cast<int32_t>(kStartCodeLength - (n - i));
        // Mostly the next block holds the rest; else the storage gathers it.
        const CStreamAllocBlock* next = NextMemoryBlockAt(q + n);
        if (next && next->GetSize() >= need) {
          std::memcpy(tail, next->GetAddress(), static_cast<size_t>(need));
        } else if (const int32_t r = storage_->ReadBytes(tail, q + n, need); r != 0) {
          return r;
        }
        uint8_t whole[kStartCodeLength];
        for (int64_t k = 0; k < kStartCodeLength; ++k) whole[k] = i + k < n ? p[i + k] : tail[i + k - n];
        if (whole[0] == 0 && whole[1] == 0 && whole[2] == 1) {
          if (stopsAt(q + i, whole[3])) {
            found = q + i;
            identifier = whole[3];
            break;
          }
          start = q + i + kStartCodeLength;
        }
      }
    }
    q += n;
    // A start code passed over may reach into the next block.
    q = std::max(q, start);
  }
  if (found < 0) {
    // Leave the last bytes unread: they may begin a start code completed by later data.
    MoveLazy(std::max(start, stop - kPrefixLength));
    return 1;
  }
  MoveLazy(found + kStartCodeLength);
  if (code) *code = identifier;
  return 0;
}

int32_t CBitStreamFind::FindBackward(uint32_t* code) {
  const int64_t size = storage_->GetSize();
  const int64_t first = storage_->GetStart();
  int64_t found = -1;
  // The identifier byte must be present: the highest candidate is size - 4.
  for (int64_t m = std::min(bytePosition_, size - kStartCodeLength); m >= first && found < 0;) {
    bytePosition_ = m;
    const int32_t r = LocateBlock(m);
    if (r != 0) return r;
    const int64_t blockStart = currentBlock_->GetStart();
    const int64_t blockEnd = currentBlock_->GetEnd();
    const uint8_t* base = currentBlock_->GetAddress();
    // Candidates whose prefix runs past the end of the block.
    for (int64_t c = m; c >= std::max(blockStart, blockEnd - 2) && found < 0; --c) {
      uint8_t prefix[kPrefixLength];
      const int32_t rr = storage_->ReadBytes(prefix, c, kPrefixLength);
      if (rr != 0) return rr;
      if (prefix[0] == 0 && prefix[1] == 0 && prefix[2] == 1) found = c;
    }
    // Candidates inside the block: the last 01 at index >= 2, then the two bytes before it.
    int64_t high = std::min(m, blockEnd - 3) - blockStart + 2;
    while (found < 0 && high >= 2) {
      const uint8_t* hit = FindLastByte(base + 2, static_cast<size_t>(high - 1), 0x01);
      if (!hit) break;
      const int64_t j = hit - base;
      if (base[j - 1] == 0 && base[j - 2] == 0) found = blockStart + j - 2;
      high = j - 1;
    }
    m = blockStart - 1;
  }
  if (found < 0) {
    if (first < size) SetPosition(0, first);
    return 1;
  }
  const int32_t r = SetPosition(0, found + kPrefixLength);
  if (r != 0) return r;
  if (!code) return 0;
  uint8_t identifier = 0;
  const int32_t rr = ReadByte(identifier);
  if (rr == 0) *code = identifier;
  return rr;
}

}  // namespace qelps
