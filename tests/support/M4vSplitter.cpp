/*
 * Walks the start codes once; inVop, set by a VOP code, makes the next start code of whatever kind
 * end the current sample and begin another. Headers after the last VOP therefore form a final
 * sample with codingType -1.
 */
#include "support/M4vSplitter.h"

namespace qelps::test {

std::vector<TM4vSample> SplitM4v(const std::vector<uint8_t>& es) {
  std::vector<TM4vSample> out;
  const size_t n = es.size();
  auto startCodeAt = [&](size_t p) { return p + 4 <= n && es[p] == 0 && es[p + 1] == 0 && es[p + 2] == 1; };
  size_t p = 0;
  while (p < n && !startCodeAt(p)) ++p;
  if (p >= n) return out;
  TM4vSample current;
  current.offset = p;
  bool inVop = false;
  for (; p + 4 <= n; ++p) {
    if (!startCodeAt(p)) continue;
    const uint8_t id = es[p + 3];
    if (inVop) {
      current.size = p - current.offset;
      out.push_back(current);
      current = TM4vSample{};
      current.offset = p;
      inVop = false;
    }
    if (id == 0xB0) current.sequenceStart = true;
    if (id == 0xB6) {
      inVop = true;
      // The top two bits hold the type: 0x40 gives 1, a P VOP.
      current.codingType = p + 4 < n ? es[p + 4] >> 6 : -1;
    }
    // Together with the loop's own step this passes the four bytes of the start code.
    p += 3;
  }
  current.size = n - current.offset;
  if (current.size > 0) out.push_back(current);
  return out;
}

std::vector<uint8_t> SampleBytes(const std::vector<uint8_t>& es, const TM4vSample& s) {
  return std::vector<uint8_t>(es.begin() + static_cast<std::ptrdiff_t>(s.offset),
                              es.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
}

}  // namespace qelps::test
