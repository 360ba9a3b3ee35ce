#pragma once
// The lock of a stream object and the one way its interface operations run under it.

#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/CMutex.h"
#include "qelps/Result.h"
#include "qelps/Variant.h"

namespace qelps {

// Every interface operation of a multiplexer or demultiplexer object runs its body through
// Run: the object's mutex is held from entry to every exit, memory exhaustion answers
// E_OUTOFMEMORY, any other exception (a host's object throwing through us) E_FAIL, and the
// state reached is kept. Nothing escapes across the interface.
class CObjectLock {
 public:
  CObjectLock() = default;
  CObjectLock(const CObjectLock&) = delete;
  CObjectLock& operator=(const CObjectLock&) = delete;

  // body answers an HRESULT, or nothing for S_OK.
  template <class F>
  HRESULT Run(F&& body) noexcept {
    try {
      CMutexGuard guard(mutex_);
      if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        body();
        return S_OK;
      } else {
        return body();
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  // *out = value() under the lock; E_POINTER, before anything runs, for a null out.
  template <class T, class F>
  HRESULT Get(T* out, F&& value) noexcept {
    if (!out) return E_POINTER;
    return Run([&] { return Store(out, value()); });
  }

  // Writes an answer into an out-parameter: a value always (E_POINTER for a null out), an
  // empty optional never (the output, null or not, is left as it is). Booleans cross as
  // VARIANT_BOOL.
  template <class T, class V>
  static HRESULT Store(T* out, const V& value) noexcept {
    if (!out) return E_POINTER;
    if constexpr (std::is_same_v<V, bool> && std::is_same_v<T, VARIANT_BOOL>) *out = ToVariantBool(value);
    else *out = static_cast<T>(value);
    return S_OK;
  }
  template <class T, class V>
  static HRESULT Store(T* out, const std::optional<V>& value) noexcept {
    return value ? Store(out, *value) : S_OK;
  }

  // For work outside the interface operations (figures for the host's own use).
  CMutex& Mutex() noexcept { return mutex_; }

 private:
  CMutex mutex_;
};

}  // namespace qelps
