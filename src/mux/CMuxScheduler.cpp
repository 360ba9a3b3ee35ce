#include "mux/CMuxScheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "esparse/CESVideoParser.h"
#include "esparse/CParser.h"
#include "mux/CESStream.h"
#include "mux/CMuxer.h"
#include "mux/CPSSpecific.h"
#include "mux/StandalonePacks.h"
#include "samples/TAudioFormatBlock.h"

namespace qelps {

namespace {

constexpr int64_t kEverything = std::numeric_limits<int64_t>::max();
constexpr uint16_t kFormatTagMpegLayer3 = 0x55;

int64_t To27MHz(int64_t t90) { return t90 * 300; }

int32_t ToInt32(double v) {
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(v < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

// Measured bytes per second over the collected units; -1 when the time span is 0.
int64_t MeasuredRate(const CESStream& s) {
  const CQuery<CFrame>& q = s.filler->frameQueue;
  const int64_t first = q.Head()->pts;
  int64_t max = first;
  for (const CFrame& f : q) max = std::max(max, f.pts);
  if (max == first) return -1;
  const int64_t bytes = int64_t{static_cast<uint32_t>(s.parser->BytesDelivered())} - q.Tail()->size;
  return ToInt32(static_cast<double>(bytes) / ((max - first) / 90000.0));
}

void Replace(int32_t& rate, int64_t r) {
  if (r > 1.1 * rate || r < 0.9 * rate) rate = static_cast<int32_t>(std::clamp<int64_t>(r, 0, INT32_MAX));
}

bool HasVideoStreamId(const CESStream& s) { return kVideoStreamIds.Contains(StreamIdByte(s.streamId)); }
bool HasAudioStreamId(const CESStream& s) { return kMpegAudioStreamIds.Contains(StreamIdByte(s.streamId)); }

}  // namespace

CMuxScheduler::CMuxScheduler(CMuxer& muxer) : mux(muxer), writer(*muxer.packWriter) {}

void CMuxScheduler::EstimateRate(CESStream& s) {
  if (!s.parser || s.filler->frameQueue.Count() < 2) return;
  if (s.IsVideo()) {
    const CESVideoParser* video = s.parser->AsVideoParser();
    const int64_t nominal = video ? video->BitRate() / 8 : 0;
    Replace(s.rate, std::max(MeasuredRate(s), nominal));
  } else if (s.IsAudio()) {
    const uint8_t* block = s.parser->GetFormatBlock();
    if (!block) return;
    const TAudioFormatBlock format = TAudioFormatBlock::Read(block);
    const int64_t average = format.avgBytesPerSec;
    if (format.formatTag == kFormatTagMpegLayer3) {
      Replace(s.rate, std::max(MeasuredRate(s), average));
    } else {
      s.rate = static_cast<int32_t>(std::min<int64_t>(average, INT32_MAX));
    }
  }
}

bool CMuxScheduler::Start(int32_t mode) {
  mux.lastMode = mode;
  int64_t sum = 0;
  int64_t needed = 0;
  for (auto& s : mux.streams) {
    if (!s->enabled) continue;
    // At the end of the input a stream goes whole however little it holds: it cannot
    // become ready any other way.
    if ((mode & kModeEndOfInput) != 0 && !s->ready) s->EndOfInput();
    if ((mode & kModeEndOfInput) != 0 && !s->ready && !s->filler->frameQueue.Empty()) {
      EstimateRate(*s);
      s->ready = true;
    }
    if (mode != 0 && !s->ready) {
      s->enabled = false;
    } else if (s->ready) {
      sum += s->rate;
      // What the stream carries: a video stream's nominal rate is its peak (or a marker).
      const int64_t measured = s->IsVideo() && s->filler->frameQueue.Count() >= 2 ? MeasuredRate(*s) : -1;
      needed += measured > 0 ? measured : s->rate;
    } else {
      // Waiting for a stream that is not ready, unless another one already holds too much.
      const CESStream* longest = nullptr;
      for (auto& o : mux.streams) {
        if (o->enabled && (!longest || o->span > longest->span)) longest = o.get();
      }
      if (longest && longest->span > kDisableUnreadySpan) {
        for (auto& o : mux.streams) {
          if (!o->ready) o->enabled = false;
        }
      }
      return false;
    }
  }

  // Align on the earliest first unit of the video streams.
  int64_t best = 0;
  int64_t shift = 0;
  const CESStream* reference = nullptr;
  for (auto& s : mux.streams) {
    if (!s->enabled || !s->IsVideo() || s->filler->frameQueue.Empty()) continue;
    const int64_t pts = s->filler->frameQueue.Head()->pts;
    if (!reference || pts < best) {
      best = pts;
      reference = s.get();
    }
  }
  if (reference) shift = reference->parser->StartDelay() - best;

  for (auto& s : mux.streams) {
    if (!s->enabled) continue;
    CQuery<CFrame>& q = s->filler->frameQueue;
    while (!q.Empty() && q.Head()->pts < best) q.Pop();
    if (q.Empty() && !s->mayBeEmpty) {
      s->parser->Resync();
      return false;
    }
  }

  if (mux.timeBase.set) mux.timeBase.value -= shift;
  writer.neededRate = needed;
  writer.SetRate(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
  if (writer.muxRateRaised) mux.muxRateRaisedNotice = true;

  for (auto& s : mux.streams) {
    for (CFrame& f : s->filler->frameQueue) {
      if (f.pts != -1) f.pts += shift;
      if (f.dts != -1) f.dts += shift;
      if (f.decodeTime != -1) f.decodeTime += shift;
    }
    s->parser->AddAlignmentShift(shift);
    s->started = true;
    s->Feed(nullptr, 0, -1, -1);
  }
  mux.started = true;
  return true;
}

void CMuxScheduler::AdvanceClock() {
  writer.scr += writer.ticksPerPack;
  for (auto& s : mux.streams) {
    if (s->enabled) s->buffer->Drain(writer.scr);
  }
}

void CMuxScheduler::CheckOverload() {
  writer.overload = false;
  // The partial packets of starving streams become visible. Their parsers keep their place:
  // a video parser made to resynchronise here would drop the rest of its group once the
  // stream's samples arrive again.
  for (auto& s : mux.streams) {
    if (s->enabled && s->started && s->buffer->queued.size() < 2) s->filler->CloseOpenPacket();
  }
  for (auto& s : mux.streams) {
    if (!s->enabled || s->buffer->queued.empty()) continue;
    if (s->buffer->QueuedSpan() > kOverloadSpan) {
      writer.overload = true;
      return;
    }
  }
}

void CMuxScheduler::QueueSystemHeaderPack() {
  int videoBound = 1;
  int audioBound = 1;
  bool withPrivate = false;
  // The bounds cover every buffer the packets signal.
  writer.videoBufferBound = kDefaultVideoBufferBound;
  writer.audioBufferBound = kDefaultAudioBufferBound;
  writer.privateBufferBound = kDefaultPrivateBufferBound;
  for (auto& s : mux.streams) {
    const int32_t bytes = int32_t{s->pstdSize} * s->pstdScale;
    if (HasVideoStreamId(*s)) {
      ++videoBound;
      writer.videoBufferBound = std::max(writer.videoBufferBound, bytes);
    }
    if (HasAudioStreamId(*s)) {
      ++audioBound;
      writer.audioBufferBound = std::max(writer.audioBufferBound, bytes);
    }
    if ((s->streamId >> 8) == kPrivateStream1) {
      withPrivate = true;
      writer.privateBufferBound = std::max(writer.privateBufferBound, bytes);
    }
  }
  PacketPtr k = BuildSystemHeaderPack(writer, videoBound, audioBound, withPrivate);
  k->packNumber = mux.packCounter++;
  mux.outputQueue.push_back(std::move(k));
}

void CMuxScheduler::QueueEndPack() {
  PacketPtr k = BuildEndPack(writer);
  k->packNumber = mux.packCounter++;
  mux.outputQueue.push_back(std::move(k));
}

namespace {

// Smallest j >= 1 with s + j * tpp >= t.
int64_t FirstSlotAtOrAfter(int64_t t, int64_t s, int64_t tpp) {
  if (t <= s + tpp) return 1;
  return (t - s + tpp - 1) / tpp;
}

}  // namespace

void CMuxScheduler::SkipIdleSlots(bool sectionEnd, bool endOfInput, int64_t flushEnd) {
  const int64_t tpp = writer.ticksPerPack;
  if (tpp <= 0 || !mux.skipIdleSlots) return;
  // `s` is the slot just found idle, before the clock moves on. Until one of the moments
  // below, the following slots see the same choice: the same heads, the same lead rule and,
  // until the buffer's first timed run is decoded, the same free room.
  const int64_t s = writer.scr;
  const INavHooks* const nav = writer.navMode ? mux.navHooks : nullptr;
  int64_t slots = kEverything;
  auto upTo = [&](int64_t t) { slots = std::min(slots, FirstSlotAtOrAfter(t, s, tpp)); };
  for (auto& sp : mux.streams) {
    const CESStream& st = *sp;
    if (!st.enabled || st.buffer->queued.empty()) continue;
    const CPSTDBuffer& b = *st.buffer;
    const CPacket& head = *b.queued.front();
    if (sectionEnd && !st.IsVideo() && head.dueTime != -1 && head.dueTime >= flushEnd) continue;
    if (nav && !nav->Admits(st, endOfInput)) continue;  // admission does not change while idle
    // Urgent once the due time is less than two pack durations away.
    if (head.dueTime != -1) upTo(To27MHz(head.dueTime) - 2 * tpp + 1);
    // Chosen once every held timed run is decoded by the end of the next slot; the first
    // timed run (the buffer drains in order) frees the first room.
    bool anyTimed = false;
    bool first = true;
    int64_t last = 0;
    for (const PacketPtr& p : b.held) {
      for (const TChunk& c : p->chunks) {
        if (c.time == -1) continue;
        if (first) upTo(To27MHz(c.time));
        first = false;
        anyTimed = true;
        last = std::max(last, To27MHz(c.time));
      }
    }
    if (!anyTimed) return;  // nothing to wait for: this stream goes in the next slot
    upTo(last - tpp);
    // A group start may go once it is no more than the start delay ahead.
    if (head.randomAccess && head.dueTime != -1) {
      upTo(To27MHz(head.dueTime) - To27MHz(st.parser->StartDelay()));
    }
  }
  if (slots == kEverything || slots <= 1) return;
  // Every slot before `slots` stays idle: move the clock to the last of them.
  writer.scr += (slots - 1) * tpp;
  for (auto& st : mux.streams) {
    if (st->enabled) st->buffer->Drain(writer.scr);
  }
}

void CMuxScheduler::Multiplex(int32_t mode) {
  const bool flush = (mode & (kModeEndOfInput | kModeSectionEnd)) != 0;
  const bool sectionEnd = (mode & kModeSectionEnd) != 0;
  const bool endOfInput = (mode & kModeEndOfInput) != 0;
  INavHooks* const nav = writer.navMode ? mux.navHooks : nullptr;

  if (mux.streams.empty()) return;
  if (!mux.started && !Start(mode)) return;

  const bool wasOverloaded = writer.overload;
  if (wasOverloaded) CheckOverload();

  int64_t flushEnd = 0;
  for (auto& s : mux.streams) {
    if (!s->enabled) continue;
    if (flush) {
      if ((!sectionEnd || s->IsVideo()) && s->started) s->filler->Flush();
      if (s->IsVideo()) {
        double units = mux.videoFrames;
        for (const PacketPtr& p : s->buffer->queued) {
          for (double d : p->unitDurations) units += d;
        }
        flushEnd = static_cast<int64_t>(s->parser->StartDelay() + s->parser->FramePeriod() * units);
      }
    } else if (!s->mayBeEmpty && !wasOverloaded) {
      // Normal operation waits until every stream holds two packets and every video stream
      // the start of a following group.
      const auto& q = s->buffer->queued;
      if (q.size() < 2) return;
      if (s->IsVideo() && std::none_of(q.begin() + 1, q.end(), [](const PacketPtr& p) { return p->randomAccess; })) {
        return;
      }
    }
  }

  if (writer.InsertSysPacket && mux.headerNeeded) {
    QueueSystemHeaderPack();
    mux.headerNeeded = false;
    AdvanceClock();
  }

  bool idle = false;
  for (;;) {
    const int64_t now = writer.scr;
    const int64_t tpp = writer.ticksPerPack;
    CESStream* chosen = nullptr;
    CESStream* candidate = nullptr;
    int64_t candidateKey = 0;
    for (auto& sp : mux.streams) {
      CESStream& s = *sp;
      if (!s.enabled) continue;
      CPSTDBuffer& b = *s.buffer;
      if (b.queued.empty()) {
        if (!s.mayBeEmpty && !flush) {
          if (writer.overload) CheckOverload();
          if (!writer.overload) return;
        }
        continue;
      }
      const CPacket& head = *b.queued.front();
      if (sectionEnd && !s.IsVideo() && head.dueTime != -1 && head.dueTime >= flushEnd) continue;
      if (nav && !nav->Admits(s, endOfInput)) continue;
      s.headTime = head.dueTime;
      if (s.headTime != -1 && To27MHz(s.headTime) - now < 2 * tpp) {
        chosen = &s;
        break;
      }
      if (b.EmptyBy(now + tpp)) {
        chosen = &s;
        break;
      }
      if (b.HeadDoesNotFit()) continue;
      const int64_t lead = s.headTime == -1 ? 0 : To27MHz(s.headTime) - now;
      // A group does not start more than its stream's start delay ahead of time.
      if (head.randomAccess && lead > To27MHz(s.parser->StartDelay()) && !writer.overload) continue;
      const int64_t key = To27MHz(b.lastDeliveredTime) - now;
      if (!candidate || key < candidateKey) {
        candidate = &s;
        candidateKey = key;
      }
    }
    if (!chosen) chosen = candidate;

    if (chosen) {
      CPSTDBuffer& b = *chosen->buffer;
      PacketPtr head = b.queued.front();
      if (head->randomAccess && chosen->IsVideo()) {
        if (writer.navMode && idle) writer.scr -= tpp;
        // The clock jumps forward to the group's decoding time.
        const int64_t t = To27MHz(head->dts - chosen->parser->StartDelay());
        if (writer.scr > 0 && writer.scr < t) writer.scr = t;
      }
      if (nav && nav->OnEmit(*chosen, *head)) AdvanceClock();
      // The video units sent so far, for the end time of a section. Counted in every mode:
      // a section end must cover the units already sent, not only those still queued.
      if (chosen->IsVideo()) {
        for (double d : head->unitDurations) mux.videoFrames += d;
      }
      head->packNumber = mux.packCounter++;
      mux.outputQueue.push_back(head);
      b.Deliver(writer.scr);
      idle = false;
    } else {
      idle = true;
    }
    if (idle) SkipIdleSlots(sectionEnd, endOfInput, flushEnd);
    AdvanceClock();

    bool more = false;
    for (auto& s : mux.streams) {
      if (!s->enabled || s->buffer->queued.empty()) continue;
      if (nav && !nav->Admits(*s, endOfInput)) continue;
      const CPacket& head = *s->buffer->queued.front();
      if (!sectionEnd || s->IsVideo() || head.dueTime == -1 || head.dueTime < flushEnd) {
        more = true;
        break;
      }
    }
    if (!more) break;
  }

  if (!flush) return;
  for (auto& s : mux.streams) s->buffer->Drain(kEverything);
  if (writer.InsertEndPaket) QueueEndPack();
}

}  // namespace qelps
