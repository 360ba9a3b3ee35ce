/*
 * Recognises the alternative DTS sync words; the two 14-bit forms must also match the following 16
 * bits under a mask, so six bytes are required throughout.
 */
#include "syntax/CDtsSyncForm.h"

#include "syntax/CSpanBits.h"

namespace qelps {

bool CDtsSyncForm::IsOtherForm(const uint8_t* p, size_t n) {
  if (p == nullptr || n < kCheckBytes) return false;
  CSpanBitReader r(p, n);
  const uint32_t word = r.Read(32);
  const uint16_t next = static_cast<uint16_t>(r.Read(16));
  return word == kLittleEndian16 ||
         (word == kBigEndian14 && (next & kBigEndian14NextMask) == kBigEndian14Next) ||
         (word == kLittleEndian14 && (next & kLittleEndian14NextMask) == kLittleEndian14Next);
}

}  // namespace qelps
