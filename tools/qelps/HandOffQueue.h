#pragma once
// A bounded queue that hands items from one thread to another and wakes the other side only
// when it is waiting, and then in batches: a full producer sleeps until the queue has drained
// to half its bound, so a consumer that keeps up is not interrupted item by item, and neither
// side pays a wakeup per item. The bound is in bytes (items differ widely in size).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace qelps::tool {

template <class T>
class HandOffQueue {
 public:
  explicit HandOffQueue(size_t maxBytes) : maxBytes_(maxBytes) {}
  HandOffQueue(const HandOffQueue&) = delete;
  HandOffQueue& operator=(const HandOffQueue&) = delete;

  // Queues `item`, first waiting while the queue is full; false when stopped (the item is
  // dropped). An item larger than the bound still goes, alone.
  bool Push(T item, size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (bytes_ >= maxBytes_) {
      ++producerWaiting_;
      room_.wait(lock, [&] { return stopped_ || bytes_ <= maxBytes_ / 2; });
      --producerWaiting_;
    }
    if (stopped_) return false;
    items_.push_back({std::move(item), bytes});
    bytes_ += bytes;
    const bool wake = consumerWaiting_ > 0;
    lock.unlock();
    if (wake) arrived_.notify_one();
    return true;
  }

  // The next item, waiting for one; false once closed and empty, or stopped.
  bool Pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (items_.empty() && !closed_ && !stopped_) {
      ++consumerWaiting_;
      arrived_.wait(lock, [&] { return stopped_ || closed_ || !items_.empty(); });
      --consumerWaiting_;
    }
    if (stopped_ || items_.empty()) return false;
    item = std::move(items_.front().first);
    bytes_ -= items_.front().second;
    items_.pop_front();
    const bool wake = producerWaiting_ > 0 && bytes_ <= maxBytes_ / 2;
    lock.unlock();
    if (wake) room_.notify_one();
    return true;
  }

  // No more items will come: the consumer takes what is queued, then Pop says false.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    arrived_.notify_all();
  }

  // Either side gives up: both are woken, and Push and Pop answer false from now on.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      items_.clear();
      bytes_ = 0;
    }
    arrived_.notify_all();
    room_.notify_all();
  }

 private:
  const size_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable arrived_, room_;
  std::deque<std::pair<T, size_t>> items_;
  size_t bytes_ = 0;
  int producerWaiting_ = 0, consumerWaiting_ = 0;
  bool closed_ = false, stopped_ = false;
};

}  // namespace qelps::tool
