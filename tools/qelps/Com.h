#pragma once
// Holding the library's reference-counted objects, and turning failed results into errors.

#include <cstdio>
#include <string>
#include <utility>

#include "ToolError.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps::tool {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }

  // Takes over one reference.
  static ComPtr Adopt(T* p) { ComPtr c; c.p_ = p; return c; }
  // Asks `from` for interface T; empty when it does not offer it.
  static ComPtr Query(IUnknown* from) {
    ComPtr c;
    if (from) from->QueryInterface(T::Iid(), reinterpret_cast<void**>(&c.p_));
    return c;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held first.
  T** Out() { Reset(); return &p_; }
  void Reset() { if (p_) { p_->Release(); p_ = nullptr; } }

 private:
  T* p_ = nullptr;
};

inline std::string HresultText(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// A failed operation of the library stops the tool with the operation's name and result.
inline void Check(HRESULT hr, const std::string& file, const std::string& what) {
  if (hr < 0) Fail(file, what + " failed (" + HresultText(hr) + ")");
}

}  // namespace qelps::tool
