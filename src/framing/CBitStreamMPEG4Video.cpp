/*
 * Finds frame limits by start code, reads each closed frame's headers for type and time, and holds
 * frames back until the step between VOPs is known. SearchFrame moves current_ from headers to
 * VOP, and CompleteFrame queues it in pending_. ReleasePending then gives the oldest frame its
 * time and duration and puts it in frame_, from which TakeSample builds the sample. The first
 * readable VOL fixes layer_ and the configuration bytes until ClearData, and later VOLs are
 * skipped. Search and header reading share one reader, so its position is put back after each
 * frame.
 */
#include "framing/CBitStreamMPEG4Video.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "framing/VideoFormatBytes.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "storage/CStreamStorage.h"

namespace qelps {

using namespace mpeg4;

namespace {

// The start codes that open a frame's headers or its VOP: video object (0x00-0x1F), VOL
// (0x20-0x2F), visual object sequence, user data, GOV, visual object and VOP.
constexpr TStartCodeSet kBoundaryCodes = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
    0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29,
    0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0xB0, 0xB2, 0xB3, 0xB5, 0xB6};
constexpr uint8_t kVopCode = kVopStart & 0xFF;
constexpr int64_t kStartCodeLength = kStartCodeBytes;
// The first three bytes of a four-byte start code may be the last data at hand, with the code byte
// still to come.
constexpr int64_t kCutStartCodeBytes = 3;
constexpr int32_t kVersion = 4;
constexpr int32_t kChroma420 = 2;

// Frame search states.
constexpr int32_t kNothingBegun = 0;
// A frame has begun at current_->start, but its VOP start code has not been seen.
constexpr int32_t kInHeaders = 1;
// The VOP start code has been passed, so the next boundary code closes the frame.
constexpr int32_t kInVop = 2;

int64_t Position(CBitStreamFind& r) { return r.GetBytePosition(); }

// Pixel aspect ratio of aspect_ratio_info (ISO/IEC 14496-2 table 6-12).
void PixelAspect(const TVideoObjectLayer& v, int64_t& w, int64_t& h) {
  switch (v.aspectRatioInfo) {
    case 2: w = 12, h = 11; break;
    case 3: w = 10, h = 11; break;
    case 4: w = 16, h = 11; break;
    case 5: w = 40, h = 33; break;
    case 0xF: w = v.parWidth, h = v.parHeight; break;
    default: w = 1, h = 1; break;
  }
  // An extended ratio with a zero term would otherwise make the display aspect zero; square pixels
  // are used instead.
  if (w <= 0 || h <= 0) w = h = 1;
}

}  // namespace

CBitStreamMPEG4Video::CBitStreamMPEG4Video() : CBitStreamFrameParser(true) {}

CBitStreamMPEG4Video::~CBitStreamMPEG4Video() = default;

// The last stamp's values may stay behind, because they are read only while haveStamp_ is set.
void CBitStreamMPEG4Video::ClearData() {
  current_.reset();
  pending_.clear();
  layer_ = TVideoObjectLayer{};
  layerKnown_ = false;
  profileAndLevel_ = 0;
  configBytes_.clear();
  clock_.Reset();
  increment_ = 0;
  haveFirstTime_ = false;
  firstTime_ = 0;
  timesSeen_ = 0;
  haveStamp_ = false;
  endOfInput_ = false;
  CBitStreamFrameParser::ClearData();
}

void CBitStreamMPEG4Video::AbandonFrame() noexcept {
  framePending_ = kNothingBegun;
  current_.reset();
}

bool CBitStreamMPEG4Video::TakePacketTime(int64_t q, int32_t& hasPts, int64_t& pts) {
  hasPts = 0;
  pts = 0;
  CPESPacket* packet = FindPacketAt(q);
  if (!packet || !packet->headerInfo) return false;
  hasPts = packet->headerInfo->hasPts;
  pts = packet->headerInfo->pts;
  // The stamp belongs to this frame, the first that begins in the packet.
  packet->headerInfo->hasPts = 0;
  packet->headerInfo->pts = 0;
  packet->headerInfo->hasDts = 0;
  packet->headerInfo->dts = 0;
  return hasPts != 0;
}

