#pragma once

#include <span>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Creates an object of one class under the class-factory rules (see CreateComponent).
using TCreateFunction = HRESULT (*)(IUnknown* outer, const IID& iid, void** out);

struct TClassEntry {
  const CLSID* clsid;
  TCreateFunction create;
  const char* name;  // class name, for diagnostics
};

// Every creatable class of the module, in a constant table.
std::span<const TClassEntry> ClassTable() noexcept;

// The entry of clsid, or null.
const TClassEntry* FindClass(const CLSID& clsid) noexcept;

}  // namespace qelps
