#pragma once

#include <cstddef>
#include <utility>

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Intrusive smart pointer for anything with AddRef/Release (interfaces and CRefCounted
// objects). Constructing from a raw pointer adds a reference; Adopt takes over one.
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  RefPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  RefPtr(const RefPtr& other) noexcept : RefPtr(other.p_) {}
  RefPtr(RefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  RefPtr(const RefPtr<U>& other) noexcept : RefPtr(other.Get()) {}
  template <class U>
  RefPtr(RefPtr<U>&& other) noexcept : p_(other.Detach()) {}
  ~RefPtr() {
    if (p_) p_->Release();
  }

  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference the caller already owns (e.g. from an out parameter).
  static RefPtr Adopt(T* p) noexcept {
    RefPtr r;
    r.p_ = p;
    return r;
  }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset(T* p = nullptr) noexcept { *this = RefPtr(p); }

  // For out parameters: releases what is held and answers the slot to fill (adopted).
  T** Out() noexcept {
    Reset();
    return &p_;
  }
  void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }

  // Hands out an extra reference through an out parameter.
  HRESULT CopyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  friend bool operator==(const RefPtr& a, const RefPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const RefPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Queries a component interface: QueryAs<ISampleData>(unknown) is null when not offered.
template <class I, class U>
RefPtr<I> QueryAs(U* object) noexcept {
  RefPtr<I> result;
  if (object) object->QueryInterface(I::Iid(), result.OutVoid());
  return result;
}
template <class I, class U>
RefPtr<I> QueryAs(const RefPtr<U>& object) noexcept {
  return QueryAs<I>(object.Get());
}

}  // namespace qelps
