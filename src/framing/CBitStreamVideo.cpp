#include "framing/CBitStreamVideo.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "bitstream/CBitStreamFind.h"
#include "framing/CPESPacket.h"
#include "framing/VideoFormatBytes.h"
#include "syntax/MPEG12VideoSyntax.h"
#include "syntax/StreamIds.h"
#include "syntax/TVideoSequenceHeader.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {

// Start code identifiers (ISO/IEC 13818-2 table 6-1).
constexpr uint8_t kPictureStartCode = StartCodeValue(mpeg12::kPictureStartCode);
constexpr uint8_t kSequenceHeaderCode = StartCodeValue(mpeg12::kSequenceHeaderCode);
constexpr uint8_t kExtensionStartCode = StartCodeValue(mpeg12::kExtensionStartCode);
constexpr uint8_t kGroupStartCode = StartCodeValue(mpeg12::kGroupStartCode);
constexpr int64_t kStartCodeBytes = 4;
// The start codes the frame search acts on; slices, user data and the rest lie inside frames.
constexpr TStartCodeSet kFrameCodes = {kPictureStartCode, kSequenceHeaderCode, kExtensionStartCode, kGroupStartCode};
// A start code cut by the end of the data begins at most this many bytes before the end.
constexpr int64_t kCutStartCodeBytes = 3;

constexpr uint32_t kPictureCodingExtensionId = mpeg12::kPictureCodingExtensionId;
constexpr int32_t kIPicture = mpeg12::kCodingTypeI;
constexpr int32_t kPPicture = mpeg12::kCodingTypeP;
// Bytes of the picture header after its start code that hold temporal_reference and
// picture_coding_type (ISO/IEC 13818-2 6.2.3).
constexpr int64_t kPictureHeaderBytes = 2;
// Bits of the GOP header after its start code that hold the time code (ISO/IEC 13818-2 6.2.2.6).
constexpr int64_t kGopTimeCodeBytes = 4;

// Fields a frame picture is shown for, without and with repeat_first_field.
constexpr int32_t kFrameFields = 2;
constexpr int32_t kRepeatedFields = 3;
constexpr double kClockPerMs = TFrameRate::kClockHz / 1000.0;

constexpr int32_t kStructureTopField = mpeg12::kTopField;
constexpr int32_t kStructureBottomField = mpeg12::kBottomField;

// Frame-level search states.
constexpr int32_t kNothingBegun = 0;
constexpr int32_t kAfterSequence = 1;
constexpr int32_t kAfterGop = 2;
constexpr int32_t kInPicture = 3;

// Start-up search states.
constexpr int32_t kWaitSequence = 1;
constexpr int32_t kWaitSequenceOrGop = 2;

int64_t Position(CBitStreamFind& r) { return r.GetBytePosition(); }

}  // namespace

CBitStreamVideo::CBitStreamVideo() : CBitStreamFrameParser(true) {}

CBitStreamVideo::~CBitStreamVideo() = default;

void CBitStreamVideo::ClearData() {
  timeValid_ = false;
  picture_.reset();
  CBitStreamFrameParser::ClearData();
}

void CBitStreamVideo::AbandonPicture() noexcept {
  framePending_ = kNothingBegun;
  picture_.reset();
}

bool CBitStreamVideo::PacketTimeAt(int64_t q, bool consume, int32_t& hasPts, int64_t& pts) {
  CPESPacket* packet = FindPacketAt(q);
  if (!packet) return false;
  if (packet->headerInfo) {
    hasPts = packet->headerInfo->hasPts;
    pts = packet->headerInfo->pts;
    if (consume) {
      packet->headerInfo->hasPts = 0;
      packet->headerInfo->pts = 0;
      packet->headerInfo->hasDts = 0;
      packet->headerInfo->dts = 0;
    }
  } else {
    hasPts = 0;
    pts = 0;
  }
  return true;
}

int32_t CBitStreamVideo::FindFrame() { return SearchPicture(); }