// Without a fixed increment this needs four VOP times, the first plus kRateLookahead, which give
// three differences.
bool CBitStreamMPEG4Video::IncrementSettled() const noexcept {
  if (layerKnown_ && layer_.fixedVopRate && layer_.fixedVopTimeIncrement > 0) return true;
  return timesSeen_ >= 1 + kRateLookahead;
}

void CBitStreamMPEG4Video::NoteVopTime(int64_t time) {
  if (layerKnown_ && layer_.fixedVopRate && layer_.fixedVopTimeIncrement > 0) return;
  if (timesSeen_ >= 1 + kRateLookahead) return;
  ++timesSeen_;
  if (!haveFirstTime_) {
    haveFirstTime_ = true;
    firstTime_ = time;
    return;
  }
  // With a resolution of 30000 and VOP times 0, 3003, 1001, 2002 in decoding order, the result
  // goes 3003, 1001, 1001. The first step works because gcd(0, n) is n, and a repeated first time
  // changes nothing because gcd(n, 0) is n.
  increment_ = std::gcd(increment_, std::llabs(time - firstTime_));
}

int32_t CBitStreamMPEG4Video::FindFrame() {
  for (;;) {
    // Waiting lets even the first frame leave with the right duration. The size limit keeps a
    // stream whose VOP times cannot be read from waiting forever: once four frames are queued, the
    // oldest goes out with the fallback duration unless an increment is known.
    if (!pending_.empty() &&
        (endOfInput_ || IncrementSettled() || pending_.size() > static_cast<size_t>(kRateLookahead))) {
      ReleasePending();
      return 0;
    }
    const int32_t r = SearchFrame();
    if (r != 0) return r;
  }
}

int32_t CBitStreamMPEG4Video::SearchFrame() {
  CBitStreamFind* reader = Reader();
  if (!reader) return 1;
  for (;;) {
    // SetFramePending can change the state from outside; a begun state without a record would
    // dereference a null current_ below.
    if (framePending_ != kNothingBegun && !current_) framePending_ = kNothingBegun;
    int64_t searchFrom = Position(*reader);
    if (reader->GetBitOffset() != 0) ++searchFrom;
    uint32_t code = 0;
    // This is the first position at which an open frame is over the size limit. From there the
    // search may also stop at codes outside the set, which is why the boundary test is repeated
    // below.
    const int64_t seeAllFrom = framePending_ != kNothingBegun ? current_->start + kMaxFrameBytes + 1
                                                              : std::numeric_limits<int64_t>::max();
    const int32_t found = reader->FindStartCodeIn(kBoundaryCodes, &code, seeAllFrom);
    if (found != 0) {
      CStreamStorage* storage = Storage();
      const int64_t end = storage ? storage->GetSize() : 0;
      // With data ending at 1000 the search resumes no earlier than 997, so a start code cut by
      // the end can still be matched, and it does not fall back behind where this search began.
      reader->SetPosition(0, std::max({searchFrom, end - kCutStartCodeBytes, Position(*reader)}));
      const int64_t at = Position(*reader);
      // With no frame open, the bytes already searched belong to nothing and can go; an open frame
      // keeps its bytes until it closes or grows too long.
      if (framePending_ == kNothingBegun) {
        SkipTo(at);
      } else if (at - current_->start > kMaxFrameBytes) {
        AbandonFrame();
        SkipTo(at);
      }
      return 1;
    }
    // The reader stands just behind the start code, so q is the position of the code's first byte.
    const int64_t q = Position(*reader) - kStartCodeLength;
    const bool boundary = kBoundaryCodes.Has(static_cast<uint8_t>(code));
    if (framePending_ != kNothingBegun && q - current_->start > kMaxFrameBytes) {
      // Damaged data that never closes the frame: give it up rather than grow without bound.
      AbandonFrame();
      SkipTo(q);
    }
    if (!boundary) continue;
    // After this block the same code is tested again, so a VOP code that opens a frame moves
    // straight on to kInVop with vopOffset 0. For the codes B0, B5, 00, 20, B6, B6 the frame
    // begins at B0, the first B6 sets vopOffset and the second closes the frame.
    if (framePending_ == kNothingBegun) {
      Recycle(std::move(current_));
      current_ = NewRecord<TVopRecord>();
      current_->start = q;
      TakePacketTime(q, current_->hasPts, current_->pts);
      framePending_ = kInHeaders;
    }
    if (framePending_ == kInHeaders) {
      if (code == kVopCode) {
        framePending_ = kInVop;
        current_->vopOffset = q - current_->start;
      }
      continue;
    }
    // A start code after the VOP: the frame ends before it, and it begins the next one.
    reader->SetPosition(0, q);
    current_->size = static_cast<int32_t>(std::min<int64_t>(q - current_->start, std::numeric_limits<int32_t>::max()));
    CompleteFrame();
    return 0;
  }
}

