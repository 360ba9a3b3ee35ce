#pragma once
// The library's smart pointer (qelps::ComPtr), and turning failed results into errors.

#include <cstdio>
#include <string>

#include "ToolError.h"
#include "qelps/ComPtr.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps::tool {

inline std::string HresultText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// A failed operation of the library stops the tool with the operation's name and result.
inline void Check(HRESULT hr, const std::string& file, const std::string& what) {
  if (hr < 0) Fail(file, what + " failed (" + HresultText(hr) + ")");
}

}  // namespace qelps::tool
