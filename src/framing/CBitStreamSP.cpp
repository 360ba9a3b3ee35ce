/*
 * Gathers payload pieces from the inherited packet queue until the size announced in the unit's
 * first two bytes is held, then copies them into one sample. FindFrame has to answer 0 before
 * TakeSample has a unit to hand out, and unitReady_ stops further searching until that unit is
 * taken or cleared. framePending_ is 1 while a unit is open; a 0 found at the next search throws
 * away what was collected.
 */
#include "framing/CBitStreamSP.h"

#include <algorithm>

#include "framing/CPESPacket.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"

namespace qelps {

namespace {
constexpr double kTicksPerMs = 90.0;
}  // namespace

CBitStreamSP::CBitStreamSP() : CBitStreamFrameParser(false) {}

CBitStreamSP::~CBitStreamSP() = default;

void CBitStreamSP::DropUnit() noexcept {
  Recycle(std::move(unit_));
  pieces_.clear();
  held_ = 0;
  unitSize_ = -1;
  unitReady_ = false;
}

void CBitStreamSP::ClearData() {
  DropUnit();
  CBitStreamFrameParser::ClearData();
}

int32_t CBitStreamSP::FindFrame() {
  if (unitReady_) return 0;
  // The caller cleared the search state (packets were dropped under it): start afresh.
  if (framePending_ == 0) DropUnit();
  while (PacketCount() > 0) {
    // This reference keeps the packet alive after pop_front; a piece then takes its own.
    const RefPtr<CPESPacket> head = packets_.front();
    packets_.pop_front();
    const TPESHeaderInfo* info = head->GetHeaderInfo();
    if (info && info->hasPts) {
      DropUnit();
      unit_ = NewRecord<TFrameRecord>();
      unit_->hasPts = 1;
      unit_->pts = info->pts;
      unitDts_ = info->pts;
      framePending_ = 1;
    }
    if (!unit_) continue;  // no unit open: the packet is dropped
    const int64_t offset = head->GetPayloadOffset();
    const int64_t size = PayloadSize(*head);
    if (head->HasBytes() && size > 0) {
      if (offset < 0 || offset + size > head->Size()) {
        DropUnit();
        framePending_ = 0;
        continue;
      }
      pieces_.push_back({head, offset, size});
      held_ += size;
    }
    const int64_t held = held_;
    if (unitSize_ < 0 && held >= 2) {
      uint8_t sizeField[2] = {};
      if (!ReadUnit(sizeField, 2)) {
        DropUnit();
        framePending_ = 0;
        continue;
      }
      // Bytes 0x01 0x20 give 1 << 8 | 0x20 = 288.
      unitSize_ = sizeField[0] << 8 | sizeField[1];
      if (unitSize_ < kMinUnitSize) {  // no unit can be this small: damaged
        DropUnit();
        framePending_ = 0;
        continue;
      }
    }
    // With 288 announced and 300 held the unit is ready; ReadUnit later copies 288 bytes and the
    // other 12 go with the pieces.
    if (unitSize_ >= 0 && held >= unitSize_) {
      unit_->size = unitSize_;
      framePending_ = 0;
      unitReady_ = true;
      return 0;
    }
  }
  // The queue is used up; an open unit stays and goes on with packets added before a later call.
  return 1;
}

bool CBitStreamSP::ReadUnit(uint8_t* to, int64_t count) const {
  int64_t done = 0;
  for (const TUnitPiece& piece : pieces_) {
    if (done == count) break;
    const int64_t n = std::min(piece.size, count - done);
    if (piece.packet->ReadBytes(to + done, piece.offset, n) != 0) return false;
    done += n;
  }
  return done == count;
}

HRESULT CBitStreamSP::TakeSample(IUnknown** out) {
  if (!unit_ || !unitReady_) return S_OK;
  RefPtr<ISampleData> sample;
  HRESULT hr = CreateMediaObject(CLSID_SampleData, sample);
  if (Failed(hr)) return hr;
  // A PTS of 180000 becomes 2000 ms.
  if (unit_->hasPts && Failed(hr = sample->put_Time(double(unit_->pts) / kTicksPerMs))) return hr;
  if (Failed(hr = sample->Allocate(unit_->size))) return hr;
  uint8_t* buffer = nullptr;
  if (Failed(hr = sample->get_Buffer(&buffer))) return hr;
  if ((!buffer && unit_->size > 0) || !ReadUnit(buffer, unit_->size)) return E_FAIL;
  if (Failed(hr = sample->put_DataSize(unit_->size))) return hr;
  ApplyDiscontinuity(sample.Get());
  // Reached only once the sample is filled: the failures above leave the unit ready, so another
  // call can try again.
  DropUnit();
  framePending_ = 0;
  sample_ = RefPtr<IUnknown>(QueryAs<IUnknown>(sample.Get()));
  return CBitStreamFrameParser::TakeSample(out);
}

}  // namespace qelps