void CBitStreamMPEG4Video::CompleteFrame() {
  TVopRecord& frame = *current_;
  framePending_ = kNothingBegun;
  CBitStreamFind& reader = *Reader();
  const int64_t resume = Position(reader);
  // The frame's bytes are the spans of the framer's blocks; its headers are read where they
  // lie. A header read that reaches the frame's end would have run out of data on the frame's
  // bytes alone: the headers are then read again from a storage holding just the frame.
  CaptureFrameSpans(frame, frame.start, frame.size);
  // A bounded read can advance the clock with a GOV and then fail at the VOP header. Restoring the
  // copy keeps that GOV from being applied twice. The rest needs no undoing: a VOL already taken
  // is skipped on the second pass, and the VOP time is noted only after the last bounds check.
  const mpeg4::CVopClock clock = clock_;
  if (!ReadFrameHeaders(frame, reader, frame.start, frame.start + frame.size, true)) {
    clock_ = clock;
    CaptureFrameBytes(frame, frame.start, frame.size);
    ReadFrameHeaders(frame, *frame.reader, 0, frame.size, false);
    // The private storage served only the header read; the sample's bytes come from the spans.
    frame.Storage()->Clear();
  }
  // Reading the headers moved the shared reader, so it returns to where the search left it: the
  // next frame's start code, or the end of the data.
  if (CStreamStorage* storage = Storage(); storage && resume >= storage->GetSize()) {
    reader.SeekToEnd();
  } else {
    reader.SetPosition(0, resume);
  }
  const int64_t start = frame.start;
  pending_.push_back(std::move(current_));
  SkipTo(start);
}

bool CBitStreamMPEG4Video::ReadFrameHeaders(TVopRecord& frame, CBitStreamFind& r, int64_t begin, int64_t end,
                                            bool bounded) {
  // Every read moves forwards: one that ends at or beyond the frame's end may have needed
  // bytes the frame does not hold.
  const auto beyond = [&] {
    // Counted in bits: with end at 40, a read stopping at bit 319 is accepted, while one stopping
    // at bit 320 is repeated on the frame's own bytes.
    return bounded && Position(r) * 8 + r.GetBitOffset() >= end * 8;
  };
  r.SetPosition(0, begin);
  uint32_t code = 0;
  while (r.FindStartCode(&code, true) == 0) {
    if (bounded && Position(r) > end) break;  // a start code the frame does not hold
    const uint32_t full = mpeg4::kStartCodePrefix | code;
    if (full == kVisualObjectSequenceStart) {
      uint8_t profile = 0;
      const bool read = r.ReadByte(profile) == 0;
      if (beyond()) return false;
      // The profile is taken only before the first VOL, so it stays matched to the layer that the
      // format describes.
      if (read && !layerKnown_) profileAndLevel_ = profile;
    } else if (IsVideoObjectLayer(full)) {
      if (layerKnown_) continue;
      TVideoObjectLayer vol;
      const bool read = ReadVideoObjectLayer(r, vol) == EVolResult::Ok;
      if (beyond()) return false;
      // A VOL that cannot be read leaves layerKnown_ false, so a later one gets its chance.
      if (read) {
        layer_ = vol;
        layerKnown_ = true;
        if (vol.fixedVopRate && vol.fixedVopTimeIncrement > 0) increment_ = vol.fixedVopTimeIncrement;
        // The headers up to the VOP describe the stream to a decoder.
        const int64_t length = frame.vopOffset >= 0 ? frame.vopOffset : frame.size;
        configBytes_.assign(static_cast<size_t>(std::max<int64_t>(length, 0)), 0);
        // begin is a position in the reader's current storage, 0 on the second pass. If the bytes
        // cannot be read, the format goes out without a sequence header.
        if (r.GetStorage()->ReadBytes(configBytes_.data(), begin, length) != 0) configBytes_.clear();
      }
    } else if (full == kGroupOfVopStart) {
      TGroupOfVop gov;
      const bool read = ReadGroupOfVop(r, gov);
      if (beyond()) return false;
      if (read) clock_.OnGroupOfVop(gov);
    } else if (full == kVopStart) {
      TVopHeader header;
      // The width of the VOP's time increment comes from the VOL, so without a usable VOL zero is
      // passed.
      const int bits = layerKnown_ && layer_.timeResolution > 0 ? layer_.timeIncrementBits : 0;
      const bool read = ReadVopHeader(r, bits, header);
      if (beyond()) return false;
      if (read) {
        frame.pictureType = static_cast<int32_t>(header.codingType) + 1;
        if (header.timeRead) {
          frame.timed = true;
          frame.vopTime = clock_.OnVop(header, layer_.timeResolution);
          NoteVopTime(frame.vopTime);
        }
      }
      break;
    }
  }
  return true;
}

