#include "framing/TFrameRecord.h"

#include "bitstream/CBitStreamFind.h"
#include "storage/CStreamStorage.h"

namespace qelps {

TFrameRecord::TFrameRecord() : reader(CBitStreamFind::Create()) {}

TFrameRecord::~TFrameRecord() = default;

CStreamStorage* TFrameRecord::Storage() const noexcept { return reader ? reader->GetStorage() : nullptr; }

}  // namespace qelps
