#pragma once

// Holding reference-counted objects: ComPtr<ISampleData> releases its reference when it goes,
// copies add one. Works with any type that has AddRef and Release (every interface of the
// library). Header only; nothing here crosses the module boundary.
//
//   ComPtr<IQELPSDemuxer> demuxer;
//   QelCreateInstance(CLSID_QELPSDemuxer, demuxer.Out());
//   ComPtr<IUnknown> out;
//   demuxer->ReceiveData(id, out.Out());
//   if (auto video = QueryAs<ICompressedVideoSample>(out)) ...

#include <cstddef>
#include <utility>

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Intrusive smart pointer. Constructing from a raw pointer adds a reference; Adopt takes over
// one the caller already owns (e.g. from an out parameter).
template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  ComPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) noexcept : ComPtr(other.Get()) {}
  template <class U>
  ComPtr(ComPtr<U>&& other) noexcept : p_(other.Detach()) {}
  ~ComPtr() {
    if (p_) p_->Release();
  }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) noexcept {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Asks `from` for interface T (T::Iid()); empty when it does not offer it or from is null.
  template <class U>
  static ComPtr Query(U* from) noexcept {
    ComPtr r;
    if (from) from->QueryInterface(T::Iid(), r.OutVoid());
    return r;
  }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  void Reset(T* p = nullptr) noexcept { *this = ComPtr(p); }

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

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Queries an interface: QueryAs<ISampleData>(unknown) is empty when it is not offered.
template <class I, class U>
ComPtr<I> QueryAs(U* object) noexcept {
  return ComPtr<I>::Query(object);
}
template <class I, class U>
ComPtr<I> QueryAs(const ComPtr<U>& object) noexcept {
  return ComPtr<I>::Query(object.Get());
}

}  // namespace qelps
