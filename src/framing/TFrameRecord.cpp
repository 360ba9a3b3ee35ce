#include "framing/TFrameRecord.h"

#include "bitstream/CBitStreamFind.h"
#include "storage/CStreamStorage.h"

namespace qelps {

TFrameRecord::TFrameRecord() : reader(CBitStreamFind::Create()) {}

TFrameRecord::~TFrameRecord() = default;

void TFrameRecord::Reset() noexcept {
  // Records cut into spans never fill their storage: nothing to clear or rewind then.
  if (CStreamStorage* storage = Storage(); storage && storage->GetSize() != 0) storage->Clear();
  spans.clear();
  spanBytes = 0;
  size = 0;
  start = 0;
  hasPts = 0;
  pts = 0;
}

CStreamStorage* TFrameRecord::Storage() const noexcept { return reader ? reader->GetStorage() : nullptr; }

}  // namespace qelps
