#pragma once

#include <cstdint>

namespace qelps {

// The module lock count: objects of the module alive plus explicit server locks. It is the one
// piece of process-wide state the library keeps, because the module's unload question
// (DllCanUnloadNow) has no object to ask.
void ModuleLock() noexcept;
void ModuleUnlock() noexcept;
int64_t ModuleLockCount() noexcept;

}  // namespace qelps
