#pragma once

#include <cstdint>

namespace qelps {

// What a storage calls on the readers registered with it.
class IStreamReader {
 public:
  // The storage is about to drop its first count blocks: unpin them and renumber the rest.
  virtual void OnBlocksRemoved(int32_t count) = 0;
  // The storage is being cleared: back to position 0 with no block. Answers 0.
  virtual int32_t Rewind() = 0;

 protected:
  ~IStreamReader() = default;
};

}  // namespace qelps
