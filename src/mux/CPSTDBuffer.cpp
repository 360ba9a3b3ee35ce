/*
 * Tracks how full one stream's decoder buffer is while its packets wait, go out and are decoded.
 * Enqueue appends to queued, Deliver moves the head to held and charges its run bytes against
 * freeBytes, and Drain or an overflow gives bytes back through RemoveRuns. SetCapacity has to come
 * before the first Deliver, because freeBytes starts at 0 and every run byte would count as
 * overflow.
 */
#include "mux/CPSTDBuffer.h"

#include <cstdint>

#include "mux/CPSSpecific.h"

namespace qelps {

CPSTDBuffer::CPSTDBuffer(CPSSpecific* writer, bool track) : packWriter(writer), trackNav(track) {}

// Resets freeBytes without looking at held, so it belongs before any packet is held.
void CPSTDBuffer::SetCapacity(int32_t bytes) {
  capacity = bytes;
  freeBytes = bytes;
}

int64_t CPSTDBuffer::QueuedSpan() {
  // The untimed packets in front were passed over before: the search goes on after them.
  while (untimedFront < queued.size() && queued[untimedFront]->decodeTime == -1) ++untimedFront;
  if (untimedFront == queued.size()) return 0;
  span = lastQueuedDecodeTime - queued[untimedFront]->decodeTime;
  return span;
}

void CPSTDBuffer::Enqueue(PacketPtr packet, bool streamEnabled) {
  if (trackNav && streamEnabled) navList.push_back(packet);
  const int64_t decodeTime = packet->decodeTime;
  queued.push_back(std::move(packet));
  if (decodeTime != -1) lastQueuedDecodeTime = decodeTime;
  // The comparison is strict: a span of exactly 450000 does not raise the flag.
  if (QueuedSpan() > kOverloadSpan && packWriter) packWriter->overload = true;
}

// Needs a non-empty held. Bytes are credited before the next pred call, so a pred that reads
// freeBytes sees the new amount: from -300 with runs of 200, two runs go and 100 remains.
template <class Pred>
bool CPSTDBuffer::RemoveRuns(Pred pred) {
  CPacket& oldest = *held.front();
  size_t n = 0;
  while (n < oldest.chunks.size() && pred(oldest.chunks[n])) {
    freeBytes += oldest.chunks[n].bytes;
    ++n;
  }
  oldest.chunks.erase(oldest.chunks.begin(), oldest.chunks.begin() + static_cast<std::ptrdiff_t>(n));
  if (!oldest.chunks.empty()) return false;
  held.pop_front();
  return true;
}

bool CPSTDBuffer::Deliver(int64_t scr) {
  if (queued.empty()) return false;
  PacketPtr head = std::move(queued.front());
  queued.pop_front();
  // The pop shifts every index down by one, so the count of untimed front packets must follow.
  if (untimedFront > 0) --untimedFront;
  int64_t need = 0;
  for (const TChunk& c : head->chunks) {
    need += c.bytes;
    if (c.time != -1) lastDeliveredTime = c.time;
  }
  head->scr = scr;
  if (packWriter) head->packHeader.length = packWriter->PackHeader(head->packHeader.bytes, scr);
  held.push_back(std::move(head));
  freeBytes = static_cast<int32_t>(freeBytes - need);
  overflowed = freeBytes < 0;
  // An emission that overflows the model pushes the oldest data out early.
  while (overflowed) {
    RemoveRuns([this](const TChunk&) { return freeBytes < 0; });
    overflowed = !held.empty() && freeBytes < 0;
  }
  return true;
}

void CPSTDBuffer::Drain(int64_t t) {
  while (!held.empty()) {
    // Run times are in 90 kHz ticks, hence the factor 300: t = 27000000 removes runs timed up to
    // 90000.
    const bool usedUp = RemoveRuns([t](const TChunk& c) { return c.time == -1 || c.time * 300 <= t; });
    overflowed = freeBytes < 0;
    if (!usedUp) return;
  }
}

bool CPSTDBuffer::HeadDoesNotFit() const {
  return queued.empty() || freeBytes < queued.front()->ChunkBytes();
}

bool CPSTDBuffer::EmptyBy(int64_t t) const {
  for (const PacketPtr& p : held) {
    for (const TChunk& c : p->chunks) {
      if (c.time != -1 && c.time * 300 > t) return false;
    }
  }
  return true;
}

}  // namespace qelps
