#include "dvd/CNavPackBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dvd/DvdStreamSlots.h"
#include "dvd/SequenceEndScan.h"
#include "esparse/CParser.h"
#include "esparse/ParserFactory.h"
#include "mux/CESStream.h"
#include "mux/CMuxer.h"
#include "mux/CPSSpecific.h"

namespace qelps {

namespace {

constexpr int64_t kTicksPerSecond = 90000;
// VOBUs of at least 0.4 s (a DVD's shortest groups) reach 120 s with 300; this is the bound
// whatever the times say.
constexpr size_t kMaxPendingVobus = 600;
// 120 s at the highest DVD rate is about 150 MB; far faster streams stop waiting here.
constexpr int64_t kMaxHeldBytes = int64_t{256} << 20;
// Start times derived from time stamps may differ from the previous VOBU's computed end by the
// rounding of the stamps; within this they continue it exactly.
constexpr int64_t kContinuityTolerance = 2;
// A default frame period where no video stream tells one (25 frames per second).
constexpr double kDefaultFramePeriod = 3600.0;

int64_t SearchStep(int k) { return nav::SearchStepTicks(k); }

uint32_t Low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); }

bool HasVideoStreamId(const CESStream& s) { return kVideoStreamIds.Contains(StreamIdByte(s.streamId)); }
bool HasAudioStreamId(const CESStream& s) { return kMpegAudioStreamIds.Contains(StreamIdByte(s.streamId)); }

int AudioSlot(const CESStream& s) { return AudioSyncSlot(s.streamId); }
int SubpictureSlot(const CESStream& s) { return SubpictureSyncSlot(s.streamId); }

}  // namespace

int AudioSyncSlot(uint16_t streamId) {
  const uint8_t id = StreamIdByte(streamId);
  const uint8_t sub = SubStreamIdByte(streamId);
  int n = -1;
  if (id == kPrivateStream1) {
    if (kAc3SubIds.Contains(sub) || kDtsSubIds.Contains(sub) || kLpcmSubIds.Contains(sub)) {
      n = kAc3SubIds.Number(sub);
    }
  } else if (kMpegAudioStreamIds.Contains(id)) {
    n = kMpegAudioStreamIds.Number(id);  // only 0xC0-0xC7 have an entry
  }
  return n >= 0 && n < kDsiAudioStreams ? n : -1;
}

int SubpictureSyncSlot(uint16_t streamId) {
  if ((streamId >> 8) != kPrivateStream1) return -1;
  const uint8_t sub = SubStreamIdByte(streamId);
  return kSubpictureSubIds.Contains(sub) ? kSubpictureSubIds.Number(sub) : -1;
}

CNavPackBuilder::CNavPackBuilder(CMuxer& engine) : mux(engine) {}

void CNavPackBuilder::Reset() {
  navPack = nullptr;
  navPacks.clear();
  analogProtection = 0;
  userOperationMask = 0;
  vobId = 1;
  cellId = 1;
  vobStartPtm = -1;
  vobEndPtm = -1;
  frameCount = 0;
  cellStartFrames = 0;
  newHighlight = true;
  haveSavedHighlight = false;
  previousEnd = -1;
  lastVideoVobu = -1;
  syncLists.clear();
  std::memset(videoTail, 0xFF, sizeof videoTail);
  held.Clear();
}

uint32_t CNavPackBuilder::CellTime(double frames, double framePeriod) {
  if (!(framePeriod > 0)) framePeriod = kDefaultFramePeriod;
  const double rate = kTicksPerSecond / framePeriod;
  // Time codes count at 25 or at 30 frames per second; rates of the 1000/1001 family count
  // their seconds 1.001 s long, as non-drop time code does.
  const bool thirty = rate >= 23 && !(rate >= 25 && rate < 26) && !(rate >= 50 && rate < 51);
  const int64_t r = thirty ? 30 : 25;
  const double scaled = rate * 1.001;
  const bool ntsc = std::fabs(scaled - std::round(scaled)) < 1e-6 && std::fabs(rate - std::round(rate)) > 1e-6;
  const int64_t tickPerCode = thirty ? (ntsc ? 3003 : 3000) : 3600;
  const int64_t ticks = std::max<int64_t>(0, std::llround(std::max(0.0, frames) * framePeriod));
  const int64_t codes = ticks / tickPerCode;
  const int64_t t = codes / r;
  nav::TCellTime time;
  time.hours = static_cast<uint8_t>(t / 3600 % 100);
  time.minutes = static_cast<uint8_t>(t / 60 % 60);
  time.seconds = static_cast<uint8_t>(t % 60);
  time.frames = static_cast<uint8_t>(codes % r);
  time.rate = static_cast<uint8_t>(r);
  return nav::EncodeCellTime(time);
}

