#pragma once

#include <mutex>

namespace qelps {

// Mutex of one stream object. The owning thread may lock it again (a sink called from
// inside an operation may call back into the object); each Lock needs its Unlock.
class CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock() { mutex_.lock(); }
  bool TryLock() { return mutex_.try_lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a CMutex from construction to the end of the scope, on every exit path:
//   HRESULT CX::SendData(...) { CMutexGuard guard(mutex_); ... }
class CMutexGuard {
 public:
  explicit CMutexGuard(CMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~CMutexGuard() { mutex_.Unlock(); }
  CMutexGuard(const CMutexGuard&) = delete;
  CMutexGuard& operator=(const CMutexGuard&) = delete;

 private:
  CMutex& mutex_;
};

}  // namespace qelps
