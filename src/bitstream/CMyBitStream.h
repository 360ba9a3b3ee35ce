#pragma once

#include "bitstream/CBitStream.h"

namespace qelps {

// The concrete reader the searching reader builds on; adds nothing to CBitStream.
class CMyBitStream : public CBitStream {
 public:
  // Also usable as a plain value (on the stack or as a member) when nobody takes a reference.
  ~CMyBitStream() override = default;
  explicit CMyBitStream(CStreamStorage* storage = nullptr) : CBitStream(storage) {}
};

}  // namespace qelps
