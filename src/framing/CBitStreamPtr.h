#pragma once

#include <cstdint>

#include "platform/RefPtr.h"

namespace qelps {

class CBitStreamFind;
class CStreamStorage;

// A reader with a byte range: the cursor of a framer over its own storage, and the byte
// range of a PES packet (reader over the packet's bytes, size, position in the input).
// Copying shares the reader (one more reference).
class CBitStreamPtr {
 public:
  CBitStreamPtr() noexcept;
  // makeReader: attach a new reader to a new, empty storage; otherwise no reader.
  explicit CBitStreamPtr(bool makeReader);
  // A new reader attached to `storage` (a new, empty storage when null).
  explicit CBitStreamPtr(CStreamStorage* storage);
  CBitStreamPtr(const CBitStreamPtr&) noexcept;
  CBitStreamPtr(CBitStreamPtr&&) noexcept;
  CBitStreamPtr& operator=(const CBitStreamPtr&) noexcept;
  CBitStreamPtr& operator=(CBitStreamPtr&&) noexcept;
  ~CBitStreamPtr();

  CBitStreamFind* Reader() const noexcept { return reader.Get(); }
  // The reader's storage, or null without a reader.
  CStreamStorage* Storage() const noexcept;

  RefPtr<CBitStreamFind> reader;
  int32_t size = 0;       // packet: PES_packet_length + 6; framer: 0
  int64_t position = 0;   // packet: position of its start code in the input; framer: 0
};

}  // namespace qelps