int32_t CBitStreamVideo::SearchPicture() {
  CBitStreamFind* reader = Reader();
  if (!reader) return 1;
  for (;;) {
    if (framePending_ != kNothingBegun && !picture_) framePending_ = kNothingBegun;
    // Where this search begins: a failed search never moves the reader back before it, so
    // asking again without new data cannot find a start code a second time.
    int64_t searchFrom = Position(*reader);
    if (reader->GetBitOffset() != 0) ++searchFrom;
    uint32_t code = 0;
    // Inside a picture any start code past the size bound is seen, so that the bound below
    // holds at the first one.
    const int64_t seeAllFrom = framePending_ == kInPicture && picture_ ? picture_->start + kMaxFrameBytes + 1
                                                                       : std::numeric_limits<int64_t>::max();
    const int32_t found = reader->FindStartCodeIn(kFrameCodes, &code, seeAllFrom);
    if (found != 0) {
      CStreamStorage* storage = Storage();
      const int64_t end = storage ? storage->GetSize() : 0;
      // A start code cut by the end of the data is found again once more data has arrived;
      // one passed over is not found again.
      reader->SetPosition(0, std::max({searchFrom, end - kCutStartCodeBytes, Position(*reader)}));
      const int64_t at = Position(*reader);
      if (framePending_ == kNothingBegun) {
        // Nothing before the reader belongs to a frame: let the storage drop it.
        SkipTo(at);
      } else if (picture_ && at - picture_->start > kMaxFrameBytes) {
        AbandonPicture();
        SkipTo(at);
      }
      return found;
    }
    const int64_t q = Position(*reader) - kStartCodeBytes;
    if (framePending_ != kInPicture) {
      if (code != kPictureStartCode && code != kSequenceHeaderCode && code != kExtensionStartCode &&
          code != kGroupStartCode)
        continue;
      if (OnHeaderCode(static_cast<uint8_t>(code), q) != 0) return 1;
      continue;
    }
    const int32_t step = OnPictureCode(static_cast<uint8_t>(code), q);
    if (step == 1) return 1;
    if (step == 2) {
      if (CompletePicture() == 0) return 0;
      continue;  // dropped by the start-up search: go on with the next picture
    }
    if (picture_ && q - picture_->start > kMaxFrameBytes) {
      // Damaged data that never closes the picture: give it up rather than grow without bound.
      AbandonPicture();
      SkipTo(q);
    }
  }
}

int32_t CBitStreamVideo::OnHeaderCode(uint8_t code, int64_t q) {
  CBitStreamFind& reader = *Reader();
  if (code == kGroupStartCode) {
    int64_t remaining = 0;
    CStreamStorage* storage = Storage();
    remaining = (storage ? storage->GetSize() : 0) - Position(reader);
    if (remaining < kGopTimeCodeBytes) {
      // The time code is cut by the end of the data: handle the header once it is whole.
      reader.SetPosition(0, q);
      return 1;
    }
  }
  if (framePending_ == kNothingBegun) {
    Recycle(std::move(frame_));
    Recycle(std::move(picture_));
    picture_ = NewRecord<TPictureRecord>();
    picture_->start = q;
  }
  TPictureRecord& picture = *picture_;
  switch (code) {
    case kSequenceHeaderCode:
      framePending_ = kAfterSequence;
      picture.hasSequence = true;
      if (!PacketTimeAt(q, false, seqHasPts_, seqPts_)) {
        seqHasPts_ = 0;
        seqPts_ = 0;
      }
      break;
    case kGroupStartCode: {
      framePending_ = kAfterGop;
      picture.hasGop = true;
      picture.seqLength = q - picture.start;
      gopFromTimeCode_ = false;
      // The sequence header first: it sets the frame rate the time code's pictures count in.
      if (picture.hasSequence && !format_) ParseSequenceHeader(picture.start, picture.seqLength);
      if (!PacketTimeAt(q, false, gopHasPts_, gopPts_)) {
        // No packet: the time comes from the GOP header's time code, kept as whole seconds
        // and pictures and turned into a time when the picture is complete.
        const int64_t noted = Position(reader);
        const int32_t notedBit = reader.GetBitOffset();
        mpeg12::TGroupOfPicturesHeader gop;
        const bool read = mpeg12::ReadGroupOfPicturesHeader(reader, gop);
        reader.SetPosition(notedBit, noted);
        if (read && gop.marker) {
          gopTimeCodeSeconds_ = int64_t{gop.hours} * 3600 + int64_t{gop.minutes} * 60 + int64_t{gop.seconds};
          gopTimeCodePictures_ = static_cast<int32_t>(gop.pictures);
          gopPts_ = gopTimeCodeSeconds_ * 90000;
          gopHasPts_ = 1;
          gopFromTimeCode_ = true;
        } else {
          gopHasPts_ = 0;
          gopPts_ = 0;
        }
      }
      break;
    }
    case kExtensionStartCode:
      break;
    case kPictureStartCode:
      framePending_ = kInPicture;
      picture.hasPicture = true;
      if (!PacketTimeAt(q, true, picture.hasPts, picture.pts)) {
        picture.hasPts = 0;
        picture.pts = 0;
      }
      if (!picture.hasPts && picture.hasSequence) {
        picture.hasPts = seqHasPts_;
        picture.pts = seqPts_;
      }
      if (!picture.hasPts && picture.hasGop) {
        picture.hasPts = gopHasPts_;
        picture.pts = gopPts_;
        picture.timeFromTimeCode = gopFromTimeCode_ && gopHasPts_;
        picture.timeCodeSeconds = gopTimeCodeSeconds_;
        picture.timeCodePictures = gopTimeCodePictures_;
      }
      picture.headerLength = q - picture.start;
      // A sequence header directly followed by a picture (no GOP header) describes the
      // stream as well.
      if (picture.hasSequence && !picture.hasGop && !format_) ParseSequenceHeader(picture.start, picture.headerLength);
      break;
    default:
      break;
  }
  return 0;
}