// Both callers make sure that pending_ is not empty.
void CBitStreamMPEG4Video::ReleasePending() {
  std::unique_ptr<TVopRecord> frame = std::move(pending_.front());
  pending_.pop_front();
  const uint32_t resolution = layerKnown_ ? layer_.timeResolution : 0;
  if (resolution > 0 && increment_ > 0) {
    // An increment of 1001 at resolution 30000 gives 3003 ticks; the fallback of 25 frames per
    // second gives 3600.
    frameDuration_ = 90000.0 * static_cast<double>(increment_) / resolution;
  } else {
    frameDuration_ = 90000.0 / kFallbackFrameRate;
  }
  if (frame->hasPts) {
    // A stamped frame without a VOP time cannot serve as a base, so frames without a stamp stay
    // untimed until a stamped frame with a VOP time arrives.
    haveStamp_ = frame->timed;
    stampPts_ = frame->pts;
    stampVopTime_ = frame->vopTime;
  } else if (frame->timed && haveStamp_ && resolution > 0 &&
             std::llabs(frame->vopTime - stampVopTime_) <= kMaxInterpolationSeconds * int64_t{resolution}) {
    // Unstamped: the stamped VOP's time plus the difference of the two VOPs' own times.
    const int64_t ticks = (frame->vopTime - stampVopTime_) * 90000;
    // Rounds to the nearest tick, with halves going away from zero: 1001 units at resolution 24000
    // are 3753.75 ticks and give 3754, and -1001 gives -3754.
    const int64_t offset = (2 * ticks + (ticks < 0 ? -1 : 1) * int64_t{resolution}) / (2 * int64_t{resolution});
    // A time before zero is dropped and the frame stays unstamped. The computed time does not
    // replace stampPts_, so rounding errors do not add up from frame to frame.
    if (stampPts_ + offset >= 0) {
      frame->hasPts = 1;
      frame->pts = stampPts_ + offset;
    }
  }
  // By now the lookahead has run, so the frame rate can use the measured increment.
  if (!format_ && layerKnown_) BuildFormatFromLayer();
  // A frame that was never taken is given up here.
  Recycle(std::move(frame_));
  frame_ = std::move(frame);
}

// Each call yields at most one frame, so it is repeated until it returns 1 to drain pending_. An
// open frame is closed at the end of the data even without a VOP; it then keeps picture type 0.
int32_t CBitStreamMPEG4Video::FinishFrame() {
  endOfInput_ = true;
  if (framePending_ != kNothingBegun && current_) {
    CStreamStorage* storage = Storage();
    const int64_t end = storage ? storage->GetSize() : 0;
    if (end > current_->start) {
      current_->size = static_cast<int32_t>(std::min<int64_t>(end - current_->start, std::numeric_limits<int32_t>::max()));
      // CompleteFrame takes the reader's position as the place to resume, so it must be at the end
      // first.
      Reader()->SeekToEnd();
      CompleteFrame();
    } else {
      AbandonFrame();
    }
  }
  if (pending_.empty()) return 1;
  ReleasePending();
  return 0;
}

