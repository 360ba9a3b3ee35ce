#pragma once
// While a FailAllocations is alive, every allocation of the calling thread throws
// std::bad_alloc (this test program replaces operator new).

namespace qelps::test {

extern thread_local bool gFailAllocations;

struct FailAllocations {
  FailAllocations() { gFailAllocations = true; }
  ~FailAllocations() { gFailAllocations = false; }
  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;
};

}  // namespace qelps::test
