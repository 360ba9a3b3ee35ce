#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qelps {

// Internals of the scans below.
namespace start_code_scan {

constexpr int kPrefixTail = 2;  // bytes of the prefix after its first

#if defined(__SSE2__)
constexpr int kLanes = 64;
constexpr int kShortLanes = 16;
constexpr int kShortSteps = 4;

// Bit k set where p[k] == value, for the 64 bytes in v (written out: the compilers' usual
// settings do not unroll the loop).
inline uint64_t Mask64(const __m128i (&v)[4], __m128i value) {
  const auto lanes = [&](int i) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v[i], value))));
  };
  return lanes(0) | lanes(1) << 16 | lanes(2) << 32 | lanes(3) << 48;
}
#endif

}  // namespace start_code_scan

// Byte-at-a-time form with the same answer; kept as the reference the wide one is tested
// against.
inline const uint8_t* FindStartCodePrefixPlain(const uint8_t* p, const uint8_t* last) {
  for (; p <= last; ++p) {
    if (p[2] > 1) {
      p += 2;  // none of p, p + 1, p + 2 can begin the prefix
      continue;
    }
    if (p[2] == 1 && p[1] == 0 && p[0] == 0) return p;
  }
  return nullptr;
}

// The first p + k (p <= p + k <= last) that begins the start code prefix 00 00 01; the two
// bytes after `last` must be readable. Null when there is none.
//
// Wide form: with SSE2 each byte is loaded once, 16 and then 64 at a time, and tested for 00
// in vector compares; the 01 test runs only where two zeros follow each other. Without SSE2 sixteen
// candidates are compared at a time in shifted loads.
[[gnu::always_inline]] inline const uint8_t* FindStartCodePrefix(const uint8_t* p, const uint8_t* last) {
  using namespace start_code_scan;
  if (p > last) return nullptr;
  // Parsers mostly ask while standing on the next start code.
  if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
#if defined(__SSE2__)
  // Blocks of bytes, each holding the last bytes (01) of the prefixes it tests; a prefix that
  // starts up to two bytes before a block takes its zeros from the block before (none before
  // the first: those would start before p). Bit j of a mask stands for byte block + j; bits 62
  // and 63 of zerosBefore for the two bytes before the block. The first blocks are 16 bytes,
  // as a start code often comes soon; then 64.
  const uint8_t* const from = p;
  const uint8_t* const end = last + kPrefixTail + 1;  // one past the last byte that may be read
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  uint64_t zerosBefore = 0;
  // One block of 16; true when it holds a prefix's end, which is then at p + *at.
  const auto shortBlock = [&](const uint8_t* q, int& at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const uint64_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    const uint64_t pairs = ((zeros << 1) | (zerosBefore >> 63)) & ((zeros << 2) | (zerosBefore >> 62));
    zerosBefore = zeros << (64 - kShortLanes);
    if (pairs == 0) return false;
    const uint64_t ends = pairs & static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one)));
    at = std::countr_zero(ends);
    return ends != 0;
  };
  int at = 0;
  for (int step = 0; step < kShortSteps && end - p >= kShortLanes; ++step, p += kShortLanes)
    if (shortBlock(p, at)) return p + at - kPrefixTail;
  for (; end - p >= kLanes; p += kLanes) {
    const auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)); };
    const __m128i v[4] = {load(0), load(1), load(2), load(3)};
    const __m128i z[4] = {_mm_cmpeq_epi8(v[0], zero), _mm_cmpeq_epi8(v[1], zero), _mm_cmpeq_epi8(v[2], zero),
                          _mm_cmpeq_epi8(v[3], zero)};
    // Most blocks hold no zero at all: one test for all 64 bytes (unless the block before
    // ended in two zeros, which the first byte may complete).
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(z[0], z[1]), _mm_or_si128(z[2], z[3]))) == 0 &&
        (zerosBefore >> 62) != 3) {
      zerosBefore = 0;
      continue;
    }
    const auto lanes = [&](int i) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(z[i]))); };
    const uint64_t zeros = lanes(0) | lanes(1) << 16 | lanes(2) << 32 | lanes(3) << 48;
    // Bit j: bytes j - 2 and j - 1 are both zero.
    const uint64_t pairs = ((zeros << 1) | (zerosBefore >> 63)) & ((zeros << 2) | (zerosBefore >> 62));
    zerosBefore = zeros;
    if (pairs == 0) continue;
    const uint64_t ends = pairs & Mask64(v, one);
    if (ends != 0) return p + std::countr_zero(ends) - kPrefixTail;
  }
  for (; end - p >= kShortLanes; p += kShortLanes)
    if (shortBlock(p, at)) return p + at - kPrefixTail;
  // The rest: prefixes whose 01 lies after the blocks scanned, starting up to two bytes before.
  if (p != from) p -= kPrefixTail;
#elif defined(__GNUC__)
  // Without SSE2: sixteen candidates at a time, bytes k, k + 1 and k + 2 compared in three
  // shifted loads.
  typedef uint8_t TBytes16 __attribute__((vector_size(16)));
  for (; p + 15 <= last; p += 16) {
    TBytes16 a, b, c;
    std::memcpy(&a, p, 16);
    std::memcpy(&b, p + 1, 16);
    std::memcpy(&c, p + 2, 16);
    const auto match = (a == 0) & (b == 0) & (c == 1);
    uint64_t lanes[2];
    std::memcpy(lanes, &match, 16);
    if ((lanes[0] | lanes[1]) == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      // A matching lane is all ones; the lowest set bit is the first match in memory order.
      return p + (lanes[0] != 0 ? std::countr_zero(lanes[0]) / 8 : 8 + std::countr_zero(lanes[1]) / 8);
    }
    for (int k = 0; k < 16; ++k)
      if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) return p + k;
  }
#endif
  return FindStartCodePrefixPlain(p, last);
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QELPS_START_CODE_SCAN_AVX2 1
// The same answer as FindStartCodePrefix, 64 bytes a step in two 32-byte compares; callable
// only where the processor has AVX2 (StartCodeScanAvx2Available).
const uint8_t* FindStartCodePrefixAvx2(const uint8_t* p, const uint8_t* last);
inline bool StartCodeScanAvx2Available() noexcept { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace qelps
