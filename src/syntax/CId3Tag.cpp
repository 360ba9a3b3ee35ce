/*
 * Recognises ID3 tags by their three-letter openings and works out the full ID3v2 length from its
 * header alone, so the result may exceed n.
 */
#include "syntax/CId3Tag.h"

#include "syntax/CSpanBits.h"

namespace qelps {

namespace {
constexpr uint8_t kVersion2Id[3] = {'I', 'D', '3'};
constexpr uint8_t kVersion1Id[3] = {'T', 'A', 'G'};
constexpr uint32_t kFooterFlag = 0x10;  // in the flags byte
constexpr int kSyncsafeBytes = 4;       // 7 bits each, the top bit zero
constexpr int kSyncsafeBits = 7;

bool Opens(const uint8_t* p, size_t n, const uint8_t (&id)[3]) {
  return p != nullptr && n >= 3 && p[0] == id[0] && p[1] == id[1] && p[2] == id[2];
}
}  // namespace

size_t CId3Tag::Version2Bytes(const uint8_t* p, size_t n) {
  if (n < kHeaderBytes || !Opens(p, n, kVersion2Id)) return 0;
  CSpanBitReader r(p, n);
  r.Skip(24);  // "ID3"
  r.Skip(16);  // version and revision
  const uint32_t flags = r.Read(8);
  size_t size = 0;
  for (int i = 0; i < kSyncsafeBytes; ++i) {
    r.Skip(1);
    // Each byte adds seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257, for a total of 267 bytes, or
    // 277 with a footer.
    size = size << kSyncsafeBits | r.Read(kSyncsafeBits);
  }
  return kHeaderBytes + size + ((flags & kFooterFlag) ? kFooterBytes : 0);
}

bool CId3Tag::IsVersion1(const uint8_t* p, size_t n) { return Opens(p, n, kVersion1Id); }

}  // namespace qelps
