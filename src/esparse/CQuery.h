#pragma once
// FIFO of owned objects on a doubly linked list: the parsers' stamp queues and the
// multiplexer streams' frame queues.

#include <cstdint>
#include <iterator>
#include <memory>

namespace qelps {

template <class T>
struct TQueryElement {
  std::unique_ptr<T> value;
  TQueryElement* next = nullptr;
  TQueryElement* previous = nullptr;
};

template <class T>
class CQuery {
 public:
  CQuery() = default;
  ~CQuery() { Clear(); }
  CQuery(const CQuery&) = delete;
  CQuery& operator=(const CQuery&) = delete;

  // Appends at the tail. The node is allocated before the value is taken, so when the
  // allocation fails (std::bad_alloc) the caller still holds its value.
  void Push(std::unique_ptr<T>&& value) {
    auto* node = new TQueryElement<T>;
    node->value = std::move(value);
    node->previous = tail_;
    if (tail_ != nullptr) {
      tail_->next = node;
    } else {
      head_ = node;
    }
    tail_ = node;
    ++count_;
  }

  // Removes and returns the head; null when empty.
  std::unique_ptr<T> Pop() {
    if (head_ == nullptr) return nullptr;
    TQueryElement<T>* node = head_;
    head_ = node->next;
    if (head_ != nullptr) {
      head_->previous = nullptr;
    } else {
      tail_ = nullptr;
    }
    --count_;
    std::unique_ptr<T> value = std::move(node->value);
    delete node;
    return value;
  }

  T* Head() const { return head_ != nullptr ? head_->value.get() : nullptr; }
  T* Tail() const { return tail_ != nullptr ? tail_->value.get() : nullptr; }
  int32_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }

  void Clear() {
    while (head_ != nullptr) Pop();
  }

  // Oldest-first iteration over the queued objects.
  template <bool Const>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    Iterator() = default;
    explicit Iterator(TQueryElement<T>* node) : node_(node) {}
    reference operator*() const { return *node_->value; }
    pointer operator->() const { return node_->value.get(); }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      node_ = node_->next;
      return old;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }

   private:
    TQueryElement<T>* node_ = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  iterator begin() { return iterator(head_); }
  iterator end() { return iterator(nullptr); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(nullptr); }

 private:
  TQueryElement<T>* head_ = nullptr;
  TQueryElement<T>* tail_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace qelps
