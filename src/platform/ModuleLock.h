#pragma once

#include <cstdint>

namespace qelps {

// The module lock count: objects of the module alive plus explicit server locks. It is the one
// piece of process-wide state the library keeps, because the module's unload question
// (DllCanUnloadNow) has no object to ask.
void ModuleLock() noexcept;    // an object is made
void ModuleUnlock() noexcept;  // an object is gone
// LockServer: a server lock taken, or given back; false for a give-back without a lock taken
// (the count stays as it was, so it cannot hide a live object).
void ServerLock() noexcept;
bool ServerUnlock() noexcept;
int64_t ModuleLockCount() noexcept;

}  // namespace qelps
