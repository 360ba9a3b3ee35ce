/*
 * Writes a GUID in its braced, upper-case registry form.
 */
#include "qelps/Guid.h"

namespace qelps {

std::string FormatGuid(const GUID& g) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(kGuidTextLength);
  // Writes the highest digit first, with leading zeros: put(0x2A, 4) shifts by 12, 8, 4 and 0 and
  // gives 002A.
  auto put = [&s, &kHex](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) s.push_back(kHex[(value >> shift) & 0xF]);
  };
  s.push_back('{');
  put(g.Data1, 8);
  s.push_back('-');
  put(g.Data2, 4);
  s.push_back('-');
  put(g.Data3, 4);
  s.push_back('-');
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  s.push_back('-');
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  s.push_back('}');
  return s;
}

}  // namespace qelps
