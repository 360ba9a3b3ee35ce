#pragma once

// Host-side helper: creates an object of a registered class by class identifier or ProgID,
// loading the module the registry store names for it (dlopen; link the host with -ldl on
// older C libraries). The library itself never loads modules; this header is compiled into
// the host. Only absolute module paths are loaded, and a module stays loaded once used, since
// objects made from it may outlive the call.

#include <dlfcn.h>

#include <string>

#include "qelps/Module.h"

namespace qelps {

// name: "{...}" or a ProgID ("QELPSCore3.QELPSMuxer.1" or "QELPSCore3.QELPSMuxer").
inline HRESULT QelCoCreateInstance(const std::string& name, IUnknown* outer, const IID& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid{};
  std::string path;
  HRESULT hr = QelResolveClass(name, &clsid, &path);
  if (Failed(hr)) return hr;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<TDllGetClassObject>(::dlsym(module, "DllGetClassObject"));
  if (!getClassObject) {
    ::dlclose(module);
    return CO_E_ERRORINDLL;
  }
  IClassFactory* factory = nullptr;
  hr = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (Failed(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return hr;
}

inline HRESULT QelCoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) noexcept {
  try {
    return QelCoCreateInstance(FormatGuid(clsid), outer, iid, out);
  } catch (...) {
    if (out) *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

}  // namespace qelps