int32_t CBitStreamVideo::OnPictureCode(uint8_t code, int64_t q) {
  CBitStreamFind& reader = *Reader();
  TPictureRecord& picture = *picture_;
  switch (code) {
    case kExtensionStartCode: {
      uint32_t id = 0;
      if (reader.PeekBits(mpeg12::kExtensionIdBits, id) != 0) {
        reader.SetPosition(0, q);
        return 1;
      }
      if (id != kPictureCodingExtensionId) return 0;
      mpeg12::TPictureCodingExtension extension;
      if (!mpeg12::ReadPictureCodingExtension(reader, extension)) {
        reader.SetPosition(0, q);
        return 1;
      }
      const int32_t s = static_cast<int32_t>(extension.pictureStructure);
      if (s == kStructureTopField || s == TPictureRecord::kFramePicture) picture.topField = 1;
      if (s == kStructureBottomField || s == TPictureRecord::kFramePicture) picture.bottomField = 1;
      picture.pictureStructure = s;
      picture.repeatFirstField = extension.repeatFirstField;
      picture.progressive = extension.chroma420Type;
      return 0;
    }
    case kPictureStartCode:
      // The second field of a field pair belongs to the same frame. A stamp on the packet
      // that holds it is that field's own: used up here, so that a frame beginning later in
      // the same packet does not take it.
      if (picture.pictureStructure != TPictureRecord::kFramePicture && !(picture.topField && picture.bottomField)) {
        int32_t fieldHasPts = 0;
        int64_t fieldPts = 0;
        PacketTimeAt(q, true, fieldHasPts, fieldPts);
        return 0;
      }
      break;
    case kSequenceHeaderCode:
    case kGroupStartCode:
      break;
    default:
      return 0;
  }
  // The frame ends before this start code, which begins the next one.
  reader.SetPosition(0, q);
  if (q > picture.start) CaptureFrameSpans(picture, picture.start, q - picture.start);
  return 2;
}

