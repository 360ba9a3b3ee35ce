#pragma once

#include <atomic>

#include "module/ClassTable.h"
#include "qelps/Module.h"

namespace qelps {

// The class factory of one class-table row. The module keeps one per class once it has been
// asked for (CModuleFactories), so a factory does not count as a live object of the module.
class CClassFactory final : public IClassFactory {
 public:
  explicit CClassFactory(const TClassEntry& entry) noexcept : entry_(entry) {}
  CClassFactory(const CClassFactory&) = delete;
  CClassFactory& operator=(const CClassFactory&) = delete;

  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) override;
  HRESULT LockServer(int32_t lock) override;

  const TClassEntry& Entry() const noexcept { return entry_; }

 private:
  ~CClassFactory() = default;

  const TClassEntry& entry_;
  std::atomic<uint32_t> refs_{0};
};

// The factories handed out by DllGetClassObject: made on first request under the module's
// lock, then the same object for every later request.
HRESULT GetCachedFactory(const CLSID& clsid, const IID& iid, void** out) noexcept;

}  // namespace qelps
