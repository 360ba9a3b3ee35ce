#pragma once

#include "bitstream/CBitStreamFind.h"

namespace qelps {

class CStreamStorage;

// A start-code reader standing on a demultiplexer's input; the base of the pack parser.
class CParsePES : public CBitStreamFind {
 public:
  explicit CParsePES(CStreamStorage* storage) : CBitStreamFind(storage) {}

 protected:
  ~CParsePES() override = default;
};

}  // namespace qelps