int32_t CBitStreamVideo::CompletePicture() {
  TPictureRecord& picture = *picture_;
  // The picture header is read (and its temporal reference rewritten) where the frame's bytes
  // still lie, in the framer's storage, and only when the frame holds it whole.
  CBitStreamFind& reader = *Reader();
  const int64_t resume = Position(reader);
  const int64_t trPosition = picture.headerLength + kStartCodeBytes;
  const bool headerHeld = picture.hasPicture && trPosition + kPictureHeaderBytes <= picture.spanBytes;
  uint32_t tr = 0, type = 0;
  if (headerHeld && reader.SetPosition(0, picture.start + trPosition) == 0) {
    mpeg12::TPictureHeader header;
    if (mpeg12::ReadPictureHeader(reader, header)) {
      tr = header.temporalReference;
      type = header.pictureCodingType;
    }
  }
  reader.SetPosition(0, resume);
  framePending_ = kNothingBegun;
  int32_t temporalReference = static_cast<int32_t>(tr);
  const int32_t pictureType = static_cast<int32_t>(type);

  bool drop = false;
  if (searchState_ == kWaitSequence) {
    if (!picture.hasSequence)
      drop = true;
    else
      searchState_ = kWaitSequenceOrGop;
  }
  if (!drop && searchState_ == kWaitSequenceOrGop) {
    if (!picture.hasSequence && !picture.hasGop) {
      drop = true;
    } else {
      if (autoCorrect_) {
        if (picture.hasGop) {
          trOffset_ = temporalReference;
          skipCount_ = temporalReference;
        } else {
          trOffset_ = 0;
          skipCount_ = 2;
        }
      }
      searchState_ = 0;
    }
  } else if (!drop && searchState_ == 0) {
    if (pictureType == kPPicture && skipCount_ > 0) skipCount_ = 0;
    if (pictureType == kIPicture) {
      trOffset_ = 0;
      skipCount_ = 0;
    }
    if (skipCount_ > 0) {
      --skipCount_;
      drop = true;
    }
  }
  if (drop) {
    // Not handed out; nothing before the reader is needed any more.
    Recycle(std::move(picture_));
    SkipTo(Position(reader));
    return kPictureDropped;
  }

  // Durations and times count whole fields on the exact frame rate.
  picture.fields = picture.repeatFirstField ? kRepeatedFields : kFrameFields;
  picture.clockDuration = rate_.FieldsToClock(picture.fields);
  if (picture.timeFromTimeCode) {
    // The time code is that of temporal reference 0: a picture further on in display order
    // (the I picture of an open GOP) is shown that many frame periods later.
    const int64_t frames = int64_t{picture.timeCodePictures} + int64_t{tr};
    picture.clockTime = picture.timeCodeSeconds * TFrameRate::kClockHz + rate_.FieldsToClock(kFrameFields * frames);
    picture.pts = picture.clockTime / TFrameRate::kClockPerTick;
  } else if (picture.hasPts) {
    picture.clockTime = picture.pts * TFrameRate::kClockPerTick;
  }

  if (trOffset_ > 0) {
    temporalReference -= trOffset_;
    if (headerHeld && reader.SetPosition(0, picture.start + trPosition) == 0)
      reader.WriteBits(mpeg12::kTemporalReferenceBits, static_cast<uint64_t>(std::max(temporalReference, 0)));
    reader.SetPosition(0, resume);
  }
  picture.temporalReference = temporalReference;
  picture.pictureType = pictureType;

  const int64_t size = Position(reader) - picture.start;
  picture.size = size > 0 ? static_cast<int32_t>(std::min<int64_t>(size, std::numeric_limits<int32_t>::max())) : 0;

  const int64_t start = picture.start;
  frame_ = std::move(picture_);
  SkipTo(start);
  return 0;
}

int32_t CBitStreamVideo::FinishFrame() {
  if (framePending_ == kNothingBegun || !picture_) return 1;
  CStreamStorage* storage = Storage();
  const int64_t end = storage ? storage->GetSize() : 0;
  TPictureRecord& picture = *picture_;
  if (end > picture.start) CaptureFrameSpans(picture, picture.start, end - picture.start);
  Reader()->SeekToEnd();
  // A picture dropped by the start-up search leaves nothing to hand out.
  return CompletePicture() == 0 ? 0 : 1;
}

int32_t CBitStreamVideo::BuildFormat() {
  CBitStreamFind* reader = Reader();
  if (!reader) return 0;
  const int64_t noted = Position(*reader);
  const int32_t notedBit = reader->GetBitOffset();
  uint32_t code = 0;
  int32_t r = 0;
  while ((r = reader->FindStartCode(&code, true)) == 0 && code != kSequenceHeaderCode) {
  }
  if (r == 0) {
    const int64_t sequence = Position(*reader) - kStartCodeBytes;
    while ((r = reader->FindStartCode(&code, true)) == 0 && code != kGroupStartCode && code != kPictureStartCode) {
    }
    if (r == 0) ParseSequenceHeader(sequence, Position(*reader) - kStartCodeBytes - sequence);
  }
  reader->SetPosition(notedBit, noted);
  return 0;
}