double CNavPackBuilder::VideoFramePeriod(const CESStream* s) const {
  if (s && s->IsVideo() && s->parser && s->parser->FramePeriod() > 0) return s->parser->FramePeriod();
  for (const auto& v : mux.streams) {
    if (v->IsVideo() && v->parser && v->parser->FramePeriod() > 0) return v->parser->FramePeriod();
  }
  return kDefaultFramePeriod;
}

CNavPackBuilder::TSyncList& CNavPackBuilder::SyncListOf(uint16_t streamId) {
  for (TSyncList& l : syncLists) {
    if (l.streamId == streamId) return l;
  }
  syncLists.push_back({streamId, {}, 0});
  return syncLists.back();
}

bool CNavPackBuilder::Admits(const CESStream& s, bool endOfInput) const {
  if (navPack || s.IsVideo()) return true;
  // Outside a VOBU only video may open the next one. Other data goes ahead on its own (in a
  // VOBU without video) only when no video is waiting and none may come soon: at the end of
  // the input, or while the other streams run far ahead.
  if (!endOfInput && !mux.packWriter->overload) return false;
  for (const auto& v : mux.streams) {
    if (v->enabled && v->IsVideo() && !v->buffer->queued.empty()) return false;
  }
  return true;
}

bool CNavPackBuilder::OnEmit(const CESStream& s, CPacket& head) {
  bool opened = false;
  if (!navPack || (s.IsVideo() && head.randomAccess)) {
    OpenVobu(s, head);
    opened = true;
  }
  MarkLastPack();
  if (s.IsVideo()) {
    CountVideo(head);
  } else if (s.IsAudio() ? AudioSlot(s) >= 0 : SubpictureSlot(s) >= 0) {
    SyncListOf(s.streamId).entries.push_back({mux.packCounter, head.decodeTime});
  }
  return opened;
}

void CNavPackBuilder::OpenVobu(const CESStream& s, const CPacket& head) {
  CPSSpecific& w = *mux.packWriter;
  RefPtr<CPacketNavi> n = MakeRef<CPacketNavi>();
  n->streamId = kNavPackStreamId;
  n->framePeriod = VideoFramePeriod(&s);
  if (s.IsVideo() && head.randomAccess) n->anchorPts = head.pts;
  n->packNumber = mux.packCounter++;

  TDsiValues& dsi = n->dsi;
  if (navPack) {
    Complete(*navPack);
    const uint32_t d = Low32(n->packNumber - navPack->packNumber) | kVobuExists;
    navPack->dsi.next = d;
    if (s.IsVideo()) navPack->dsi.nextVideo = d;
    dsi.previous = d;
  }
  if (lastVideoVobu >= 0) dsi.previousVideo = Low32(n->packNumber - lastVideoVobu) | kVobuExists;
  if (s.IsVideo()) lastVideoVobu = n->packNumber;

  n->scr = w.scr;
  n->packHeader.length = w.PackHeader(n->packHeader.bytes, w.scr);
  int videoBound = 1;
  int audioBound = 1;
  for (const auto& st : mux.streams) {
    if (HasVideoStreamId(*st)) ++videoBound;
    if (HasAudioStreamId(*st)) ++audioBound;
  }
  n->systemHeader.length = w.SystemHeader(n->systemHeader.bytes, videoBound, audioBound, true);

  TPciValues& pci = n->pci;
  pci.lba = dsi.lba = Low32(n->packNumber);
  pci.vobuCategory = analogProtection;
  pci.userOperations = userOperationMask;
  dsi.scr = Low32(w.scr / 300);
  dsi.vobNumber = vobId;
  dsi.cellNumber = cellId;
  pci.cellTime = dsi.cellTime = CellTime(std::trunc(frameCount) - static_cast<double>(cellStartFrames), n->framePeriod);

  // The rest of a sector larger than the navigation pack.
  const int64_t free = int64_t{w.SectorSize} - std::max(0, w.PaddingSize) - n->packHeader.length -
                       n->systemHeader.length - kPciPacketSize - kDsiPacketSize;
  if (free > 0) {
    const size_t at = n->payload.size();
    n->payload.resize(at + static_cast<size_t>(free));
    w.Padding(n->payload.data() + at, static_cast<int>(free));
  }
  if (w.PaddingSize > 0) n->payload.resize(n->payload.size() + static_cast<size_t>(w.PaddingSize), 0);

  mux.outputQueue.push_back(n);
  navPacks.push_back(n);
  navPack = std::move(n);
}

