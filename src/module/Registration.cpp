/*
 * Writes, removes and reads the module's class registration in a registry-like store kept in a
 * file. Changes go through EditStore, which locks the store, loads it, lets a callback edit it in
 * memory and saves it. Registering removes the module's entries first and then writes them again
 * from the class table and the type library description. QelResolveClass goes the other way, from
 * a ProgID or CLSID text to the class and its module path.
 */
#include "module/Registration.h"

#include <locale.h>

#include <new>
#include <string_view>

#include "module/ClassTable.h"
#include "module/TypeLibrary.h"
#include "platform/ModulePath.h"
#include "qelps/Module.h"

namespace qelps {

namespace {

constexpr const char* kModuleName = "QELPSCore3";
constexpr const char* kModuleFileKey = "AppID\\QELPSCore3.DLL";
constexpr const char* kThreadingModel = "apartment";
// Type library entries: version key, locale 1033 (hex), this platform's module subkey.
constexpr const char* kTypeLibLocale = "409";
constexpr const char* kTypeLibPlatform = "posix";

// Cuts at the last dot, so "QELPSCore3.QELPSMuxer.1" gives "QELPSCore3.QELPSMuxer". Without a dot
// the whole text is kept, since substr accepts npos as a length.
std::string VersionIndependent(std::string_view progId) {
  const std::size_t dot = progId.rfind('.');
  return std::string(progId.substr(0, dot));
}

std::string TypeLibKey() { return "TypeLib\\" + FormatGuid(*TypeLibrary().libid); }

std::string TypeLibVersion() {
  const TTypeLibraryInfo& lib = TypeLibrary();
  return std::to_string(lib.major) + "." + std::to_string(lib.minor);
}

std::string FolderOf(const std::string& path) {
  // "/opt/lib/a.so" gives "/opt/lib". For "/a.so" the slash is at 0 and one character is kept, so
  // the root stays "/" and does not become empty.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// The thread's locale set to the system default ("C") while registering, restored after.
class CDefaultLocale {
 public:
  CDefaultLocale() : locale_(::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {
    // uselocale changes the calling thread only. If newlocale failed, the thread keeps its locale
    // and the destructor does nothing.
    if (locale_) previous_ = ::uselocale(locale_);
  }
  ~CDefaultLocale() {
    if (!locale_) return;
    ::uselocale(previous_);
    ::freelocale(locale_);
  }
  // A copy would restore and free the same locale a second time.
  CDefaultLocale(const CDefaultLocale&) = delete;
  CDefaultLocale& operator=(const CDefaultLocale&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

template <class Edit>
HRESULT EditStore(const std::string& storePath, CRegistryStore::TWriteFunction write, Edit&& edit) noexcept {
  try {
    CDefaultLocale locale;
    // Held from before the load until after the save, so that two registrations using the lock
    // cannot overwrite each other's changes.
    CRegistryStoreLock lock(storePath);
    if (Failed(lock.Result())) return lock.Result();
    CRegistryStore store;
    HRESULT hr = CRegistryStore::Load(storePath, store);
    if (Failed(hr)) return hr;
    // If the edit runs out of memory, Save is not reached and the stored file keeps its former
    // content.
    edit(store);
    return store.Save(storePath, write);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace

void WriteRegistration(CRegistryStore& store, const std::string& modulePath) {
  // Clears subkeys and values of an earlier registration that the writes below would not replace.
  RemoveRegistration(store);
  const std::string appId = FormatGuid(APPID_QELPSCore3);
  const std::string libId = FormatGuid(*TypeLibrary().libid);
  for (const TClassEntry& e : ClassTable()) {
    // Must come before progId is made into a string, which cannot be built from a null pointer.
    if (!e.progId) continue;
    const std::string clsid = FormatGuid(*e.clsid);
    const std::string progId = e.progId;
    const std::string independent = VersionIndependent(progId);
    // 1. the versioned ProgID
    store.SetValue(progId, "", e.friendlyName);
    store.SetValue(progId + "\\CLSID", "", clsid);
    // 2. the version-independent ProgID
    store.SetValue(independent, "", e.friendlyName);
    store.SetValue(independent + "\\CLSID", "", clsid);
    store.SetValue(independent + "\\CurVer", "", progId);
    // 3. the class
    const std::string key = "CLSID\\" + clsid;
    store.SetValue(key, "", e.friendlyName);
    store.SetValue(key, "AppID", appId);
    store.SetValue(key + "\\ProgID", "", progId);
    store.SetValue(key + "\\VersionIndependentProgID", "", independent);
    store.CreateKey(key + "\\Programmable");
    store.SetValue(key + "\\InprocServer32", "", modulePath);
    store.SetValue(key + "\\InprocServer32", "ThreadingModel", kThreadingModel);
    store.SetValue(key + "\\TypeLib", "", libId);
  }
  // The module's application entries.
  store.SetValue("AppID\\" + appId, "", kModuleName);
  store.SetValue(kModuleFileKey, "AppID", appId);
  // The type library.
  const std::string version = TypeLibKey() + "\\" + TypeLibVersion();
  store.SetValue(version, "", TypeLibrary().helpString);
  store.SetValue(version + "\\FLAGS", "", "0");
  store.SetValue(version + "\\" + kTypeLibLocale + "\\" + kTypeLibPlatform, "", modulePath);
  store.SetValue(version + "\\HELPDIR", "", FolderOf(modulePath));
}

// Works from the current table, so a row whose CLSID or ProgID is changed leaves its former keys
// behind in the store.
void RemoveRegistration(CRegistryStore& store) {
  for (const TClassEntry& e : ClassTable()) {
    if (!e.progId) continue;
    store.DeleteTree(e.progId);
    store.DeleteTree(VersionIndependent(e.progId));
    store.DeleteTree("CLSID\\" + FormatGuid(*e.clsid));
  }
  store.DeleteTree("AppID\\" + FormatGuid(APPID_QELPSCore3));
  store.DeleteTree(kModuleFileKey);
  // The key has no version part, so the entries of every version of the library go with it.
  store.DeleteTree(TypeLibKey());
}

HRESULT RegisterInStore(const std::string& storePath, const std::string& modulePath,
                        CRegistryStore::TWriteFunction write) noexcept {
  // QelResolveClass accepts only absolute paths, so another kind of path is refused before the
  // store is opened.
  if (modulePath.empty() || modulePath[0] != '/') return E_INVALIDARG;
  return EditStore(storePath, write, [&](CRegistryStore& store) { WriteRegistration(store, modulePath); });
}

HRESULT UnregisterInStore(const std::string& storePath, CRegistryStore::TWriteFunction write) noexcept {
  return EditStore(storePath, write, [](CRegistryStore& store) { RemoveRegistration(store); });
}

// ---- public helpers -------------------------------------------------------------------------

HRESULT QelRegistryStorePath(std::string& path) noexcept {
  try {
    return RegistryStoreLocation(path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QelRegisterServer(const std::string& modulePath) noexcept {
  std::string store;
  const HRESULT hr = QelRegistryStorePath(store);
  return Failed(hr) ? hr : RegisterInStore(store, modulePath);
}

HRESULT QelUnregisterServer() noexcept {
  std::string store;
  const HRESULT hr = QelRegistryStorePath(store);
  return Failed(hr) ? hr : UnregisterInStore(store);
}

HRESULT QelResolveClass(const std::string& name, CLSID* clsid, std::string* modulePath) noexcept {
  try {
    std::string storePath;
    HRESULT hr = RegistryStoreLocation(storePath);
    if (Failed(hr)) return hr;
    CRegistryStore store;
    if (Failed(hr = CRegistryStore::Load(storePath, store))) return hr;
    // Text in GUID form is used directly and needs no ProgID entry; other text is taken as a
    // ProgID and its CLSID subkey is read.
    std::optional<GUID> id = ParseGuid(name);
    if (!id) {
      const std::string* text = name.empty() ? nullptr : store.GetValue(name + "\\CLSID", "");
      if (!text || !(id = ParseGuid(*text))) return CO_E_CLASSSTRING;
    }
    // The identifier is formatted again with the function used for writing, so the key matches
    // however the caller spelled it.
    const std::string* path = store.GetValue("CLSID\\" + FormatGuid(*id) + "\\InprocServer32", "");
    if (!path) return REGDB_E_CLASSNOTREG;
    if (path->empty() || (*path)[0] != '/') return CO_E_DLLNOTFOUND;  // only absolute module paths are loaded
    // Both outputs are optional and are written only after all checks have passed.
    if (clsid) *clsid = *id;
    if (modulePath) *modulePath = *path;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QelGetClassDescription(uint32_t index, TQelClassDescription* out) noexcept {
  if (!out) return E_POINTER;
  const auto table = ClassTable();
  // S_FALSE ends an enumeration from index 0. Rows without a ProgID are listed too, with null
  // progId and friendlyName.
  if (index >= table.size()) return S_FALSE;
  const TClassEntry& e = table[index];
  *out = {*e.clsid, e.name, e.progId, e.friendlyName};
  return S_OK;
}

// ---- the module entry points ----------------------------------------------------------------

HRESULT DllRegisterServer() noexcept {
  try {
    const std::string path = ModulePath();
    // Without a path there is nothing to enter under InprocServer32, so the store is left alone.
    if (path.empty()) return E_FAIL;
    return QelRegisterServer(path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT DllUnregisterServer() noexcept { return QelUnregisterServer(); }

}  // namespace qelps
