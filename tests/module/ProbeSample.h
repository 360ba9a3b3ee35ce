/*
 * Wraps a real sample and forwards its calls, except that it counts its own references, answers
 * QueryInterface itself and can run a hook before its buffer is read. When a stream object asks
 * for the data in the middle of an operation, the hook runs on that same thread, so it can wait
 * for another thread or throw. It fires for the first read only; later reads just forward.
 */
#pragma once
// A media sample for tests that need to act while a stream object is inside an operation.

#include <atomic>
#include <functional>
#include <utility>

#include "qelps/ComPtr.h"
#include "qelps/Samples.h"

namespace qelps::test {

// A media sample that runs a hook when the object reads its buffer, i.e. while the object's
// operation is under way; everything else is the wrapped sample's.
class CProbeSample final : public ISampleData {
 public:
  CProbeSample(ComPtr<ISampleData> inner, std::function<void()> hook) : inner_(std::move(inner)), hook_(std::move(hook)) {}
  // Hands out the wrapper, not inner_: a caller given the inner sample would read its buffer
  // without passing the hook.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!(iid == IID_IUnknown) && !(iid == IID_IDispatch) && !(iid == IID_ISampleData)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<ISampleData*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is kept in a local because refs_ is gone once the object has deleted itself.
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(uint32_t* c) override { return inner_->GetTypeInfoCount(c); }
  HRESULT GetTypeInfo(uint32_t i, LCID l, ITypeInfo** t) override { return inner_->GetTypeInfo(i, l, t); }
  HRESULT GetIDsOfNames(const IID& iid, const OLECHAR* const* n, uint32_t c, LCID l, DISPID* d) override {
    return inner_->GetIDsOfNames(iid, n, c, l, d);
  }
  HRESULT Invoke(DISPID id, const IID& iid, LCID l, uint16_t f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e,
                 uint32_t* a) override {
    return inner_->Invoke(id, iid, l, f, p, r, e, a);
  }
  HRESULT Reset() override { return inner_->Reset(); }
  HRESULT Free() override { return inner_->Free(); }
  HRESULT Allocate(int32_t size) override { return inner_->Allocate(size); }
  HRESULT get_Buffer(uint8_t** data) override {
    // The exchange empties hook_ before the call, so a hook that throws or reads the buffer again
    // is not run twice. A throw leaves here before the inner buffer is asked for.
    if (hook_) std::exchange(hook_, nullptr)();
    return inner_->get_Buffer(data);
  }
  HRESULT get_BufferSize(int32_t* s) override { return inner_->get_BufferSize(s); }
  HRESULT get_DataSize(int32_t* s) override { return inner_->get_DataSize(s); }
  HRESULT put_DataSize(int32_t s) override { return inner_->put_DataSize(s); }
  HRESULT get_Discontinuity(VARIANT_BOOL* v) override { return inner_->get_Discontinuity(v); }
  HRESULT put_Discontinuity(VARIANT_BOOL v) override { return inner_->put_Discontinuity(v); }
  HRESULT get_TimePresent(VARIANT_BOOL* v) override { return inner_->get_TimePresent(v); }
  HRESULT get_Time(double* ms) override { return inner_->get_Time(ms); }
  HRESULT put_Time(double ms) override { return inner_->put_Time(ms); }
  HRESULT ClearTime() override { return inner_->ClearTime(); }
  HRESULT get_Duration(double* ms) override { return inner_->get_Duration(ms); }
  HRESULT put_Duration(double ms) override { return inner_->put_Duration(ms); }
  HRESULT get_SyncPoint(VARIANT_BOOL* v) override { return inner_->get_SyncPoint(v); }
  HRESULT put_SyncPoint(VARIANT_BOOL v) override { return inner_->put_SyncPoint(v); }

 private:
  ~CProbeSample() = default;
  ComPtr<ISampleData> inner_;
  std::function<void()> hook_;
  // Starts at one, the reference of whoever used new; that caller ends it with Release, never with
  // delete.
  std::atomic<uint32_t> refs_{1};
};

}  // namespace qelps::test
