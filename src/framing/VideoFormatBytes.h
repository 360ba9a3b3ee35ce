#pragma once
// Hands a byte array (a sequence header, a quantiser matrix, a decoder configuration) to one of
// a video format description's array setters; the setter copies it.

#include <cstdint>

#include "qelps/Samples.h"
#include "qelps/Variant.h"

namespace qelps {

inline HRESULT PutFormatBytes(IVideoFormatInfo* info, HRESULT (IVideoFormatInfo::*put)(SAFEARRAY*), const uint8_t* data,
                              uint32_t count) {
  SAFEARRAY* array = SafeArrayFromBytes(data, count);
  if (!array) return E_OUTOFMEMORY;
  const HRESULT hr = (info->*put)(array);
  SafeArrayDestroy(array);
  return hr;
}

}  // namespace qelps
