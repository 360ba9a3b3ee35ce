#pragma once

#include <vector>

#include "syntax/CSystemHeader.h"

namespace qelps {

// A system header as the pack parser read it: the header's fields and its stream entries in
// input order.
struct TSystemHeaderInfo {
  CSystemHeader fields;
  std::vector<CSystemHeader::TEntry> streams;
};

}  // namespace qelps
