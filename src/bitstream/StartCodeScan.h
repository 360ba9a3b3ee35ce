#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qelps {

// A set of start code identifiers (the byte after 00 00 01).
class TStartCodeSet {
 public:
  constexpr TStartCodeSet(std::initializer_list<uint8_t> identifiers) noexcept {
    for (const uint8_t id : identifiers) bits_[id >> 6] |= uint64_t{1} << (id & 63);
  }
  constexpr bool Has(uint8_t id) const noexcept { return (bits_[id >> 6] >> (id & 63)) & 1; }

 private:
  uint64_t bits_[4] = {};
};

// The scans below answer the same question in different ways: the first s (p <= s <= last)
// that begins a start code 00 00 01 xx whose identifier xx is in `wanted` (any identifier when
// `wanted` is null). Start codes passed over are stepped over whole, as repeated searches that
// each go on after the identifier would: one beginning inside the identifier of one passed
// over is not seen. `passed`, when given, receives one past the last one passed over (left
// as it is when none was). Null when there is none. Readable: the two bytes after `last`, and
// with `wanted` given the third one (the identifier) too.

// Internals of the scans.
namespace start_code_scan {

constexpr int kPrefixLength = 3;
constexpr int kStartCodeLength = 4;

// The wide filter: a start code beginning at s fills the 16-bit word at s (00 00) or the one at
// s + 1 (00 01), whichever lies an odd number of bytes after p, so the words at p + 1, p + 3,
// ... hold one of each start code beginning from p on. Such a word, read little-endian, is
// zero once bit 0 of its second byte is dropped: one masked compare per word finds them all
// (in coded pictures a zero byte is in nearly every 64 bytes, two in a row in a few per cent).
constexpr uint16_t kPairMask = 0xFEFF;

// The even bits of a byte mask: one per 16-bit word.
constexpr uint64_t kWordBits = 0x5555555555555555;

inline bool Stops(const uint8_t* s, const TStartCodeSet* wanted) { return !wanted || wanted->Has(s[kPrefixLength]); }

// The start code that the word at w (one the filter let through) belongs to, if any: 00 00
// begins one when 01 follows, 00 01 when 00 comes before it.
inline const uint8_t* StartAtWord(const uint8_t* w) {
  if (w[1] == 0) return w[2] == 1 ? w : nullptr;
  return w[-1] == 0 ? w - 1 : nullptr;
}

// The first start code for the words base + kBytesPerBit * k (bit k of `words`) not passed
// over; `resume` is where the next may begin (moved on for each one passed over).
template <int kBytesPerBit = 1>
inline const uint8_t* FirstWanted(uint64_t words, const uint8_t* base, const TStartCodeSet* wanted,
                                  const uint8_t*& resume) {
  for (; words != 0; words &= words - 1) {
    const uint8_t* s = StartAtWord(base + kBytesPerBit * std::countr_zero(words));
    if (!s || s < resume) continue;
    if (Stops(s, wanted)) return s;
    resume = s + kStartCodeLength;
  }
  return nullptr;
}

#if defined(__SSE2__)
constexpr int kLanes16 = 16;
constexpr int kBlock16 = 64;

inline __m128i Load16(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// Bit 2k set where the word at q + 2k passes the filter (q .. q + 15 are read).
inline uint64_t Words16(const uint8_t* q) {
  const __m128i masked = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(kPairMask)), Load16(q));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(masked, _mm_setzero_si128()))) & kWordBits;
}

// The words of the 64 bytes from q, four compares folded into one test first.
inline uint64_t Words64(const uint8_t* q) {
  const __m128i mask = _mm_set1_epi16(static_cast<int16_t>(kPairMask));
  const __m128i zero = _mm_setzero_si128();
  const auto hit = [&](int i) { return _mm_cmpeq_epi16(_mm_and_si128(mask, Load16(q + kLanes16 * i)), zero); };
  const __m128i any = _mm_or_si128(_mm_or_si128(hit(0), hit(1)), _mm_or_si128(hit(2), hit(3)));
  if (_mm_movemask_epi8(any) == 0) return 0;
  return Words16(q) | Words16(q + 16) << 16 | Words16(q + 32) << 32 | Words16(q + 48) << 48;
}
#endif

}  // namespace start_code_scan

