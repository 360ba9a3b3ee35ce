/*
 * Supplies the shared second half of framing: a framer records where a found frame lies, and these
 * methods later copy its bytes into a sample, mark a discontinuity and pass the reference on.
 * Spans hold references to the storage blocks, so the bytes are copied once, when the sample is
 * built. sample_ is filled just before the base TakeSample empties it, and records that are done
 * with go to spare_ for later frames.
 */
#include "framing/CBitStreamFrameParser.h"

#include <algorithm>
#include <cstring>

#include "bitstream/CBitStreamFind.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "storage/CStreamStorage.h"

namespace qelps {

CBitStreamFrameParser::CBitStreamFrameParser(bool withReader) : CBitStreamPES(withReader) {
  // Reserved up front so that the push_back in Recycle, which is noexcept, stays within the
  // capacity and does not allocate.
  spare_.reserve(kMaxSpareRecords);
}

CBitStreamFrameParser::~CBitStreamFrameParser() = default;

void CBitStreamFrameParser::ClearData() {
  runningTime_ = 0;
  framePending_ = 0;
  discontinuity_ = true;
  frame_.reset();
  sample_.Reset();
  format_.Reset();
  Reset();
}

HRESULT CBitStreamFrameParser::TakeSample(IUnknown** out) {
  // Detach passes the held reference to the caller; with a null out the sample is released
  // instead.
  if (sample_ && out) *out = sample_.Detach();
  sample_.Reset();
  return S_OK;
}

HRESULT CBitStreamFrameParser::GetSetting(IUnknown** out) {
  if (!format_) BuildFormat();
  if (format_ && out) {
    IUnknown* setting = nullptr;
    if (Succeeded(format_->CopySetting(&setting)) && setting) *out = setting;
  }
  return S_OK;
}

int32_t CBitStreamFrameParser::CaptureFrameBytes(TFrameRecord& record, int64_t start, int64_t length) {
  CStreamStorage* storage = Storage();
  CStreamStorage* own = record.Storage();
  if (!storage || !own) return 1;
  if (length > 0) {
    const int32_t r = own->AppendRange(storage, start, length);
    if (r != 0) return r;
  }
  return 0;
}

int32_t CBitStreamFrameParser::CaptureFrameSpans(TFrameRecord& record, int64_t start, int64_t length) {
  CStreamStorage* storage = Storage();
  if (!storage || length < 0) return 1;
  if (length == 0) return 0;
  if (start < storage->GetStart() || start > storage->GetSize() - length) return 1;
  int32_t index = storage->FindBlock(start);
  for (int64_t done = 0; done < length; ++index) {
    CStreamAllocBlock* block = storage->GetBlock(index);
    if (!block) return 1;
    // A range from 100 to 150 over 32-byte blocks starting at 96 and 128 gives offset 4 with 28
    // bytes, then offset 0 with 22 bytes.
    const int64_t offset = start + done - block->GetStart();
    const int64_t n = std::min<int64_t>(block->GetSize() - offset, length - done);
    record.spans.push_back({RefPtr<CStreamAllocBlock>(block), static_cast<int32_t>(offset), static_cast<int32_t>(n)});
    record.spanBytes += n;
    done += n;
  }
  return 0;
}

HRESULT CBitStreamFrameParser::CopyFrameBytes(const TFrameRecord& record, ISampleData* sample) {
  HRESULT hr = sample->Allocate(record.size);
  if (Failed(hr)) return hr;
  uint8_t* buffer = nullptr;
  hr = sample->get_Buffer(&buffer);
  if (Failed(hr)) return hr;
  if (!buffer && record.size > 0) return E_FAIL;
  if (!CopySpanBytes(record, buffer)) return E_FAIL;
  return sample->put_DataSize(record.size);
}

// A span capture that failed part way shows up here as too few span bytes, so no partly filled
// sample is handed out.
bool CBitStreamFrameParser::CopySpanBytes(const TFrameRecord& record, uint8_t* to) {
  // One copy, straight from the blocks the frame lies in.
  if (record.spanBytes < record.size) return false;
  int64_t done = 0;
  for (const TFrameSpan& span : record.spans) {
    if (done == record.size) break;
    const int64_t n = std::min<int64_t>(span.size, record.size - done);
    CStreamAllocBlock& block = *span.block;
    const bool memory = block.IsMemory();
    if (!memory && block.Lock() != 0) return false;
    std::memcpy(to + done, block.GetAddress() + span.offset, static_cast<std::size_t>(n));
    if (!memory) block.Unlock();
    done += n;
  }
  return true;
}

void CBitStreamFrameParser::Recycle(std::unique_ptr<TFrameRecord> record) noexcept {
  if (!record) return;
  if (spare_.size() >= spare_.capacity()) return;  // no room: the record goes
  record->Reset();
  spare_.push_back(std::move(record));
}

HRESULT CBitStreamFrameParser::TakeVideoFrame(std::unique_ptr<TFrameRecord> frame, int32_t fourCC,
                                              int32_t pictureType, bool hasTime, double timeMs,
                                              double durationMs, IUnknown** out) {
  RefPtr<ICompressedVideoSample> sample;
  if (Failed(QelCreateInstance(CLSID_CompressedVideoSample, sample.Out())) || !sample) return QEL_E_SAMPLE_CREATE;
  sample->put_FourCC(fourCC);
  sample->put_PictureType(pictureType);
  if (hasTime) sample->put_Time(timeMs);
  sample->put_Duration(durationMs);
  if (frame->size <= 0) {
    if (out) *out = nullptr;
    return S_OK;
  }
  // On failure the record is destroyed instead of recycled, and the discontinuity mark stays set
  // for the next sample.
  const HRESULT hr = CopyFrameBytes(*frame, sample.Get());
  if (Failed(hr)) return hr;
  Recycle(std::move(frame));
  ApplyDiscontinuity(sample.Get());
  sample_ = QueryAs<IUnknown>(sample);
  // The qualified call matters: a virtual call would enter the derived TakeSample again instead of
  // handing out sample_.
  return CBitStreamFrameParser::TakeSample(out);
}

void CBitStreamFrameParser::ApplyDiscontinuity(ISampleData* sample) {
  if (!discontinuity_) return;
  discontinuity_ = false;
  sample->put_Discontinuity(VARIANT_TRUE);
}

}  // namespace qelps
