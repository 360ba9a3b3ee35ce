/*
 * Reads the two 16-bit fields that open a subpicture unit; whether they make sense is
 * IsPlausible's question.
 */
#include "syntax/CSubpictureUnitHeader.h"

#include "syntax/CSpanBits.h"

namespace qelps {

bool CSubpictureUnitHeader::Read(const uint8_t* p, size_t n, TSubpictureUnitHeader& out) {
  if (p == nullptr || n < kBytes) return false;
  CSpanBitReader r(p, n);
  out.size = r.Read(16);
  out.controlOffset = r.Read(16);
  return true;
}

}  // namespace qelps