int32_t CBitStreamMPEG4Video::BuildFormat() {
  if (layerKnown_) BuildFormatFromLayer();
  return 0;
}

void CBitStreamMPEG4Video::BuildFormatFromLayer() {
  RefPtr<IVideoFormatInfo> info;
  // A failure leaves format_ as it was; while it is still empty, the next released frame tries
  // again.
  if (Failed(QelCreateInstance(CLSID_VideoFormatInfo, info.Out())) || !info) return;
  const TVideoObjectLayer& v = layer_;
  info->put_FourCC(kFourCC_MP4V);
  info->put_Version(kVersion);
  if (v.bitRate > 0) {
    info->put_ConstantRate(VARIANT_TRUE);
    info->put_BitRate(static_cast<int32_t>(std::min<int64_t>(v.bitRate, std::numeric_limits<int32_t>::max())));
  } else {
    info->put_ConstantRate(VARIANT_FALSE);
    info->put_BitRate(0);
  }
  double rate = kFallbackFrameRate;
  if (v.timeResolution > 0 && increment_ > 0) rate = static_cast<double>(v.timeResolution) / static_cast<double>(increment_);
  info->put_FrameRate(rate);
  info->put_Width(static_cast<int32_t>(v.width));
  info->put_Height(static_cast<int32_t>(v.height));
  info->put_Chroma(kChroma420);
  int64_t parW = 1, parH = 1;
  PixelAspect(v, parW, parH);
  // The products are formed in 64 bits before reduction. A 720x576 picture with 12:11 pixels gives
  // 8640 by 6336, which reduces by 576 to 15:11.
  int64_t x = int64_t{v.width} * parW, y = int64_t{v.height} * parH;
  if (x <= 0 || y <= 0) x = y = 1;
  const int64_t g = std::gcd(x, y);
  info->put_AspectX(static_cast<int32_t>(x / g));
  info->put_AspectY(static_cast<int32_t>(y / g));
  // The upper four bits are the profile and the lower four the level, so 0xF3 gives profile 15 and
  // level 3.
  info->put_Profile(profileAndLevel_ >> 4);
  info->put_Level(profileAndLevel_ & 0x0F);
  info->put_LowDelay(ToVariantBool(v.lowDelay));
  info->put_Interlaced(ToVariantBool(v.interlaced));
  info->put_DisplayWidth(static_cast<int32_t>(v.width));
  info->put_DisplayHeight(static_cast<int32_t>(v.height));
  info->put_VbvBufferSize(static_cast<int32_t>(v.vbvBufferSize));
  if (!configBytes_.empty()) PutFormatBytes(info.Get(), &IVideoFormatInfo::put_SequenceHeader, configBytes_.data(),
                                            static_cast<uint32_t>(configBytes_.size()));
  RefPtr<IMediaFormat> format = QueryAs<IMediaFormat>(info);
  if (format) format_ = format;
}

HRESULT CBitStreamMPEG4Video::TakeSample(IUnknown** out) {
  if (!frame_) return S_OK;
  std::unique_ptr<TFrameRecord> frame = std::move(frame_);
  // The cast holds because ReleasePending fills frame_ from pending_, which stores TVopRecord
  // objects.
  const TVopRecord& vop = static_cast<const TVopRecord&>(*frame);
  // The facts are copied out before the record is moved, since TakeVideoFrame resets it when
  // recycling.
  const int32_t type = vop.pictureType;
  const bool hasTime = vop.hasPts;
  const double timeMs = static_cast<double>(vop.pts) / 90.0;
  return TakeVideoFrame(std::move(frame), kFourCC_MP4V, type, hasTime, timeMs, frameDuration_ / 90.0, out);
}

}  // namespace qelps
