#include "module/CClassFactory.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/ModuleLock.h"

namespace qelps {

HRESULT CClassFactory::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(iid == IID_IUnknown) && !(iid == IID_IClassFactory)) return E_NOINTERFACE;
  *out = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

uint32_t CClassFactory::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CClassFactory::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, const IID& iid, void** out) {
  return CreateClassInstance(entry_, outer, iid, out);
}

// An unlock without a lock is refused: letting the count drop would let DllCanUnloadNow
// answer S_OK while an object is still alive.
HRESULT CClassFactory::LockServer(int32_t lock) {
  if (lock) {
    ServerLock();
    return S_OK;
  }
  return ServerUnlock() ? S_OK : E_UNEXPECTED;
}

namespace {

// The module's factory cache: one slot per class-table row. Like the lock count it is
// module-wide, since DllGetClassObject has no object to keep it in.
class CFactoryCache {
 public:
  CFactoryCache() : slots_(ClassTable().size(), nullptr) {}
  ~CFactoryCache() {
    for (CClassFactory* f : slots_)
      if (f) f->Release();
  }

  // The row's factory with one reference added for the caller, or null (memory exhausted).
  CClassFactory* Get(std::size_t row) {
    std::lock_guard<std::mutex> guard(mutex_);
    CClassFactory*& slot = slots_[row];
    if (!slot) {
      slot = new (std::nothrow) CClassFactory(ClassTable()[row]);
      if (!slot) return nullptr;
      slot->AddRef();  // the cache's own reference
    }
    slot->AddRef();
    return slot;
  }

 private:
  std::mutex mutex_;
  std::vector<CClassFactory*> slots_;
};

CFactoryCache& Cache() {
  static CFactoryCache cache;
  return cache;
}

}  // namespace

HRESULT GetCachedFactory(const CLSID& clsid, const IID& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  const TClassEntry* entry = FindClass(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
  try {
    CClassFactory* factory = Cache().Get(static_cast<std::size_t>(entry - ClassTable().data()));
    if (!factory) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return E_UNEXPECTED;
  }
}

}  // namespace qelps
