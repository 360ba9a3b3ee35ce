#pragma once

#include <cstdint>
#include <vector>

#include "platform/RefPtr.h"
#include "storage/CStreamAllocBlock.h"

namespace qelps {

class CBitStreamFind;
class CStreamStorage;

// A run of a frame's bytes inside one block of the framer's storage.
struct TFrameSpan {
  RefPtr<CStreamAllocBlock> block;
  int32_t offset = 0;
  int32_t size = 0;
};

// A frame found by a framer: its bytes, kept alive after the framer's storage discards them,
// and its time stamp. The bytes are the blocks they lie in, as spans, from which the frame is
// copied out; a storage of the record's own, with a reader over it, holds bytes that a header
// must be read over alone. Framers extend it with fields of their own.
struct TFrameRecord {
  TFrameRecord();
  TFrameRecord(const TFrameRecord&) = delete;
  TFrameRecord& operator=(const TFrameRecord&) = delete;
  virtual ~TFrameRecord();

  // Back to the state of a new record for reuse: the storage is emptied (so it keeps no
  // bytes alive), the reader and the storage themselves stay. Framers extending the record
  // reset their fields as well.
  virtual void Reset() noexcept;

  CStreamStorage* Storage() const noexcept;

  RefPtr<CBitStreamFind> reader;  // over the frame's own storage
  std::vector<TFrameSpan> spans;  // the frame's runs of blocks, in order (room kept on reuse)
  int64_t spanBytes = 0;          // bytes the spans cover
  int32_t size = 0;               // bytes of the frame
  int64_t start = 0;              // position of the frame's first byte in the framer's storage
  int32_t hasPts = 0;
  int64_t pts = 0;                // 90 kHz
};

}  // namespace qelps
