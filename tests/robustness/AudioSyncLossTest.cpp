// Audio streams that lose their sync: payload without a single sync word, after real frames
// or from the start, is scanned once and let go, so that the live heap stays flat however
// long it runs, and frames come out again once real ones follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/PsBuilder.h"
#include "interop/RoundTripHost.h"
#include "robustness/HeapMeter.h"
#include "support/AudioFixtures.h"

namespace qelps::test {
namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr size_t kPayload = 2000;

struct TKind {
  const char* name;
  AudioFixture fixture;
  bool pcm;  // the lead is made here: LPCM needs no probe
  uint8_t streamId;
  int subStream;  // -1: none
};

const TKind kKinds[] = {
    {"mpeg audio", AudioFixture::kMp2_48k_192k, false, 0xC0, -1},
    {"adts", AudioFixture::kAdts_48k, false, 0xC0, -1},
    {"ac3", AudioFixture::kAc3_48k_192k, false, 0xBD, 0x80},
    {"dts", AudioFixture::kDts_48k, false, 0xBD, 0x88},
    {"lpcm", AudioFixture::kLpcm_48k_16, true, 0xBD, 0xA0},
};

uint16_t IdOf(const TKind& k) { return uint16_t(k.streamId << 8 | (k.subStream >= 0 ? k.subStream : 0)); }

// Packs of one packet each carrying `es` from its start; the first packet stamped.
Bytes Packs(const TKind& k, const Bytes& es, bool stamp) {
  PsBuilder b;
  for (size_t at = 0; at < es.size(); at += kPayload) {
    Bytes payload;
    if (k.subStream >= 0) {
      payload = {uint8_t(k.subStream), 1, 0, 1};
      if (k.pcm) payload.insert(payload.end(), {0x00, 0x01, 0x80});  // 16-bit, 48 kHz, stereo
    }
    payload.insert(payload.end(), es.begin() + long(at), es.begin() + long(std::min(es.size(), at + kPayload)));
    b.Pack2(int64_t(at));
    b.Pes2(k.streamId, payload, {.pts = stamp && at == 0 ? 90000 : -1});
  }
  return b.bytes;
}

// Payload holding no byte that begins a sync word of any kind (FF, 0B, 7F), nor a start code.
Bytes Unsynced(size_t n, uint32_t& state) {
  Bytes v(n);
  for (uint8_t& b : v) {
    do {
      state = state * 1103515245u + 12345u;
      b = uint8_t(state >> 23);
    } while (b == 0x00 || b == 0xFF || b == 0x0B || b == 0x7F);
  }
  return v;
}

struct TFed {
  size_t framesBefore = 0;  // frames out before the lead after the payload without sync
  size_t framesAfter = 0;   // frames out after it
  int64_t peak = 0;         // live heap above the level before that payload
};

// Feeds lead, `unsyncedMiB` of payload without sync in 64 KiB pieces (reading after each),
// the lead again, and the end.
TFed Feed(const TKind& k, const Bytes& lead, int unsyncedMiB) {
  TFed r;
  ComPtr<IQELPSDemuxer> d = MakeDemuxer();
  size_t frames = 0;
  const auto send = [&](const Bytes& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 65536) {
      ComPtr<ISampleData> s = BytesSample(bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
      int32_t created = 0;
      EXPECT_EQ(d->SendData(s.Get(), &created), S_OK);
    }
    for (;;) {
      ComPtr<IUnknown> out;
      EXPECT_EQ(d->ReceiveData(IdOf(k), out.Out()), S_OK);
      if (!out) break;
      ++frames;
    }
  };
  send(Packs(k, lead, true));
  uint32_t state = 7;
  const Bytes once = Packs(k, Unsynced(kMiB, state), false);
  const int64_t base = LiveHeapBytes();
  for (int i = 0; i < unsyncedMiB; ++i) {
    send(once);
    r.peak = std::max(r.peak, LiveHeapBytes() - base);
  }
  r.framesBefore = frames;
  frames = 0;
  send(Packs(k, lead, true));
  int32_t created = 0;
  EXPECT_EQ(d->SendData(nullptr, &created), S_OK);
  send({});
  r.framesAfter = frames;
  return r;
}

TEST(AudioSyncLoss, PayloadWithoutSyncIsLetGoAndFramesComeBackAfterIt) {
  for (const TKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const Bytes lead = k.pcm ? Bytes(192000, 0x12) : AudioFixtureBytes(k.fixture);
    ASSERT_GT(lead.size(), 10000u);
    const TFed alone = Feed(k, lead, 0);  // the lead twice, back to back
    const TFed r = Feed(k, lead, 40);     // more than the backlog bound of an unread stream
    // Whatever the kind, the framer holds a frame or two and the input a piece or two.
    EXPECT_LT(r.peak, 2 * kMiB);
    // The lead's last frame may be lost with the payload after it; every frame of the lead
    // that follows comes out (LPCM frames have no sync: the payload gives frames of its own).
    EXPECT_GT(alone.framesBefore, 20u);
    const size_t leadFrames = (alone.framesBefore + alone.framesAfter) / 2;
    if (!k.pcm) {
      EXPECT_GE(r.framesBefore + 1, leadFrames);
      EXPECT_LE(r.framesBefore, leadFrames);
      EXPECT_EQ(r.framesAfter, leadFrames);
    }
  }
}

// A stream whose payload never had sync is never recognised: what was probed is let go.
TEST(AudioSyncLoss, PayloadThatNeverHadSyncStaysFlat) {
  for (const TKind& k : kKinds) {
    if (k.pcm) continue;
    SCOPED_TRACE(k.name);
    const TFed r = Feed(k, {}, 40);
    EXPECT_LT(r.peak, 2 * kMiB);
    EXPECT_EQ(r.framesBefore, 0u);
  }
}

}  // namespace
}  // namespace qelps::test
