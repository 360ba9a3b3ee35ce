#include "esparse/CESVideoParser.h"

#include <algorithm>

#include "bitstream/CBitStream.h"
#include "storage/CStreamStorage.h"

namespace qelps {

CESVideoParser::CESVideoParser(IParserHost& owner) : CParser(owner, EDelayKind::Video) {}

CESVideoParser::~CESVideoParser() = default;

double CESVideoParser::PeriodOf(double rate) { return rate > 0 ? 90000.0 / rate : 0.0; }

void CESVideoParser::SetPictureFormat(int32_t newWidth, int32_t newHeight, int32_t sizeAlignMask,
                                      double newFrameRate) {
  constexpr int32_t kAspectCode = 2;
  constexpr double kFilmRate = 24000.0 / 1001.0;
  constexpr double kNtscRate = 30000.0 / 1001.0;
  width = newWidth & sizeAlignMask;
  height = newHeight & sizeAlignMask;
  aspectCode = kAspectCode;
  frameRate = newFrameRate;
  if (frameRate > 23.0 && frameRate < 24.0) frameRate = kFilmRate;
  if (frameRate > 29.0 && frameRate < 30.0) frameRate = kNtscRate;
  framePeriod = PeriodOf(frameRate);
}

bool CESVideoParser::RetainsTimestamps(int32_t mode, int32_t type) {
  if (type < kUnitTypeI || type > kUnitTypeNoPicture) return true;
  if (type == kUnitTypeI) return true;
  if (mode == kTimestampsAll) return true;
  if (mode == kTimestampsIOnly) return false;
  return type == kUnitTypeP;
}

void CESVideoParser::AddAlignmentShift(int64_t shift) {
  gopOffset += static_cast<double>(shift);
  if (lastReferencePts != -1) lastReferencePts += shift;
  timeShift += shift;
}

uint32_t CESVideoParser::ScanStartCode(uint32_t& code, int64_t minimum,
                                       std::span<const uint32_t> wanted) {
  int64_t left = ReaderRemaining();
  while (left >= minimum) {
    if ((code & 0xFF) <= 1) {
      uint8_t byte = 0;
      if (reader->ReadByte(byte) != 0) return 0;
      code = (code << 8) | byte;
      left -= 1;
    } else {
      uint32_t word = 0;
      if (reader->ReadUInt32(word) != 0) return 0;
      code = word;
      left -= 4;
    }
    for (uint32_t w : wanted) {
      if (code == w) return code;
    }
  }
  return 0;
}

bool CESVideoParser::AttachOldestSample() {
  TTimeStamp* oldest = stampQueue.Head();
  if (oldest == nullptr || !oldest->frame) return false;
  reader->Attach(oldest->frame->data.Get());
  return true;
}

void CESVideoParser::DropOldestSample() {
  runningTime += framePeriod;
  lastReferencePts = -1;  // the decoding order is broken here
  stampQueue.Pop();
}

namespace {
// A reference picture's dts is the previous reference picture's pts only while that one is
// this close before it; otherwise (a new time line, a damaged order) the decode clock counts.
constexpr double kMaxReferenceDistance = 16;  // frame periods
}  // namespace

double CESVideoParser::DisplayOffset(int32_t tr) const {
  const size_t n = std::min(recentCount, kRecentDurations);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += recentDurations[i];
  const double average = n > 0 ? sum / static_cast<double>(n) : 1.0;
  double frames = 0;
  for (int32_t t = 0; t < tr; ++t) {
    const double d = static_cast<size_t>(t) < groupDurations.size() ? groupDurations[static_cast<size_t>(t)] : 0.0;
    frames += d > 0 ? d : average;
  }
  return frames;
}

void CESVideoParser::NotePictureDuration(int32_t tr, double factor) {
  if (tr < 0) return;
  if (groupDurations.size() <= static_cast<size_t>(tr)) groupDurations.resize(static_cast<size_t>(tr) + 1, 0.0);
  groupDurations[static_cast<size_t>(tr)] = factor;
  recentDurations[recentCount % kRecentDurations] = factor;
  ++recentCount;
}

void CESVideoParser::ComputeUnitTimes(CFrame& unit) const {
  const double base = static_cast<double>(startDelay) + gopOffset;
  unit.pts = static_cast<int64_t>(base + DisplayOffset(unit.temporalReference) * framePeriod);
  unit.dts = static_cast<int64_t>(base + runningTime - framePeriod);
  if (unit.type == kUnitTypeB) {
    unit.dts = unit.pts;
  } else if (lastReferencePts != -1 && lastReferencePts <= unit.pts &&
             static_cast<double>(unit.pts - lastReferencePts) <= kMaxReferenceDistance * framePeriod) {
    unit.dts = lastReferencePts;
  }
}

void CESVideoParser::ApplyStamp(TTimeStamp& stamp, CFrame& unit) {
  if (stamp.pts == -1 || unit.pts == -1) return;
  if (!TimeBaseSet()) {
    // Only an I picture may fix the time base: its stamp is known to belong to a group start.
    if (unit.type != kUnitTypeI) return;
    // The unit keeps the time computed for it, which counts the groups that went by without
    // a stamp: anchoring on the group alone would put this group on top of the first one.
    SetTimeBaseIfUnset(stamp.pts - unit.pts);
  }
  if (!RebaseStamp(stamp)) return;
  if (stamp.pts != unit.pts) {
    const double before = gopOffset;
    gopOffset = static_cast<double>(stamp.pts) - DisplayOffset(unit.temporalReference) * framePeriod -
                static_cast<double>(startDelay);
    // The previous reference picture moves with the group's time line.
    if (lastReferencePts != -1) lastReferencePts += static_cast<int64_t>(gopOffset - before);
    ComputeUnitTimes(unit);
  }
}

std::unique_ptr<CFrame> CESVideoParser::NextFrame() {
  if (!formatKnown && !DetectFormat()) return nullptr;
  if (!synced) {
    if (FindSync() == 0) return nullptr;
    unitStart = ReaderPosition();
  }
  TTimeStamp* stamp = stampQueue.Head();
  if (stamp == nullptr || !stamp->frame) return nullptr;
  CFrame& unit = *stamp->frame;
  unit.remaining = unit.size;
  unit.position = 0;
  // Analyse before taking the record off the queue: nothing after this point can fail.
  const bool picture = AnalyseUnit(unit) != 0;
  std::unique_ptr<TTimeStamp> record = stampQueue.Pop();
  std::unique_ptr<CFrame> out = std::move(record->frame);
  bytesDelivered += out->size;
  if (picture) {
    out->type = pictureType;
    out->temporalReference = temporalReference;
    out->durationFactor = durationFactor;
    out->randomAccess = gopSeen;
    if (ContinuesPreviousFrame()) {
      // Second field of a frame whose first field was the previous unit: same frame, so no
      // times of its own, no duration and no clock step.
      out->durationFactor = 0.0;
      out->randomAccess = false;
      out->pts = -1;
      out->dts = -1;
      out->decodeTime = lastDecodeTime;
      return out;
    }
    if (out->randomAccess) {
      gopOffset += runningTime;
      runningTime = 0;
      groupDurations.clear();
    }
    NotePictureDuration(out->temporalReference, out->durationFactor);
    ComputeUnitTimes(*out);
    ApplyStamp(*record, *out);
    if (out->type != kUnitTypeB) lastReferencePts = out->pts;
  } else {
    out->type = kUnitTypeNoPicture;
    out->pts = -1;
    out->dts = -1;
    lastReferencePts = -1;
  }
  out->decodeTime = out->dts;
  if (picture) lastDecodeTime = out->decodeTime;
  // The group clock runs by what each picture displays.
  runningTime += picture ? framePeriod * out->durationFactor : framePeriod;
  if (negativeStamp || !RetainsTimestamps(timestampsMode, out->type)) {
    out->pts = -1;
    out->dts = -1;
  }
  return out;
}

}  // namespace qelps
