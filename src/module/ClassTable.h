#pragma once

#include <span>

#include "module/TypeLibrary.h"
#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Creates an object of one class under the class-factory rules (see CreateComponent).
using TCreateFunction = HRESULT (*)(IUnknown* outer, const IID& iid, void** out);

// One class of the module. A row with a ProgID is a component class: it is registered, listed
// in the type library (coclass: its interfaces and what late binding reaches) and answers
// IProvideClassInfo2. Rows without one (the media sample classes) are creatable only.
struct TClassEntry {
  const CLSID* clsid;
  TCreateFunction create;
  const char* name;          // class name
  const char* progId;        // versioned ProgID ("....1"), or null
  const char* friendlyName;  // registered description, or null
  const TCoClassInfo* coclass;
};

// Every creatable class of the module, in a constant table.
std::span<const TClassEntry> ClassTable() noexcept;

// The entry of clsid, or null.
const TClassEntry* FindClass(const CLSID& clsid) noexcept;

// Creates an object of the entry's class (class-factory rules).
HRESULT CreateClassInstance(const TClassEntry& entry, IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
