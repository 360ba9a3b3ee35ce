#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framing/CBitStreamPES.h"
#include "framing/TFrameRecord.h"
#include "platform/RefPtr.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

struct IMediaFormat;
struct ISampleData;

// Base of every framer: cuts a stream's queued payload into frames and hands each out as one
// media sample (or data object), with the stream's format description. Concrete framers
// implement BuildFormat, FindFrame, FinishFrame and override TakeSample.
//
// Calling order: TakeSample follows a FindFrame (or, at the end of input, a FinishFrame) that
// answered 0. A caller may set the frame search state to 0 (SetFramePending) before SkipTo or
// DropPacket; the framer then starts its frame search afresh.
class CBitStreamFrameParser : public CBitStreamPES {
 public:
  explicit CBitStreamFrameParser(bool withReader);
  ~CBitStreamFrameParser() override;

  // Drops everything (queue, bytes, frame, sample, format) but keeps the stream; the next
  // sample carries the discontinuity mark.
  virtual void ClearData();
  // Creates the format description from the data at hand. 0 (also when none could be built).
  virtual int32_t BuildFormat() = 0;
  // 0 when a frame is ready; otherwise no frame (normally 1: more data needed).
  virtual int32_t FindFrame() = 0;
  // At the end of input: closes the last frame; 0 when one is ready.
  virtual int32_t FinishFrame() = 0;
  // Hands out the sample built for the frame found (one reference, identity interface); leaves
  // *out untouched when there is none. S_OK, or QEL_E_SAMPLE_CREATE when a media object could
  // not be created (nothing handed out).
  virtual HRESULT TakeSample(IUnknown** out);
  // Hands out the format description (building it first when needed); *out untouched when
  // there is none. S_OK.
  virtual HRESULT GetSetting(IUnknown** out);

  int32_t Kind() const noexcept { return kind_; }
  void SetKind(int32_t kind) noexcept { kind_ = kind; }
  bool IsEnabled() const noexcept { return enabled_; }
  void SetEnabled(bool enabled) noexcept { enabled_ = enabled; }
  int32_t FramePending() const noexcept { return framePending_; }
  void SetFramePending(int32_t state) noexcept { framePending_ = state; }
  bool HasFormat() const noexcept { return static_cast<bool>(format_); }
  double FrameDuration() const noexcept { return frameDuration_; }

 protected:
  // Takes the storage range [start, start + length) of the framer's storage into the record's
  // own storage by reference, so the frame's bytes outlive the framer's storage; the caller
  // then calls SkipTo(start). 0, or the append's failure.
  int32_t CaptureFrameBytes(TFrameRecord& record, int64_t start, int64_t length);
  // Records [start, start + length) of the framer's storage as spans of the blocks holding it
  // (no block is made), appended to the record's spans. 0; 1 when the range is not held.
  // Throws std::bad_alloc.
  int32_t CaptureFrameSpans(TFrameRecord& record, int64_t start, int64_t length);
  // Copies the record's bytes into the sample (allocating record.size bytes) from its spans.
  // S_OK or the sample's failure; E_FAIL when the bytes could not be read.
  static HRESULT CopyFrameBytes(const TFrameRecord& record, ISampleData* sample);
  // Copies the first record.size bytes of the record's spans to `to`. False when the spans
  // hold fewer bytes or a block cannot be locked.
  static bool CopySpanBytes(const TFrameRecord& record, uint8_t* to);
  // Marks the sample as the first after creation or ClearData, once.
  void ApplyDiscontinuity(ISampleData* sample);
  // Hands a video frame out as a compressed video sample with these facts (a time only when
  // hasTime) and recycles its record; a record without bytes hands out nothing (*out null).
  // S_OK, QEL_E_SAMPLE_CREATE, or the copy's failure.
  HRESULT TakeVideoFrame(std::unique_ptr<TFrameRecord> frame, int32_t fourCC, int32_t pictureType,
                         bool hasTime, double timeMs, double durationMs, IUnknown** out);
  // A frame record for the next frame: a spare one reset, or a new one. Records are reused
  // so that a frame costs no new reader and storage. Throws std::bad_alloc.
  template <class T>
  std::unique_ptr<T> NewRecord() {
    while (!spare_.empty()) {
      std::unique_ptr<TFrameRecord> record = std::move(spare_.back());
      spare_.pop_back();
      if (auto* typed = dynamic_cast<T*>(record.get())) {
        record.release();
        return std::unique_ptr<T>(typed);
      }
    }
    return std::make_unique<T>();
  }
  // Takes a record that is done with (null is fine): it is reset at once, so it keeps no
  // bytes alive, and kept for reuse while there is room.
  void Recycle(std::unique_ptr<TFrameRecord> record) noexcept;

  int32_t kind_ = 0;
  bool enabled_ = true;
  int32_t framePending_ = 0;
  std::unique_ptr<TFrameRecord> frame_;
  RefPtr<IUnknown> sample_;
  RefPtr<IMediaFormat> format_;
  bool discontinuity_ = true;
  double frameDuration_ = 0;  // 90 kHz ticks
  double runningTime_ = 0;

 private:
  static constexpr std::size_t kMaxSpareRecords = 4;
  std::vector<std::unique_ptr<TFrameRecord>> spare_;  // reset records, capacity kMaxSpareRecords
};

}  // namespace qelps