void CNavPackBuilder::MarkLastPack() {
  navPack->lastOffset = static_cast<int32_t>(mux.packCounter - navPack->packNumber);
  navPack->dsi.vobuEnd = static_cast<uint32_t>(navPack->lastOffset);
}

void CNavPackBuilder::CountVideo(const CPacket& head) {
  CPacketNavi& n = *navPack;
  double s = 0;
  for (double d : head.unitDurations) s += d;
  frameCount += s;
  n.vobuFrames += s;
  n.hasVideo = true;
  for (int32_t type : head.unitTypes) {
    if (!n.anchorSeen) {
      n.anchorSeen = true;
    } else if (!n.leadingDone) {
      if (type == kUnitTypeB) {
        ++n.leadingB;
      } else {
        n.leadingDone = true;
      }
    }
    if ((type == kUnitTypeI || type == kUnitTypeP) && n.referencesFilled < 3) {
      n.dsi.referenceEnd[static_cast<size_t>(n.referencesFilled++)] =
          static_cast<uint32_t>(mux.packCounter - n.packNumber);
    }
  }
  if (!n.sequenceEnd && ContainsSequenceEnd(videoTail, head.payload.data(), head.payload.size())) n.sequenceEnd = true;
  const size_t size = head.payload.size();
  constexpr size_t k = kSequenceEndTail;
  for (size_t i = 0; i < k; ++i) videoTail[i] = size >= k - i ? head.payload[size - k + i] : 0xFF;
}

int64_t CNavPackBuilder::ProvisionalStart(const CPacketNavi& nav) const {
  if (nav.complete) return nav.vobuStartPtm;
  if (nav.anchorPts >= 0) return nav.anchorPts - std::llround(nav.leadingB * nav.framePeriod);
  return std::max<int64_t>(previousEnd, 0);
}

void CNavPackBuilder::Complete(CPacketNavi& nav) {
  if (nav.complete) return;
  const int64_t raw = ProvisionalStart(nav);
  const bool continues = previousEnd >= 0 && std::llabs(raw - previousEnd) <= kContinuityTolerance;
  nav.vobuStartPtm = continues ? previousEnd : raw;
  nav.vobuEndPtm = nav.vobuStartPtm + std::llround(nav.vobuFrames * nav.framePeriod);
  nav.complete = true;
  previousEnd = nav.vobuEndPtm;
  if (vobStartPtm < 0 && nav.hasVideo) vobStartPtm = nav.vobuStartPtm;
  nav.pci.vobuStartPtm = Low32(nav.vobuStartPtm);
  nav.pci.vobuEndPtm = Low32(nav.vobuEndPtm);
  if (nav.sequenceEnd) nav.pci.vobuSequenceEndPtm = nav.pci.vobuEndPtm;
}

void CNavPackBuilder::ReleaseNavPack() {
  if (navPack) Complete(*navPack);
  navPack = nullptr;
  previousEnd = -1;
  lastVideoVobu = -1;
}

