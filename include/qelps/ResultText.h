#pragma once

// Result codes as text, for messages and logs: QelResultName(E_INVALIDARG) is "E_INVALIDARG",
// QelResultText(E_INVALIDARG) is "E_INVALIDARG (0x80070057): an argument is not valid".
// Header only.

#include <cstdint>
#include <cstdio>
#include <string>

#include "qelps/Module.h"
#include "qelps/Result.h"

namespace qelps {

struct TQelResultInfo {
  HRESULT code;
  const char* name;
  const char* message;
};

// Every result an operation of the library or of qelps/ComHost.h answers.
inline constexpr TQelResultInfo kQelResults[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "success, nothing to do or nothing more"},
    {E_NOTIMPL, "E_NOTIMPL", "the operation is not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE", "the object does not offer that interface"},
    {E_POINTER, "E_POINTER", "a required pointer is null"},
    {E_FAIL, "E_FAIL", "the operation failed"},
    {E_UNEXPECTED, "E_UNEXPECTED", "the operation is not possible in the object's state"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "an argument is not valid"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "the class cannot be aggregated this way"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "this module provides no such class"},
    {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION", "no such connection"},
    {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT", "the connection point takes no more sinks"},
    {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT", "the sink does not offer the event interface"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE", "unknown interface identifier"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "no such member, or not callable that way"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND", "no such parameter"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "an argument has the wrong type"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "unknown name"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS", "named arguments are not supported"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE", "unknown variant type"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "the member raised an exception"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "a value does not fit its type"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX", "index out of range"},
    {DISP_E_ARRAYISLOCKED, "DISP_E_ARRAYISLOCKED", "the array is locked"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "wrong number of arguments"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL", "a required argument is missing"},
    {QEL_E_SAMPLE_CREATE, "QEL_E_SAMPLE_CREATE", "a media sample object cannot be created"},
    {QEL_E_STORE_INVALID, "QEL_E_STORE_INVALID", "the registry store cannot be read"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "the class is not registered"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "neither a class identifier nor a known ProgID"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "the registered module cannot be loaded"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "the module has no DllGetClassObject"},
};

// The entry of hr, or null for a code the library never answers.
constexpr const TQelResultInfo* QelFindResult(HRESULT hr) noexcept {
  for (const TQelResultInfo& r : kQelResults)
    if (r.code == hr) return &r;
  return nullptr;
}

// "E_INVALIDARG"; null for an unknown code.
constexpr const char* QelResultName(HRESULT hr) noexcept {
  const TQelResultInfo* r = QelFindResult(hr);
  return r ? r->name : nullptr;
}

// Name, code and message: "E_INVALIDARG (0x80070057): an argument is not valid". An unknown
// code gives its hexadecimal form and whether it is a success or a failure.
inline std::string QelResultText(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  if (const TQelResultInfo* r = QelFindResult(hr)) return std::string(r->name) + " (" + code + "): " + r->message;
  return std::string(code) + (Failed(hr) ? ": unknown failure" : ": unknown success code");
}

}  // namespace qelps
