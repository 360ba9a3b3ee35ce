#include "bitstream/StartCodeScan.h"

#if defined(QELPS_START_CODE_SCAN_AVX2)
#include <immintrin.h>

namespace qelps {

namespace {

// Bit k set for each byte k of v that compared equal (all ones).
[[gnu::target("avx2")]] inline uint64_t Lanes32(__m256i v) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v)));
}

}  // namespace

// The wide scan of FindStartCodePrefix with its 64-byte step in two 32-byte compares: the
// short steps before and after, the carry of zeros across blocks and the tail are the same.
[[gnu::target("avx2")]] const uint8_t* FindStartCodePrefixAvx2(const uint8_t* p, const uint8_t* last) {
  using namespace start_code_scan;
  if (p > last) return nullptr;
  if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
  const uint8_t* const from = p;
  const uint8_t* const end = last + kPrefixTail + 1;
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  uint64_t zerosBefore = 0;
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
  const __m256i zero32 = _mm256_setzero_si256();
  const __m256i one32 = _mm256_set1_epi8(1);
  for (; end - p >= kLanes; p += kLanes) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i za = _mm256_cmpeq_epi8(a, zero32);
    const __m256i zb = _mm256_cmpeq_epi8(b, zero32);
    const __m256i any = _mm256_or_si256(za, zb);
    if (_mm256_testz_si256(any, any) && (zerosBefore >> 62) != 3) {
      zerosBefore = 0;
      continue;
    }
    const uint64_t zeros = Lanes32(za) | Lanes32(zb) << 32;
    const uint64_t pairs = ((zeros << 1) | (zerosBefore >> 63)) & ((zeros << 2) | (zerosBefore >> 62));
    zerosBefore = zeros;
    if (pairs == 0) continue;
    const uint64_t ends = pairs & (Lanes32(_mm256_cmpeq_epi8(a, one32)) | Lanes32(_mm256_cmpeq_epi8(b, one32)) << 32);
    if (ends != 0) return p + std::countr_zero(ends) - kPrefixTail;
  }
  for (; end - p >= kShortLanes; p += kShortLanes)
    if (shortBlock(p, at)) return p + at - kPrefixTail;
  if (p != from) p -= kPrefixTail;
  return FindStartCodePrefixPlain(p, last);
}

}  // namespace qelps
#endif