void CNavPackBuilder::ForwardSearch(CPacketNavi& f, bool cellComplete) {
  std::array<uint32_t, kSearchSteps>& fwd = f.dsi.forward;
  int k = 0;
  size_t u = 0;
  auto set = [&](size_t j) {
    const uint32_t flags = u + 1 == j ? kVobuExists : kVobuExists | kVobuSkips;
    fwd[static_cast<size_t>(k)] = Low32(navPacks[j]->packNumber - f.packNumber) | flags;
    u = j;
  };
  for (size_t j = 1; j < navPacks.size() && k < kSearchSteps; ++j) {
    const int64_t d = ProvisionalStart(*navPacks[j]) - f.vobuStartPtm;
    while (k < kSearchSteps && d > SearchStep(k)) {
      set(j);
      ++k;
    }
  }
  // Times inside the cell's last VOBU have no later VOBU; that VOBU holds them.
  if (!cellComplete || navPacks.size() < 2) return;
  const CPacketNavi& last = *navPacks.back();
  for (; k < kSearchSteps; ++k) {
    if (f.vobuStartPtm + SearchStep(k) >= last.vobuEndPtm) break;
    set(navPacks.size() - 1);
  }
}

void CNavPackBuilder::BackwardSearch(CPacketNavi& f) {
  if (!cellVobus) return;
  std::array<uint32_t, kSearchSteps>& bwd = f.dsi.backward;
  int k = 0;
  int64_t u = -1;
  const int64_t count = static_cast<int64_t>(cellVobus->size());
  auto set = [&](int64_t i, const TVobuRecord& r) {
    const uint32_t flags = u + 1 == i ? kVobuExists : kVobuExists | kVobuSkips;
    bwd[static_cast<size_t>(k)] = Low32(f.packNumber - r.startSector) | flags;
    u = i;
  };
  // The VOBU that holds the target time: one that starts exactly there holds it too.
  for (int64_t i = 0; i < count && k < kSearchSteps; ++i) {
    const TVobuRecord& r = (*cellVobus)[static_cast<size_t>(count - 1 - i)];
    const int64_t d = f.vobuStartPtm - r.startPtm;
    while (k < kSearchSteps && d >= SearchStep(k)) {
      set(i, r);
      ++k;
    }
  }
}

void CNavPackBuilder::Synchronisation(CPacketNavi& f) {
  for (const auto& sp : mux.streams) {
    const CESStream& s = *sp;
    if (s.IsAudio()) {
      const int slot = AudioSlot(s);
      if (slot < 0) continue;
      TSyncList& l = SyncListOf(s.streamId);
      while (l.first < l.entries.size()) {
        const TSyncEntry& p = l.entries[l.first];
        if (p.decodeTime >= f.vobuEndPtm) break;
        ++l.first;
        if (p.decodeTime >= f.vobuStartPtm) {
          // 15 bits of distance; a farther pack is named at the largest distance the field holds.
          const int64_t distance = std::min<int64_t>(std::llabs(p.packNumber - f.packNumber), kAudioBackward - 1);
          f.dsi.audioSync[static_cast<size_t>(slot)] =
              static_cast<uint16_t>(p.packNumber <= f.packNumber ? distance | kAudioBackward : distance);
          break;
        }
      }
    } else if (!s.IsVideo()) {
      const int slot = SubpictureSlot(s);
      if (slot < 0) continue;
      TSyncList& l = SyncListOf(s.streamId);
      uint32_t& out = f.dsi.subpictureSync[static_cast<size_t>(slot)];
      out = kNoSubpicture;
      size_t keep = l.first;
      for (size_t i = l.first; i < l.entries.size(); ++i) {
        const TSyncEntry& p = l.entries[i];
        if (p.decodeTime == -1) continue;
        if (p.decodeTime >= f.vobuEndPtm) break;
        out = p.packNumber <= f.packNumber ? Low32(f.packNumber - p.packNumber) | kSubpictureBackward : kNoSubpicture;
        keep = i;
        if (p.decodeTime >= f.vobuStartPtm) break;
      }
      l.first = keep;
    }
  }
  // Used-up entries go once they are a good part of the list.
  for (TSyncList& l : syncLists) {
    if (l.first > 64 && l.first * 2 > l.entries.size()) {
      l.entries.erase(l.entries.begin(), l.entries.begin() + static_cast<std::ptrdiff_t>(l.first));
      l.first = 0;
    }
  }
}

