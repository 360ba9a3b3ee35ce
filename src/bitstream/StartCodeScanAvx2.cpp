#include "bitstream/StartCodeScan.h"

#if defined(QELPS_START_CODE_SCAN_AVX2)
#include <immintrin.h>

#include <cstddef>

namespace qelps {

namespace {

using namespace start_code_scan;

constexpr int kLanes = 32;
constexpr int kVectors = 4;
constexpr int kBlock = kLanes * kVectors;

[[gnu::target("avx2")]] inline __m256i Load32(const uint8_t* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// The words at q .. q + 31 with bit 0 of their second byte dropped.
[[gnu::target("avx2")]] inline __m256i Masked(const uint8_t* q) {
  return _mm256_and_si256(_mm256_set1_epi16(static_cast<int16_t>(kPairMask)), Load32(q));
}

// Bit 2k set where the masked word 2k of v is zero.
[[gnu::target("avx2")]] inline uint64_t Words(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, _mm256_setzero_si256())));
}

// Bit k set where masked word k of a (k < 16) or word k - 16 of b is zero: the compares packed
// to bytes, the 128-bit halves put back in order.
[[gnu::target("avx2")]] inline uint64_t PackedWords(__m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i packed = _mm256_packs_epi16(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xD8)));
}

// The first start code not passed over whose word lies in the kBlock bytes from q, as
// FirstWanted answers. The masked words of the vectors are folded by their minimum, so one
// compare tests the whole block; the vectors are looked at one by one only where it fires.
[[gnu::target("avx2"), gnu::always_inline]] inline const uint8_t* InBlock(const uint8_t* q, const TStartCodeSet* wanted,
                                                                          const uint8_t*& resume) {
  static_assert(kVectors == 4);
  const __m256i v0 = Masked(q);
  const __m256i v1 = Masked(q + kLanes);
  const __m256i v2 = Masked(q + 2 * kLanes);
  const __m256i v3 = Masked(q + 3 * kLanes);
  const __m256i hit = _mm256_cmpeq_epi16(_mm256_min_epu16(_mm256_min_epu16(v0, v1), _mm256_min_epu16(v2, v3)),
                                         _mm256_setzero_si256());
  if (_mm256_testz_si256(hit, hit)) [[likely]] return nullptr;
  return FirstWanted<2>(PackedWords(v0, v1) | PackedWords(v2, v3) << kLanes, q, wanted, resume);
}

}  // namespace

// Coded pictures hold a slice start code every kilobyte or so and zero bytes nearly
// everywhere: the word filter passes over 128 bytes in a dozen instructions, and the exact
// compares run only in the blocks it lets through. Start codes the caller passes over are
// stepped over inside the loop, so a picture costs one call, not one per slice.
[[gnu::target("avx2")]] const uint8_t* ScanStartCodeAvx2(const uint8_t* p, const uint8_t* last,
                                                         const TStartCodeSet* wanted, const uint8_t** passed) {
  // No look at p first: the reader does that before it calls.
  if (p > last) return nullptr;
  const uint8_t* const from = p;
  const uint8_t* resume = p;
  const auto found = [&](const uint8_t* s) {
    if (passed && resume != from) *passed = resume;
    return s;
  };
  // Blocks whose starts all lie at or before last (bytes up to two after it are read), two
  // a step.
  for (std::ptrdiff_t pairs = (last - p + 1) / (2 * kBlock); pairs > 0; --pairs, p += 2 * kBlock) {
    if (const uint8_t* s = InBlock(p + 1, wanted, resume)) return found(s);
    if (const uint8_t* s = InBlock(p + kBlock + 1, wanted, resume)) return found(s);
  }
  if (last - p >= kBlock - 1) {
    if (const uint8_t* s = InBlock(p + 1, wanted, resume)) return found(s);
    p += kBlock;
  }
  if (p <= last) {
    if (last - from >= kBlock - 1) {
      // One block more, ending at last and overlapping the one before.
      const uint8_t* q = last - (kBlock - 1);
      // Those before p were looked at already: a wanted one would have been answered, the
      // others lie before resume.
      if (const uint8_t* s = InBlock(q + 1, wanted, resume)) return found(s);
    } else {
      for (; last - p >= kLanes - 1; p += kLanes) {
        if (const uint8_t* s = FirstWanted(Words(Masked(p + 1)) & kWordBits, p + 1, wanted, resume)) return found(s);
      }
      found(nullptr);
      return ScanStartCodePlain(resume > p ? resume : p, last, wanted, passed);
    }
  }
  return found(nullptr);
}

}  // namespace qelps
#endif
