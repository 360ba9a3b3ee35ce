#pragma once
// The registration entries of the module's classes, written into and removed from a registry
// store. Entries come from the class table: every row with a ProgID is registered.

#include <string>

#include "platform/CRegistryStore.h"
#include "qelps/Result.h"

namespace qelps {

// Adds the entries of every registered class, the module's AppID entries and the type
// library's entries for the module at modulePath (replacing this module's earlier ones).
void WriteRegistration(CRegistryStore& store, const std::string& modulePath);
// Removes them; the CLSID, AppID and TypeLib roots stay.
void RemoveRegistration(CRegistryStore& store);

// Registers or unregisters in the store at storePath under its lock; write is the store's
// write function (null: the normal one).
HRESULT RegisterInStore(const std::string& storePath, const std::string& modulePath,
                        CRegistryStore::TWriteFunction write = nullptr) noexcept;
HRESULT UnregisterInStore(const std::string& storePath, CRegistryStore::TWriteFunction write = nullptr) noexcept;

}  // namespace qelps
