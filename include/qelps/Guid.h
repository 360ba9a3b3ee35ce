/*
 * Converts the braced text form of a 128-bit identifier into its numeric fields. MakeGuid runs the
 * same parser as ParseGuid but during compilation, so a header literal and equal run-time text
 * give equal values. Malformed text yields an empty optional, which MakeGuid turns into a compile
 * error.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelps {

// 128-bit identifier of a class or an interface.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) noexcept {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};

using IID = GUID;
using CLSID = GUID;

inline constexpr GUID GUID_NULL{};

namespace guid_detail {
constexpr int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace guid_detail

// Braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case).
inline constexpr std::size_t kGuidTextLength = 38;

constexpr std::optional<GUID> ParseGuid(std::string_view text) noexcept {
  if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}') return std::nullopt;
  // Positions of the dashes inside the braces.
  constexpr std::size_t kDashes[] = {9, 14, 19, 24};
  for (std::size_t dash : kDashes)
    if (text[dash] != '-') return std::nullopt;
  uint8_t bytes[16]{};
  std::size_t n = 0;
  // Stopping at i + 1 keeps the closing brace out and text[i + 1] in range. A pair straddling a
  // dash fails, since HexValue answers -1 for it.
  for (std::size_t i = 1; i + 1 < text.size();) {
    if (text[i] == '-') {
      ++i;
      continue;
    }
    const int hi = guid_detail::HexValue(text[i]);
    const int lo = guid_detail::HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
    i += 2;
  }
  // Dashes replacing a whole digit pair are skipped above, so only this count catches them: one
  // such pair leaves 15 bytes.
  if (n != 16) return std::nullopt;
  GUID g{};
  // Text is most significant byte first; shifting gives the same value on any host byte order, so
  // "{00000001-..." yields Data1 = 1.
  g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

// Identifier written in a header: MakeGuid("{...}"); a malformed literal does not compile.
consteval GUID MakeGuid(const char (&text)[kGuidTextLength + 1]) {
  const auto g = ParseGuid(std::string_view(text, kGuidTextLength));
  if (!g) throw "malformed GUID literal";
  return *g;
}

// Upper-case braced form.
std::string FormatGuid(const GUID& g);

}  // namespace qelps
