/*
 * Implements one-dimensional byte arrays in the SAFEARRAY layout. SafeArrayCreateBytes makes the
 * descriptor and its data block as two allocations, which SafeArrayDestroy frees together; the
 * copying functions build on it. SafeArrayAccess and SafeArrayUnaccess must be paired, since an
 * array with locks outstanding cannot be destroyed.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qelps/Variant.h"

namespace qelps {

namespace {

// Index -> offset, or -1 when outside the bounds.
int64_t OffsetOf(const SAFEARRAY* sa, int32_t index) noexcept {
  // Worked out in 64 bits so that the subtraction cannot overflow. With lower bound 1 and 4
  // elements, index 4 gives offset 3, while index 5 gives 4 and is refused.
  const int64_t offset = int64_t{index} - sa->rgsabound[0].lLbound;
  return (offset < 0 || offset >= int64_t{sa->rgsabound[0].cElements}) ? -1 : offset;
}

}  // namespace

SAFEARRAY* SafeArrayCreateBytes(int32_t lowerBound, uint32_t count) noexcept {
  // The upper bound must stay a representable int32.
  if (int64_t{lowerBound} + int64_t{count} - 1 > std::numeric_limits<int32_t>::max()) return nullptr;
  // Zeroed memory also starts the array with no locks.
  auto* sa = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!sa) return nullptr;
  sa->cDims = 1;
  sa->cbElements = 1;
  sa->rgsabound[0].cElements = count;
  sa->rgsabound[0].lLbound = lowerBound;
  // Always a data block, so an empty array still has a valid address.
  sa->pvData = std::calloc(count ? count : 1, 1);
  if (!sa->pvData) {
    std::free(sa);
    return nullptr;
  }
  return sa;
}

SAFEARRAY* SafeArrayFromBytes(const uint8_t* data, uint32_t count, int32_t lowerBound) noexcept {
  // A null pointer is accepted only together with a count of zero.
  if (!data && count) return nullptr;
  SAFEARRAY* sa = SafeArrayCreateBytes(lowerBound, count);
  if (sa && count) std::memcpy(sa->pvData, data, count);
  return sa;
}

HRESULT SafeArrayDestroy(SAFEARRAY* sa) noexcept {
  if (!sa) return S_OK;
  // Someone still holds the data pointer, so nothing is freed and the caller keeps ownership.
  if (sa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(sa->pvData);
  std::free(sa);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* sa, SAFEARRAY** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A null array copies to a null array and is no error.
  if (!sa) return S_OK;
  // The copy takes cElements as a byte count, which holds only for one dimension of one-byte
  // elements. The new array starts unlocked, whatever the source's lock count.
  if (sa->cDims != 1 || sa->cbElements != 1) return E_INVALIDARG;
  *out = SafeArrayFromBytes(static_cast<const uint8_t*>(sa->pvData), sa->rgsabound[0].cElements,
                            sa->rgsabound[0].lLbound);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SafeArrayLowerBound(const SAFEARRAY* sa, int32_t* out) noexcept {
  if (!sa) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = sa->rgsabound[0].lLbound;
  return S_OK;
}

// An empty array has an upper bound one below its lower bound: lower bound 0 with no elements
// gives -1.
HRESULT SafeArrayUpperBound(const SAFEARRAY* sa, int32_t* out) noexcept {
  if (!sa) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = static_cast<int32_t>(int64_t{sa->rgsabound[0].lLbound} + sa->rgsabound[0].cElements - 1);
  return S_OK;
}

uint32_t SafeArrayCount(const SAFEARRAY* sa) noexcept { return sa ? sa->rgsabound[0].cElements : 0; }

// The pointer stays valid while the lock is held, because SafeArrayDestroy refuses a locked array.
HRESULT SafeArrayAccess(SAFEARRAY* sa, uint8_t** data) noexcept {
  if (!sa) return E_INVALIDARG;
  if (!data) return E_POINTER;
  ++sa->cLocks;
  *data = static_cast<uint8_t*>(sa->pvData);
  return S_OK;
}

HRESULT SafeArrayUnaccess(SAFEARRAY* sa) noexcept {
  if (!sa) return E_INVALIDARG;
  // Without this test an unmatched call would wrap the unsigned count and leave the array locked.
  if (sa->cLocks == 0) return E_UNEXPECTED;
  --sa->cLocks;
  return S_OK;
}

HRESULT SafeArrayGetByte(const SAFEARRAY* sa, int32_t index, uint8_t* out) noexcept {
  if (!sa) return E_INVALIDARG;
  if (!out) return E_POINTER;
  const int64_t offset = OffsetOf(sa, index);
  if (offset < 0) return DISP_E_BADINDEX;
  *out = static_cast<const uint8_t*>(sa->pvData)[offset];
  return S_OK;
}

HRESULT SafeArrayPutByte(SAFEARRAY* sa, int32_t index, uint8_t value) noexcept {
  if (!sa) return E_INVALIDARG;
  const int64_t offset = OffsetOf(sa, index);
  if (offset < 0) return DISP_E_BADINDEX;
  static_cast<uint8_t*>(sa->pvData)[offset] = value;
  return S_OK;
}

}  // namespace qelps