// Byte-at-a-time form; kept as the reference the wide ones are tested against.
inline const uint8_t* ScanStartCodePlain(const uint8_t* p, const uint8_t* last, const TStartCodeSet* wanted = nullptr,
                                         const uint8_t** passed = nullptr) {
  using namespace start_code_scan;
  while (p <= last) {
    if (p[2] > 1) {
      p += 3;  // none of p, p + 1, p + 2 can begin the prefix
      continue;
    }
    if (p[2] == 1 && p[1] == 0 && p[0] == 0) {
      if (Stops(p, wanted)) return p;
      p += kStartCodeLength;
      if (passed) *passed = p;
      continue;
    }
    ++p;
  }
  return nullptr;
}

// Wide form for short searches and processors without AVX2: with SSE2, 64 bytes a step
// through the word filter (one test for all 64), then the words it let through, each checked
// byte by byte; without SSE2 sixteen candidates at a time in shifted loads.
[[gnu::always_inline]] inline const uint8_t* ScanStartCode(const uint8_t* p, const uint8_t* last,
                                                           const TStartCodeSet* wanted = nullptr,
                                                           const uint8_t** passed = nullptr) {
  using namespace start_code_scan;
  if (p > last) return nullptr;
  // Parsers mostly ask while standing on the next start code.
  if (p[0] == 0 && p[1] == 0 && p[2] == 1 && Stops(p, wanted)) return p;
  const uint8_t* const from = p;
  const uint8_t* resume = p;
  const auto found = [&](const uint8_t* s) {
    if (passed && resume != from) *passed = resume;
    return s;
  };
#if defined(__SSE2__)
  // The words from p + 1 cover the start codes beginning at p and after it; bytes up to two
  // after the last start are read.
  for (; last - p >= kBlock16 - 1; p += kBlock16) {
    if (const uint64_t words = Words64(p + 1)) {
      if (const uint8_t* s = FirstWanted(words, p + 1, wanted, resume)) return found(s);
    }
  }
  // The rest (fewer than 64 starts): 16 at a time, then byte by byte.
  for (; last - p >= kLanes16 - 1; p += kLanes16) {
    if (const uint8_t* s = FirstWanted(Words16(p + 1), p + 1, wanted, resume)) return found(s);
  }
#elif defined(__GNUC__)
  typedef uint8_t TBytes16 __attribute__((vector_size(16)));
  for (; last - p >= 15; p += 16) {
    TBytes16 a, b, c;
    std::memcpy(&a, p, 16);
    std::memcpy(&b, p + 1, 16);
    std::memcpy(&c, p + 2, 16);
    const auto match = (a == 0) & (b == 0) & (c == 1);
    uint64_t lanes[2];
    std::memcpy(lanes, &match, 16);
    if ((lanes[0] | lanes[1]) == 0) continue;
    for (int k = 0; k < 16; ++k) {
      const uint8_t* s = p + k;
      if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s < resume) continue;
      if (Stops(s, wanted)) return found(s);
      resume = s + kStartCodeLength;
    }
  }
#endif
  found(nullptr);
  return ScanStartCodePlain(resume > p ? resume : p, last, wanted, passed);
}

#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QELPS_START_CODE_SCAN_AVX2 1
// The same answer as ScanStartCode, 128 bytes a step in 32-byte compares; callable only where
// the processor has AVX2 (StartCodeScanAvx2Available).
const uint8_t* ScanStartCodeAvx2(const uint8_t* p, const uint8_t* last, const TStartCodeSet* wanted = nullptr,
                                 const uint8_t** passed = nullptr);
inline bool StartCodeScanAvx2Available() noexcept { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace qelps
