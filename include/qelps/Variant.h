#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// 16-bit boolean crossing the interface: true = -1, false = 0.
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
constexpr VARIANT_BOOL ToVariantBool(bool b) noexcept { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// ---------------------------------------------------------------------------------------------
// BSTR: UTF-16 text preceded by a 32-bit byte count and followed by a terminating zero; the
// pointer addresses the first character. A null BSTR is the empty string.
using BSTR = OLECHAR*;

BSTR BstrAlloc(const OLECHAR* text) noexcept;                     // null text -> null
BSTR BstrAllocLen(const OLECHAR* text, uint32_t length) noexcept;  // null text -> zero-filled
void BstrFree(BSTR s) noexcept;
uint32_t BstrLen(const OLECHAR* s) noexcept;                       // characters; null -> 0
BSTR BstrFromUtf8(std::string_view utf8) noexcept;                 // null on exhaustion
std::string BstrToUtf8(const OLECHAR* s);                          // invalid UTF-16 -> U+FFFD
std::u16string_view BstrView(const OLECHAR* s) noexcept;

// ---------------------------------------------------------------------------------------------
// One-dimensional byte array.
struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

SAFEARRAY* SafeArrayCreateBytes(int32_t lowerBound, uint32_t count) noexcept;  // zero-filled
SAFEARRAY* SafeArrayFromBytes(const uint8_t* data, uint32_t count, int32_t lowerBound = 0) noexcept;
HRESULT SafeArrayDestroy(SAFEARRAY* sa) noexcept;  // DISP_E_ARRAYISLOCKED while accessed
HRESULT SafeArrayCopy(const SAFEARRAY* sa, SAFEARRAY** out) noexcept;
HRESULT SafeArrayLowerBound(const SAFEARRAY* sa, int32_t* out) noexcept;
HRESULT SafeArrayUpperBound(const SAFEARRAY* sa, int32_t* out) noexcept;
uint32_t SafeArrayCount(const SAFEARRAY* sa) noexcept;  // null -> 0
HRESULT SafeArrayAccess(SAFEARRAY* sa, uint8_t** data) noexcept;
HRESULT SafeArrayUnaccess(SAFEARRAY* sa) noexcept;
HRESULT SafeArrayGetByte(const SAFEARRAY* sa, int32_t index, uint8_t* out) noexcept;  // DISP_E_BADINDEX
HRESULT SafeArrayPutByte(SAFEARRAY* sa, int32_t index, uint8_t value) noexcept;

// ---------------------------------------------------------------------------------------------
using VARTYPE = uint16_t;
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int16_t iVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint64_t ullVal;
    uint8_t bVal;
    uint16_t uiVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    // VT_BYREF forms: the variant refers to the caller's storage and owns nothing.
    int16_t* piVal;
    int32_t* plVal;
    uint32_t* pulVal;
    int64_t* pllVal;
    uint64_t* pullVal;
    uint8_t* pbVal;
    uint16_t* puiVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};

void VarInit(VARIANT* v) noexcept;
HRESULT VarClear(VARIANT* v) noexcept;                            // frees owned content, -> VT_EMPTY
HRESULT VarCopy(VARIANT* dest, const VARIANT* src) noexcept;      // deep copy; by-reference stays by-reference
// Converts src to type vt into dest (dest may be src). Numbers convert with range checks
// (DISP_E_OVERFLOW); text parses as a number or "true"/"false" (DISP_E_TYPEMISMATCH when it
// does not); by-reference sources are read through. dest may be src; it is unchanged on failure.
HRESULT VarChangeType(VARIANT* dest, const VARIANT* src, VARTYPE vt) noexcept;

// ---------------------------------------------------------------------------------------------
// Arguments of IDispatch::Invoke; rgvarg holds the arguments in reverse order.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

struct EXCEPINFO {
  uint16_t wCode;
  uint16_t wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  uint32_t dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};

}  // namespace qelps
