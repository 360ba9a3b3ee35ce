// DllGetClassObject and DllCanUnloadNow (registration is in Registration.cpp).

#include "module/CClassFactory.h"
#include "platform/ModuleLock.h"
#include "qelps/Module.h"

namespace qelps {

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) noexcept {
  return GetCachedFactory(clsid, iid, out);
}

HRESULT DllCanUnloadNow() noexcept { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace qelps