void CNavPackBuilder::Highlight(CPacketNavi& f) {
  if (!highlightSource) return;
  if (newHighlight) {
    THighlightValues h;
    if (!highlightSource->ReadHighlight(h)) return;
    if (h.startPtm == 0) h.startPtm = Low32(f.vobuStartPtm);
    savedHighlight = h;
    // Later VOBUs repeat it as "same as before".
    savedHighlight.status = 2;
    haveSavedHighlight = true;
    newHighlight = false;
    f.pci.highlight = h;
    f.pci.hasHighlight = true;
  } else if (haveSavedHighlight) {
    f.pci.highlight = savedHighlight;
    f.pci.hasHighlight = true;
  }
}

void CNavPackBuilder::HoldQueuedPacks() {
  std::vector<PacketPtr>& queue = mux.outputQueue;
  for (const PacketPtr& p : queue) {
    const int64_t at = held.Append(*p);
    if (p->streamId == kNavPackStreamId) static_cast<CPacketNavi&>(*p).bytePosition = at;
  }
  held.EndAppends();
  queue.clear();
}

HRESULT CNavPackBuilder::TakeOutput(ISampleData** out) { return held.TakeReleased(out, mux.bytesOutput); }

void CNavPackBuilder::PatchHeld(CPacketNavi& f) {
  if (f.bytePosition < 0) return;
  const int64_t at = f.bytePosition + std::max(0, f.packHeader.length) + std::max(0, f.systemHeader.length);
  held.Patch(at, f.payload.data(), static_cast<size_t>(kPciPacketSize + kDsiPacketSize));
}

void CNavPackBuilder::FinishVobus(int32_t flags) {
  const bool force = (flags & (kFinishCellEnd | kFinishEndOfInput)) != 0;
  if (force) ReleaseNavPack();
  const bool vobEnds = (flags & (kFinishVobEnd | kFinishEndOfInput)) != 0;
  HoldQueuedPacks();
  while (!navPacks.empty()) {
    CPacketNavi& f = *navPacks.front();
    if (!force) {
      // A VOBU is completed once VOBUs reaching the longest search step after it are known. Times
      // that go back, or more VOBUs than that span can hold, complete it too: the wait stays bounded.
      if (!f.complete) break;
      const int64_t span = ProvisionalStart(*navPacks.back()) - f.vobuStartPtm;
      const bool bounded = navPacks.size() <= kMaxPendingVobus &&
                           (f.bytePosition < 0 || held.End() - f.bytePosition <= kMaxHeldBytes);
      if (span >= 0 && span <= kLongestSearchStep && bounded) break;
    }
    ForwardSearch(f, force);
    BackwardSearch(f);
    Synchronisation(f);
    Highlight(f);
    f.dsi.vobStartPtm = Low32(std::max<int64_t>(vobStartPtm, 0));
    if (vobEndPtm >= 0) {
      f.dsi.vobEndPtm = Low32(vobEndPtm);
    } else if (vobEnds) {
      f.dsi.vobEndPtm = Low32(navPacks.back()->vobuEndPtm);
    } else {
      f.dsi.vobEndPtm = kVobEndUnknown;
    }
    f.Serialise();
    PatchHeld(f);

    if (cellVobus) {
      cellVobus->push_back({f.vobuStartPtm, static_cast<int32_t>(Low32(f.packNumber)), f.lastOffset + 1,
                            static_cast<int32_t>(f.vobuFrames), f.vobuEndPtm});
    }
    navPacks.pop_front();
  }
  // Everything before the oldest VOBU still open goes out.
  held.Release(navPacks.empty() || force ? held.End() : navPacks.front()->bytePosition);
  if (flags & kFinishEndOfInput) held.Trim();

  // The buffer models' copies are not used: the synchronisation offsets name packs that went out.
  for (const auto& s : mux.streams) s->buffer->navList.clear();
  if (flags & kFinishEndOfInput) {
    syncLists.clear();
  } else if (flags & kFinishCellEnd) {
    // A subpicture unit shown before the cell end belongs to the cell that ended.
    for (TSyncList& l : syncLists) {
      const CESStream* s = mux.FindStream(l.streamId);
      if (!s || !s->IsAudio()) {
        l.entries.clear();
        l.first = 0;
      }
    }
  }
}

}  // namespace qelps
