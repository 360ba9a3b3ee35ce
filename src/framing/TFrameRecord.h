#pragma once

#include <cstdint>

#include "platform/RefPtr.h"

namespace qelps {

class CBitStreamFind;
class CStreamStorage;

// A frame found by a framer: its bytes, referenced (not copied) into a storage of its own so
// that they stay alive after the framer's storage discards them, and its time stamp. Framers
// extend it with fields of their own.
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
  int32_t size = 0;               // bytes of the frame
  int64_t start = 0;              // position of the frame's first byte in the framer's storage
  int32_t hasPts = 0;
  int64_t pts = 0;                // 90 kHz
};

}  // namespace qelps