int32_t CBitStreamVideo::ParseSequenceHeader(int64_t start, int64_t length) {
  CStreamStorage* storage = Storage();
  if (!storage || length <= 0 || length > std::numeric_limits<int32_t>::max()) return 1;
  TFrameRecord bytes;  // a reader over a storage of its own holding the range
  if (bytes.Storage()->AppendRange(storage, start, length) != 0) return 1;
  TVideoSequenceHeader header;
  if (header.Read(*bytes.reader) != 0) return 1;
  frameDuration_ = header.frameDuration;
  rate_ = header.rate;

  RefPtr<IVideoFormatInfo> info;
  if (Failed(QelCreateInstance(CLSID_VideoFormatInfo, info.Out())) || !info) return 0;
  const int32_t version = header.version;
  info->put_FourCC(version == 1 ? kFourCC_MPG1 : kFourCC_MPG2);
  info->put_Version(version);
  const int64_t byteRate = header.ByteRate();
  if (byteRate == int64_t{TVideoSequenceHeader::kAllOnesBitRate} * 50) {
    info->put_ConstantRate(VARIANT_FALSE);
    info->put_BitRate(0);
  } else {
    info->put_ConstantRate(VARIANT_TRUE);
    info->put_BitRate(static_cast<int32_t>(std::min<int64_t>(byteRate * 8, std::numeric_limits<int32_t>::max())));
  }
  info->put_FrameRate(header.frameRate);
  info->put_Width(header.horizontalSize);
  info->put_Height(header.verticalSize);
  info->put_Chroma(header.chromaFormat == 2 ? 0x10000 : header.chromaFormat == 3 ? 0x20000 : 2);
  int32_t aspectX = 1, aspectY = 1;
  header.DisplayAspect(aspectX, aspectY);
  info->put_AspectX(aspectX);
  info->put_AspectY(aspectY);
  info->put_SubType(21);
  info->put_Version(version);
  info->put_Profile(header.profile);
  info->put_Level(header.level);
  info->put_LowDelay(ToVariantBool(header.lowDelay != 0));
  info->put_Interlaced(ToVariantBool(header.progressiveSequence == 0));
  info->put_DisplayWidth(header.displayWidth);
  info->put_DisplayHeight(header.displayHeight);
  info->put_VbvBufferSize(header.vbvBufferSize);
  info->put_ColourDescription(header.colourDescription);
  info->put_ColourPrimaries(header.colourPrimaries);
  info->put_TransferCharacteristics(header.transferCharacteristics);
  info->put_MatrixCoefficients(header.matrixCoefficients);
  PutFormatBytes(info.Get(), &IVideoFormatInfo::put_IntraMatrix, header.intraMatrix, 64);
  PutFormatBytes(info.Get(), &IVideoFormatInfo::put_NonIntraMatrix, header.nonIntraMatrix, 64);
  std::vector<uint8_t> sequence(static_cast<size_t>(length));
  if (storage->ReadBytes(sequence.data(), start, length) == 0)
    PutFormatBytes(info.Get(), &IVideoFormatInfo::put_SequenceHeader, sequence.data(), static_cast<uint32_t>(length));

  RefPtr<IMediaFormat> format = QueryAs<IMediaFormat>(info);
  if (format) format_ = format;
  return 0;
}

HRESULT CBitStreamVideo::TakeSample(IUnknown** out) {
  if (!frame_) return S_OK;
  std::unique_ptr<TFrameRecord> frame = std::move(frame_);
  const TPictureRecord& picture = static_cast<const TPictureRecord&>(*frame);
  const int32_t type = picture.pictureType;
  const bool hasTime = picture.hasPts;
  const double timeMs = static_cast<double>(picture.clockTime) / kClockPerMs;
  const double durationMs = static_cast<double>(picture.clockDuration) / kClockPerMs;
  return TakeVideoFrame(std::move(frame), kFourCC_MPG2, type, hasTime, timeMs, durationMs, out);
}

}  // namespace qelps
