/*
 * Defines the signed 32-bit result codes that the interface operations return, and the tests that
 * tell success from failure. Each failure constant is written as its unsigned bit pattern and
 * passes through MakeResult, which makes it negative, so Succeeded and Failed need only look at
 * the sign. Everything is constexpr, so codes can also be used in constant tables such as
 * kQelResults.
 */
#pragma once

#include <cstdint>

namespace qelps {

// Result of every interface operation: bit 31 set = failure.
using HRESULT = int32_t;

// Keeps all 32 bits and changes only the signedness: 0x80004005 exceeds INT32_MAX and becomes
// -2147467259.
constexpr HRESULT MakeResult(uint32_t bits) noexcept { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
// Positive, so Succeeded(S_FALSE) is true; a caller that must tell it from S_OK has to compare the
// value itself.
inline constexpr HRESULT S_FALSE = 1;

// Values must stay distinct: QelFindResult returns the first table entry with a matching code, so
// a duplicate would be reported under the earlier name.
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeResult(0x80040111u);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeResult(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeResult(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeResult(0x80040202u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeResult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeResult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeResult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeResult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeResult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = MakeResult(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeResult(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeResult(0x8002000Fu);

// A media sample object (sample, format description, probe) cannot be created.
inline constexpr HRESULT QEL_E_SAMPLE_CREATE = MakeResult(0x80040302u);

// Zero and positive codes pass, so both S_OK (0) and S_FALSE (1) count as success.
constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool Failed(HRESULT hr) noexcept { return hr < 0; }

}  // namespace qelps

// Macro forms for code written against the classic names; prefixed, so that they meet no
// other library's SUCCEEDED/FAILED. Inside namespace qelps prefer Succeeded()/Failed().
#define QELPS_SUCCEEDED(hr) (::qelps::Succeeded(hr))
// The leading :: makes the macro work from any namespace, and hr is evaluated once because it
// becomes a function argument.
#define QELPS_FAILED(hr) (::qelps::Failed(hr))
