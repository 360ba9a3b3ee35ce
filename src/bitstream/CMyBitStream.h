#pragma once

#include "bitstream/CBitStream.h"

namespace qelps {

// The concrete reader the searching reader builds on; adds nothing to CBitStream.
class CMyBitStream : public CBitStream {
 public:
  explicit CMyBitStream(CStreamStorage* storage = nullptr) : CBitStream(storage) {}

 protected:
  ~CMyBitStream() override = default;
};

}  // namespace qelps
