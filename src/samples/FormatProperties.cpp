/*
 * Copies byte-array properties between SAFEARRAYs and optional vectors, keeping "no array"
 * distinct from "empty array".
 */
#include "samples/FormatProperties.h"

#include <new>

namespace qelps {

HRESULT PutByteArray(std::optional<std::vector<uint8_t>>& field, const SAFEARRAY* value) noexcept {
  if (!value) {
    field.reset();
    return S_OK;
  }
  // Only one dimension of one-byte elements is taken; a rejected array leaves the field unchanged.
  if (value->cDims != 1 || value->cbElements != 1) return E_INVALIDARG;
  try {
    const auto* bytes = static_cast<const uint8_t*>(value->pvData);
    // emplace drops the old value first, so a failed allocation leaves the field empty.
    field.emplace(bytes, bytes + value->rgsabound[0].cElements);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT GetByteArray(const std::optional<std::vector<uint8_t>>& field, SAFEARRAY** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!field) return S_OK;
  *out = SafeArrayFromBytes(field->data(), static_cast<uint32_t>(field->size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qelps
