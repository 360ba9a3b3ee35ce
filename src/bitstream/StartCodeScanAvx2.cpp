#include "bitstream/StartCodeScan.h"

#if defined(QELPS_START_CODE_SCAN_AVX2)
#include <immintrin.h>

namespace qelps {

namespace {

// Bit k set for each byte k of v that compared equal (all ones).
[[gnu::target("avx2")]] inline uint64_t Lanes32(__m256i v) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v)));
}

[[gnu::target("avx2")]] inline __m256i Load32(const uint8_t* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

}  // namespace

// The wide scan of FindStartCodePrefix with its 64-byte step in 32-byte compares, looking for
// where prefixes begin rather than end: a block without a zero begins none; one with zeros is
// compared again one and two bytes on, first for two zeros in a row, then for the 01 after
// them, so zero-rich data (coded pictures) costs a few compares more per block instead of a
// walk through masks. Its searches run over whole pictures, whose start codes (slices) lie
// kilobytes apart, so it takes no short steps first.
[[gnu::target("avx2")]] const uint8_t* FindStartCodePrefixAvx2(const uint8_t* p, const uint8_t* last) {
  using namespace start_code_scan;
  if (p > last) return nullptr;
  if (p[0] == 0 && p[1] == 0 && p[2] == 1) return p;
  const uint8_t* const end = last + kPrefixTail + 1;
  const __m256i zero32 = _mm256_setzero_si256();
  const __m256i one32 = _mm256_set1_epi8(1);
  // Bytes p .. p + 65 are read: the prefixes beginning in the 64 bytes end in them.
  for (; end - p >= kLanes + kPrefixTail; p += kLanes) {
    const __m256i za = _mm256_cmpeq_epi8(Load32(p), zero32);
    const __m256i zb = _mm256_cmpeq_epi8(Load32(p + 32), zero32);
    const __m256i zeros = _mm256_or_si256(za, zb);
    if (_mm256_testz_si256(zeros, zeros)) continue;
    const __m256i pa = _mm256_and_si256(za, _mm256_cmpeq_epi8(Load32(p + 1), zero32));
    const __m256i pb = _mm256_and_si256(zb, _mm256_cmpeq_epi8(Load32(p + 33), zero32));
    const __m256i pairs = _mm256_or_si256(pa, pb);
    if (_mm256_testz_si256(pairs, pairs)) continue;
    const uint64_t begins = Lanes32(_mm256_and_si256(pa, _mm256_cmpeq_epi8(Load32(p + 2), one32))) |
                            Lanes32(_mm256_and_si256(pb, _mm256_cmpeq_epi8(Load32(p + 34), one32))) << 32;
    if (begins != 0) return p + std::countr_zero(begins);
  }
  // One 32-byte step more where 34 bytes are left, then byte by byte.
  if (end - p >= kLanes / 2 + kPrefixTail) {
    const __m256i pairs =
        _mm256_and_si256(_mm256_cmpeq_epi8(Load32(p), zero32), _mm256_cmpeq_epi8(Load32(p + 1), zero32));
    const uint64_t begins = Lanes32(_mm256_and_si256(pairs, _mm256_cmpeq_epi8(Load32(p + 2), one32)));
    if (begins != 0) return p + std::countr_zero(begins);
    p += kLanes / 2;
  }
  return FindStartCodePrefixPlain(p, last);
}

}  // namespace qelps
#endif
