#include "bitstream/StartCodeScan.h"

#if defined(QELPS_START_CODE_SCAN_AVX2)
#include <immintrin.h>

namespace qelps {

namespace {

using namespace start_code_scan;

constexpr int kLanes = 32;
constexpr int kVectors = 4;
constexpr int kBlock = kLanes * kVectors;

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load32(const uint8_t* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// The words at q .. q + 31 with bit 0 of their second byte dropped.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Masked(const uint8_t* q) {
  return _mm256_and_si256(_mm256_set1_epi16(static_cast<int16_t>(kPairMask)), Load32(q));
}

// True when a word of the kBlock bytes from q passes the filter. The masked words of the
// vectors are folded by their minimum, so one compare tests the whole block.
[[gnu::target("avx2"), gnu::always_inline]] inline bool MayBegin(const uint8_t* q) {
  static_assert(kVectors == 4);
  const __m256i least = _mm256_min_epu16(_mm256_min_epu16(Masked(q), Masked(q + kLanes)),
                                         _mm256_min_epu16(Masked(q + 2 * kLanes), Masked(q + 3 * kLanes)));
  const __m256i hit = _mm256_cmpeq_epi16(least, _mm256_setzero_si256());
  return !_mm256_testz_si256(hit, hit);
}

// Bit 2k set where the word at q + 2k passes the filter (q .. q + 31 are read).
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t Words32(const uint8_t* q) {
  const __m256i hit = _mm256_cmpeq_epi16(Masked(q), _mm256_setzero_si256());
  return static_cast<uint32_t>(_mm256_movemask_epi8(hit));
}

// The start codes whose words lie in the kBlock bytes from q (one the filter let through), as
// FirstWanted answers; out of line, so that the filter loop keeps its loads folded into its
// masking.
[[gnu::target("avx2"), gnu::noinline]] const uint8_t* InBlock(const uint8_t* q, const TStartCodeSet* wanted,
                                                              const uint8_t*& resume) {
  for (int i = 0; i < kBlock; i += 2 * kLanes) {
    const uint64_t words = (Words32(q + i) | Words32(q + i + kLanes) << kLanes) & kWordBits;
    if (const uint8_t* s = FirstWanted(words, q + i, wanted, resume)) return s;
  }
  return nullptr;
}

}  // namespace

// Coded pictures hold a slice start code every kilobyte or so and zero bytes nearly
// everywhere: the word filter passes over 128 bytes in a dozen instructions, and the exact
// compares run only in the blocks it lets through. Start codes the caller passes over are
// stepped over inside the loop, so a picture costs one call, not one per slice.
[[gnu::target("avx2")]] const uint8_t* ScanStartCodeAvx2(const uint8_t* p, const uint8_t* last,
                                                         const TStartCodeSet* wanted, const uint8_t** passed) {
  if (p > last) return nullptr;
  if (p[0] == 0 && p[1] == 0 && p[2] == 1 && Stops(p, wanted)) return p;
  const uint8_t* const from = p;
  const uint8_t* resume = p;
  const auto found = [&](const uint8_t* s) {
    if (passed && resume != from) *passed = resume;
    return s;
  };
  // Blocks whose starts all lie at or before last (bytes up to two after it are read), two
  // a step.
  const uint8_t* const lastPair = last - p >= 2 * kBlock - 1 ? last - (2 * kBlock - 1) : nullptr;
  for (; p <= lastPair; p += 2 * kBlock) {
    if (MayBegin(p + 1)) {
      if (const uint8_t* s = InBlock(p + 1, wanted, resume)) return found(s);
    }
    if (MayBegin(p + kBlock + 1)) {
      if (const uint8_t* s = InBlock(p + kBlock + 1, wanted, resume)) return found(s);
    }
  }
  if (last - p >= kBlock - 1) {
    if (MayBegin(p + 1)) {
      if (const uint8_t* s = InBlock(p + 1, wanted, resume)) return found(s);
    }
    p += kBlock;
  }
  if (p <= last) {
    if (last - from >= kBlock - 1) {
      // One block more, ending at last and overlapping the one before.
      const uint8_t* q = last - (kBlock - 1);
      // Those before p were looked at already: they lie before resume.
      if (MayBegin(q + 1)) {
        if (const uint8_t* s = InBlock(q + 1, wanted, resume)) return found(s);
      }
    } else {
      for (; last - p >= kLanes - 1; p += kLanes) {
        if (const uint8_t* s = FirstWanted(Words32(p + 1) & kWordBits, p + 1, wanted, resume)) return found(s);
      }
      found(nullptr);
      return ScanStartCodePlain(resume > p ? resume : p, last, wanted, passed);
    }
  }
  return found(nullptr);
}

}  // namespace qelps
#endif
