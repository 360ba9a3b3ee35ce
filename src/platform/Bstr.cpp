/*
 * Allocates, measures and frees length-prefixed UTF-16 strings and converts them to and from
 * UTF-8. Callers hold a pointer to the characters; PrefixOf steps back from it to the byte count,
 * which is also the start of the heap block. Every allocation goes through AllocateChars, and
 * BstrFree must get null or a pointer obtained that way. The conversions work one code point at a
 * time and replace malformed input instead of failing.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qelps/Variant.h"

namespace qelps {

namespace {

// Layout: [uint32 byte count][characters][u'\0']; the BSTR points at the characters.
constexpr std::size_t kPrefix = sizeof(uint32_t);

// s must not be null; the callers test that first.
uint32_t* PrefixOf(const OLECHAR* s) noexcept {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(s) - kPrefix);
}

// Sets the prefix and terminator but leaves the characters for the caller to fill. Length 3 stores
// a count of 6 in a block of 4 + 6 + 2 = 12 bytes.
BSTR AllocateChars(uint32_t length) noexcept {
  // The byte count must fit the 32-bit prefix.
  if (length > (std::numeric_limits<uint32_t>::max() - kPrefix - sizeof(OLECHAR)) / sizeof(OLECHAR))
    return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  void* block = std::malloc(kPrefix + bytes + sizeof(OLECHAR));
  if (!block) return nullptr;
  *static_cast<uint32_t*>(block) = static_cast<uint32_t>(bytes);
  BSTR s = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
  s[length] = u'\0';
  return s;
}

// cp must not be a surrogate, which would be encoded unchecked. U+20AC takes the three-byte branch
// and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8 at s[i]; malformed input yields U+FFFD for one byte.
uint32_t DecodeUtf8(std::string_view s, std::size_t& i) noexcept {
  const auto b0 = static_cast<uint8_t>(s[i]);
  int extra = 0;
  uint32_t cp = 0;
  uint32_t minimum = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // Passing this test keeps every s[i + k] below in range. E2 82 at the end has 2 bytes left where
  // 3 are needed.
  if (s.size() - i <= static_cast<std::size_t>(extra)) {  // truncated sequence
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so C3 41 yields U+FFFD and then a regular 'A'.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
  // its minimum of 0x80.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += 1 + extra;
  return cp;
}

}  // namespace

BSTR BstrAlloc(const OLECHAR* text) noexcept {
  // Null stays null, whereas an empty text gets an allocated BSTR of length 0.
  if (!text) return nullptr;
  return BstrAllocLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

BSTR BstrAllocLen(const OLECHAR* text, uint32_t length) noexcept {
  BSTR s = AllocateChars(length);
  if (!s) return nullptr;
  // Null text asks for a zeroed string of the given length.
  if (text)
    std::memcpy(s, text, std::size_t{length} * sizeof(OLECHAR));
  else
    std::memset(s, 0, std::size_t{length} * sizeof(OLECHAR));
  return s;
}

void BstrFree(BSTR s) noexcept {
  if (s) std::free(PrefixOf(s));
}

// The length comes from the prefix, so embedded null characters count.
uint32_t BstrLen(const OLECHAR* s) noexcept { return s ? *PrefixOf(s) / sizeof(OLECHAR) : 0; }

std::u16string_view BstrView(const OLECHAR* s) noexcept { return s ? std::u16string_view(s, BstrLen(s)) : std::u16string_view(); }

BSTR BstrFromUtf8(std::string_view utf8) noexcept {
  try {
    std::u16string text;
    // Enough for any input: a UTF-8 byte yields at most one UTF-16 unit, four bytes giving two.
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
      const uint32_t cp = DecodeUtf8(utf8, i);
      if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600 after the subtraction, giving the pair D83D DE00.
        text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(cp));
      }
    }
    if (text.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
    return BstrAllocLen(text.data(), static_cast<uint32_t>(text.size()));
  } catch (const std::bad_alloc&) {
    // An exception leaving this noexcept function would end the program, so running out of memory
    // is reported as null.
    return nullptr;
  }
}

std::string BstrToUtf8(const OLECHAR* s) {
  const std::u16string_view text = BstrView(s);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

}  // namespace qelps
