#pragma once

// The module surface of libqelpscore3: class factories, the four module entry points (C
// linkage, the only unmangled symbols the shared library exports), class information, and the
// registration helpers of this platform.
//
// A host that loads the library with dlopen looks up "DllGetClassObject" and creates objects
// through the class factory it answers; see qelps/ComHost.h for a helper that finds the module
// through the registry store.

#include <cstdint>
#include <string>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

#if defined(__GNUC__)
#define QELPS_EXPORT __attribute__((visibility("default")))
#else
#define QELPS_EXPORT
#endif

namespace qelps {

inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IProvideClassInfo = MakeGuid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IProvideClassInfo2 = MakeGuid("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");

// The module's type library and application identifier.
inline constexpr GUID LIBID_QELPSCore3 = MakeGuid("{68843F14-12A5-47AB-A20B-0CB85F4EE3B6}");
inline constexpr GUID APPID_QELPSCore3 = LIBID_QELPSCore3;

// Additional results.
inline constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005u);
inline constexpr HRESULT QEL_E_STORE_INVALID = MakeResult(0x8007000Du);  // the registry store cannot be read as one
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeResult(0x80040154u);  // class not in the registry store
inline constexpr HRESULT CO_E_CLASSSTRING = MakeResult(0x800401F3u);     // neither a class id nor a known ProgID
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeResult(0x800401F8u);     // the registered module cannot be loaded
inline constexpr HRESULT CO_E_ERRORINDLL = MakeResult(0x800401F9u);      // the module has no DllGetClassObject

// Creates the objects of one class: slots 3-4.
struct IClassFactory : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IClassFactory; }
  // outer: the controlling object when aggregating; iid must then be IID_IUnknown
  // (CLASS_E_NOAGGREGATION otherwise). Null out: E_POINTER.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  // Nonzero: keeps the module loaded (DllCanUnloadNow answers S_FALSE); zero undoes one lock
  // (E_UNEXPECTED, nothing changed, when no lock is held).
  virtual HRESULT LockServer(int32_t lock) = 0;
};

// Class information of an object: slot 3.
struct IProvideClassInfo : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IProvideClassInfo; }
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

inline constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// Slot 4: the class's outgoing (event) interface, GUID_NULL when it has none.
struct IProvideClassInfo2 : IProvideClassInfo {
  static constexpr const IID& Iid() noexcept { return IID_IProvideClassInfo2; }
  virtual HRESULT GetGUID(uint32_t guidKind, GUID* guid) = 0;
};

// Function types of the entry points, for hosts that look them up with dlsym.
using TDllGetClassObject = HRESULT (*)(const CLSID& clsid, const IID& iid, void** out);
using TDllCanUnloadNow = HRESULT (*)();
using TDllRegisterServer = HRESULT (*)();
using TDllUnregisterServer = HRESULT (*)();

extern "C" {
// The class factory of clsid (created once, then cached) queried for iid.
// CLASS_E_CLASSNOTAVAILABLE: no such class; E_POINTER: null out.
QELPS_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) noexcept;
// S_OK when no object of the module is alive and no server lock is held, else S_FALSE.
QELPS_EXPORT HRESULT DllCanUnloadNow() noexcept;
// Writes the registration entries of every class with this module's full path into the
// registry store (QelRegistryStorePath), replacing any earlier set of this module's classes.
// (Linked statically, the module is the program itself; register the shared library with
// QelRegisterServer or `qelps register` instead.)
QELPS_EXPORT HRESULT DllRegisterServer() noexcept;
// Removes them; the CLSID, AppID and TypeLib roots stay.
QELPS_EXPORT HRESULT DllUnregisterServer() noexcept;
}

// Registration with an explicit module path (a host or tool registering the installed shared
// library from outside it). The path must be absolute.
QELPS_EXPORT HRESULT QelRegisterServer(const std::string& modulePath) noexcept;
QELPS_EXPORT HRESULT QelUnregisterServer() noexcept;

// Full path of the registry store: $QELPS_REGISTRY_FILE, else
// $XDG_CONFIG_HOME/qelpscore3/registry.txt, else ~/.config/qelpscore3/registry.txt.
// E_FAIL when none of these can be formed.
QELPS_EXPORT HRESULT QelRegistryStorePath(std::string& path) noexcept;

// Resolves a class named by its braced class identifier or by a ProgID through the registry
// store: its class identifier and the full path of its registered module.
// CO_E_CLASSSTRING: unknown ProgID; REGDB_E_CLASSNOTREG: class not registered.
QELPS_EXPORT HRESULT QelResolveClass(const std::string& name, CLSID* clsid, std::string* modulePath) noexcept;

// One creatable class of the module, in class-table order.
struct TQelClassDescription {
  CLSID clsid;
  const char* className;     // "CQELPSMuxer"
  const char* progId;        // versioned ProgID, null for classes that are not registered
  const char* friendlyName;  // "CQELPSMuxer Object", null when not registered
};
// S_OK and the class at index; S_FALSE past the end.
QELPS_EXPORT HRESULT QelGetClassDescription(uint32_t index, TQelClassDescription* out) noexcept;

// The module's type library: its attributes, and its interfaces by position.
struct TQelTypeLibDescription {
  const char* name;        // "QELPSCore3"
  const char* helpString;  // "QELPSCore3 1.0 Type Library"
  GUID libid;
  uint16_t majorVersion, minorVersion;
  LCID lcid;
  uint32_t interfaceCount;
};
QELPS_EXPORT HRESULT QelGetTypeLibDescription(TQelTypeLibDescription* out) noexcept;
// S_OK and the type description of interface index; S_FALSE past the end.
QELPS_EXPORT HRESULT QelGetTypeLibInterface(uint32_t index, ITypeInfo** info) noexcept;

// The type description of an interface or class of the type library (E_INVALIDARG when unknown).
QELPS_EXPORT HRESULT QelGetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) noexcept;

}  // namespace qelps
