#pragma once
// A 64-bit XXH3 digest of a byte run fed in pieces, with the byte count: what the check after
// multiplexing compares per stream.

#include <cstddef>
#include <cstdint>
#include <memory>

#include <xxh_x86dispatch.h>
#include <xxhash.h>

namespace qelps::tool {

class ByteDigest {
 public:
  ByteDigest() : state_(XXH3_createState()) {
    if (!state_) throw std::bad_alloc();
    XXH3_64bits_reset(state_.get());
  }
  void Add(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The library picks the widest vector unit of the processor it runs on.
    XXH3_64bits_update_dispatch(state_.get(), data, size);
    bytes_ += size;
  }
  uint64_t Bytes() const { return bytes_; }
  uint64_t Value() const { return XXH3_64bits_digest(state_.get()); }
  bool operator==(const ByteDigest& o) const { return bytes_ == o.bytes_ && Value() == o.Value(); }

 private:
  struct Free {
    void operator()(XXH3_state_t* s) const { XXH3_freeState(s); }
  };
  std::unique_ptr<XXH3_state_t, Free> state_;
  uint64_t bytes_ = 0;
};

}  // namespace qelps::tool
