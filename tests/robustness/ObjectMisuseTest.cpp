// The stream objects driven the wrong way: null pointers, null, empty and foreign samples,
// unknown stream ids, calls before any input and after the end, a restart in the middle,
// and two threads on one object.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "interop/RoundTripHost.h"
#include "qelps/Muxer.h"
#include "robustness/RobustInputs.h"
#include "support/M2vSplitter.h"

namespace qelps::test {
namespace {

// An object that is no media sample.
ComPtr<IUnknown> ForeignObject() {
  // A live object of another class gets past a null check, so the callee has to find out for
  // itself that it holds no sample.
  ComPtr<IUnknown> o;
  EXPECT_EQ(QelCreateInstance(CLSID_AudioFormatInfo, o.Out()), S_OK);
  return o;
}

// Gives two kinds of empty sample: with `allocate` the sample has been asked for a buffer of zero
// bytes, without it Allocate was never called. Callers try both, since a null buffer and a zero
// length can take different paths.
ComPtr<ISampleData> EmptySample(bool allocate) {
  ComPtr<ISampleData> s;
  EXPECT_EQ(QelCreateInstance(CLSID_SampleData, s.Out()), S_OK);
  if (allocate) s->Allocate(0);
  return s;
}

// Order counts, and times must match exactly as well as bytes: two runs with equal data but one
// shifted time stamp are different.
bool SameFrames(const std::vector<TOutFrame>& a, const std::vector<TOutFrame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].bytes == b[i].bytes) || a[i].ticks != b[i].ticks) return false;
  }
  return true;
}

TEST(DemuxerMisuse, BadArgumentsAndUnknownStreams) {
  ComPtr<IQELPSDemuxer> d = MakeDemuxer();
  ComPtr<IUnknown> out;
  // Before any input.
  EXPECT_EQ(d->ReceiveData(0xE000, out.Out()), S_OK);
  EXPECT_FALSE(out);
  EXPECT_EQ(d->ReceiveAudio(0xC000, 100.0, out.Out()), S_OK);
  EXPECT_FALSE(out);
  EXPECT_EQ(d->ReceiveData(0xE000, nullptr), E_POINTER);
  EXPECT_EQ(d->ReceiveAudio(0xC000, 100.0, nullptr), E_POINTER);
  EXPECT_EQ(d->get_StreamsCount(nullptr), E_POINTER);
  // Samples that carry nothing, and an object that is no sample.
  int32_t created = -1;
  // `created` starts at -1, so the 0 expected next shows that the call wrote the count even though
  // the sample held nothing.
  EXPECT_EQ(d->SendData(EmptySample(true).Get(), &created), S_OK);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(d->SendData(EmptySample(false).Get(), &created), S_OK);
  EXPECT_EQ(d->SendData(ForeignObject().Get(), &created), S_OK);
  EXPECT_EQ(created, 0);

  const Bytes& ps = OurProgramStream(2);
  ComPtr<ISampleData> all = BytesSample(ps.data(), ps.size());
  EXPECT_EQ(d->SendData(all.Get(), nullptr), S_OK);  // the count is optional
  int32_t count = 0;
  d->get_StreamsCount(&count);
  EXPECT_EQ(count, 2);
  // Unknown ids answer their defaults and create nothing.
  for (uint16_t id : {uint16_t(0x1234), uint16_t(0xBE00), uint16_t(0xE100), uint16_t(0xBD80)}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(d->ReceiveData(id, out.Out()), S_OK);
    EXPECT_FALSE(out);
    EXPECT_EQ(d->ReceiveAudio(id, 50.0, out.Out()), S_OK);
    EXPECT_FALSE(out);
    int32_t type = -1;
    EXPECT_EQ(d->StreamMediaTypeByID(id, &type), S_OK);
    EXPECT_EQ(type, 0);
    // -1 is VARIANT_TRUE, so the 0 expected below can only come from the call having written it.
    VARIANT_BOOL present = -1;
    EXPECT_EQ(d->StreamPresent(id, &present), S_OK);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(d->StreamSettingByID(id, out.Out()), S_OK);
    EXPECT_FALSE(out);
    EXPECT_EQ(d->ClearStream(id), S_OK);
  }
  EXPECT_EQ(d->put_StreamEnabled(0xBE00, 0), S_OK);  // kind 0: nothing created
  EXPECT_EQ(d->ReceiveAudio(0xE000, 100.0, out.Out()), S_OK);  // video through the audio call
  EXPECT_FALSE(out);
  // Counted again after all the calls on unknown ids: still 2 means that neither the queries,
  // ClearStream nor put_StreamEnabled added a stream on the way.
  d->get_StreamsCount(&count);
  EXPECT_EQ(count, 2);
}

TEST(DemuxerMisuse, InputAfterTheEndAndRestartOrClearInTheMiddle) {
  const Bytes& ps = OurProgramStream(2);
  // The reference run uses pieces of 5000 bytes and the runs below 3000, so the comparisons also
  // rely on results that do not depend on piece size.
  const TDemuxRun fresh = Demux(ps, {FixedPieces(5000)});
  ASSERT_GT(fresh.Count(0xE000), 20u);
  // The cut is by byte count and pays no regard to pack or frame limits, so the demultiplexer may
  // be left holding part of either when Restart or Clear arrives.
  const Bytes half(ps.begin(), ps.begin() + std::ptrdiff_t(ps.size() / 2));

  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way == 0 ? "input after the end" : way == 1 ? "restart" : "clear");
    ComPtr<IQELPSDemuxer> d = MakeDemuxer();
    TDemuxOptions o;
    o.piece = FixedPieces(3000);
    // Only way 0 ends its first run. The other two stay open, so that Restart and Clear meet an
    // object still in the middle of its input.
    o.endOfInput = way == 0;
    const TDemuxRun first = DemuxWith(d.Get(), way == 0 ? ps : half, o);
    if (way == 0) {
      // Everything after the end is ignored until Restart or Clear.
      o.endOfInput = true;
      const TDemuxRun again = DemuxWith(d.Get(), ps, o);
      EXPECT_EQ(again.newStreamsReported, 0);
      EXPECT_EQ(again.Count(0xE000), 0u);
      EXPECT_TRUE(SameFrames(first.frames.at(0xE000), fresh.frames.at(0xE000)));
      continue;
    }
    ASSERT_EQ(way == 1 ? d->Restart() : d->Clear(), S_OK);
    o.endOfInput = true;
    const TDemuxRun second = DemuxWith(d.Get(), ps, o);
    EXPECT_EQ(second.newStreamsReported, way == 1 ? 2 : 0) << "Restart forgets the streams, Clear keeps them";
    // This has to be a fatal check: the loop below indexes the second run's frames by the fresh
    // run's count and would read past the end if there were fewer.
    ASSERT_EQ(second.Count(0xE000), fresh.Count(0xE000));
    for (size_t k = 0; k < fresh.Count(0xE000); ++k) {
      ASSERT_TRUE(second.frames.at(0xE000)[k].bytes == fresh.frames.at(0xE000)[k].bytes) << k;
    }
    EXPECT_TRUE(second.Joined(0xC000) == fresh.Joined(0xC000));
  }
}

TEST(RawVideoMisuse, BadArgumentsEndAndRestart) {
  ComPtr<IQELm2vDemuxer> d;
  ASSERT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, d.Out()), S_OK);
  ComPtr<IUnknown> out;
  EXPECT_EQ(d->ReceiveData(0, out.Out()), S_OK);
  EXPECT_FALSE(out);
  EXPECT_EQ(d->ReceiveData(0, nullptr), E_POINTER);
  EXPECT_EQ(d->SendData(EmptySample(true).Get(), nullptr), S_OK);
  EXPECT_EQ(d->SendData(EmptySample(false).Get(), nullptr), S_OK);
  EXPECT_EQ(d->SendData(ForeignObject().Get(), nullptr), S_OK);

  const Bytes& es = SmallM2v();
  const size_t pictures = SplitM2v(es).size();
  // Sends the bytes in pieces of 4000, drains after each one and returns the number of frames
  // received. It works on the one shared `d`, so each call starts in whatever state the call
  // before left behind.
  auto feed = [&](const Bytes& bytes, bool end) {
    size_t frames = 0;
    for (size_t at = 0; at < bytes.size(); at += 4000) {
      ComPtr<ISampleData> s = BytesSample(bytes.data() + at, std::min<size_t>(4000, bytes.size() - at));
      EXPECT_EQ(d->SendData(s.Get(), nullptr), S_OK);
      // The limit of 1000 ends the loop even if the object never answers null; the count then
      // comes out too high and the caller's comparison fails. The break on null skips the
      // increment, so `frames` counts real frames only.
      for (size_t n = 0; n < 1000; ++n, ++frames) {
        ComPtr<IUnknown> f;
        EXPECT_EQ(d->ReceiveData(0, f.Out()), S_OK);
        if (!f) break;
      }
    }
    if (end) {
      // A null sample marks the end of the input, and the second drain collects what was held back
      // until then.
      EXPECT_EQ(d->SendData(nullptr, nullptr), S_OK);
      for (size_t n = 0; n < 1000; ++n, ++frames) {
        ComPtr<IUnknown> f;
        EXPECT_EQ(d->ReceiveData(0, f.Out()), S_OK);
        if (!f) break;
      }
    }
    return frames;
  };
  EXPECT_EQ(feed(es, true), pictures);
  EXPECT_EQ(feed(es, true), 0u) << "input after the end is ignored";
  EXPECT_EQ(d->Restart(), S_OK);
  // A third of the stream without an end leaves unfinished data inside. The frame count is of no
  // interest here; the next full feed shows whether any of it survived the restart.
  feed(Bytes(es.begin(), es.begin() + std::ptrdiff_t(es.size() / 3)), false);
  EXPECT_EQ(d->Restart(), S_OK);
  EXPECT_EQ(feed(es, true), pictures) << "a restart in the middle leaves nothing behind";
}

TEST(MuxerMisuse, BadArgumentsAndUnknownStreams) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ComPtr<IUnknown> out;
  EXPECT_EQ(m->ReceiveData(0, out.Out()), S_OK);  // nothing added yet
  EXPECT_FALSE(out);
  // Ending the input with no streams must not close the object: the AddStream calls further down
  // still have to succeed.
  EXPECT_EQ(m->ReceiveData(kMuxModeEndOfInput, out.Out()), S_OK);
  EXPECT_EQ(m->ReceiveData(0, nullptr), E_POINTER);
  EXPECT_EQ(m->AddStream(0x1234, 0), E_INVALIDARG);
  int32_t count = -1;
  EXPECT_EQ(m->get_StreamsCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(m->AddStream(0xE000, 0), S_OK);
  EXPECT_EQ(m->AddStream(0xC000, 0), S_OK);
  const Bytes& es = SmallM2v();
  const TM2vSample first = SplitM2v(es).front();
  // A proper picture with a valid time, so that when it is sent to 0x1234 below, the unknown id is
  // the only reason to ignore it.
  ComPtr<ISampleData> picture = MakeSample(SampleBytes(es, first), 1000.0);
  for (uint16_t id : {uint16_t(0xE000), uint16_t(0xC000), uint16_t(0x1234)}) {
    EXPECT_EQ(m->SendData(id, nullptr), S_OK);
    EXPECT_EQ(m->SendData(id, EmptySample(true).Get()), S_OK);
    EXPECT_EQ(m->SendData(id, EmptySample(false).Get()), S_OK);
    EXPECT_EQ(m->SendData(id, ForeignObject().Get()), S_OK);
  }
  EXPECT_EQ(m->SendData(0x1234, picture.Get()), S_OK);  // unknown stream: ignored
  VARIANT_BOOL flag = -1;
  EXPECT_EQ(m->get_StreamEnabled(0x1234, &flag), S_OK);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(m->ReceiveData(0, out.Out()), S_OK);
  EXPECT_FALSE(out) << "nothing to multiplex yet";
}

// Everything multiplexed after a Reset in the middle, and after a first flush, is what a
// fresh object makes of the same input.
TEST(MuxerMisuse, ResetInTheMiddleAndInputAfterTheFlush) {
  const Bytes& es = SmallM2v();
  std::vector<std::vector<uint8_t>> samples;
  for (const TM2vSample& s : SplitM2v(es)) samples.push_back(SampleBytes(es, s));
  const TMuxRun fresh = MuxVideo(samples, kMuxPresetMpeg2, true);
  ASSERT_EQ(fresh.firstError, S_OK);

  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
  // Output from before the Reset goes here and is never looked at; `out` starts empty afterwards,
  // so it can be compared whole with the fresh run.
  Bytes junk;
  for (size_t i = 0; i < samples.size() / 2; ++i) {
    ASSERT_EQ(m->SendData(0xE000, MakeSample(samples[i]).Get()), S_OK);
    ASSERT_EQ(Receive(m.Get(), 0, junk), S_OK);
  }
  ASSERT_EQ(m->Reset(kMuxPresetMpeg2), S_OK);
  ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
  Bytes out;
  for (const auto& s : samples) {
    ASSERT_EQ(m->SendData(0xE000, MakeSample(s).Get()), S_OK);
    ASSERT_EQ(Receive(m.Get(), 0, out), S_OK);
  }
  ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, out), S_OK);
  EXPECT_TRUE(out == fresh.output) << "Reset leaves nothing of the earlier run behind";

  // More pictures after the flush: the object keeps answering, in whole sectors.
  for (size_t i = 0; i < 8; ++i) {
    ASSERT_EQ(m->SendData(0xE000, MakeSample(samples[i]).Get()), S_OK);
    ASSERT_EQ(Receive(m.Get(), 0, out), S_OK);
  }
  ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, out), S_OK);
  // `out` still holds the first run as well, so the length checked is that of both runs together.
  EXPECT_EQ(out.size() % 2048, 0u);
}

// One thread feeds, another pulls: the calls are serialised and nothing is lost or doubled.
TEST(Threads, DemuxerFedAndReadFromTwoThreads) {
  const Bytes& ps = PeerDvdStream();
  // Same piece size as the feeder thread uses, so threading is the only difference between this
  // run and those below.
  const TDemuxRun single = Demux(ps, {FixedPieces(2000)});
  ASSERT_GT(single.Count(0xE000), 20u);
  for (int round = 0; round < 3; ++round) {
    ComPtr<IQELPSDemuxer> d = MakeDemuxer();
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
      for (size_t at = 0; at < ps.size(); at += 2000) {
        ComPtr<ISampleData> s = BytesSample(ps.data() + at, std::min<size_t>(2000, ps.size() - at));
        d->SendData(s.Get(), nullptr);
      }
      d->SendData(nullptr, nullptr);
      fed = true;
    });
    std::map<uint16_t, Bytes> got;
    // The two 0xBF streams are pulled along with the others, but only 0xE000 and 0xBD80 are
    // compared at the end.
    const uint16_t ids[] = {0xE000, 0xBD80, 0xBF00, 0xBF01};
    for (size_t spins = 0; spins < 10000000; ++spins) {
      // Read before the pulls, not after. If the flag were read after an empty pass, the feeder
      // could have sent its last pieces in between, and the loop would stop with frames still
      // waiting. This way an empty pass counts as the last only if all input was in before it
      // began.
      const bool last = fed.load();
      bool any = false;
      for (uint16_t id : ids) {
        ComPtr<IUnknown> out;
        d->ReceiveData(id, out.Out());
        if (!out) continue;
        any = true;
        const TOutFrame f = ReadFrame(out.Get(), false);
        got[id].insert(got[id].end(), f.bytes.begin(), f.bytes.end());
      }
      if (last && !any) break;
    }
    // No fatal check may stand between starting the thread and this join: it would return from the
    // test and destroy a joinable std::thread, which ends the whole program.
    feeder.join();
    EXPECT_TRUE(got[0xE000] == single.Joined(0xE000)) << "round " << round;
    EXPECT_TRUE(got[0xBD80] == single.Joined(0xBD80)) << "round " << round;
  }
}

TEST(Threads, MuxerFedAndReadFromTwoThreads) {
  const Bytes& es = SmallM2v();
  const std::vector<TM2vSample> split = SplitM2v(es);
  // Starts at the first picture sample, because anything ahead of it in the file is never sent to
  // the multiplexer.
  const Bytes expected(es.begin() + std::ptrdiff_t(split.front().offset), es.end());
  for (int round = 0; round < 3; ++round) {
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
      // The feeder signals no end of input. The reading thread does that through
      // kMuxModeEndOfInput, and only once `fed` shows that every picture has been sent; an earlier
      // flush could come before the last pictures.
      for (const TM2vSample& s : split) m->SendData(0xE000, MakeSample(SampleBytes(es, s)).Get());
      fed = true;
    });
    Bytes out;
    while (!fed.load()) Receive(m.Get(), 0, out);
    feeder.join();
    Receive(m.Get(), kMuxModeEndOfInput, out);
    const TPsWalk walk = WalkMuxOutput(out, 2048);
    ASSERT_EQ(walk.error, "") << "round " << round;
    ASSERT_EQ(walk.es.count(0xE0), 1u);
    EXPECT_TRUE(walk.es.at(0xE0) == expected) << "round " << round;
  }
}

}  // namespace
}  // namespace qelps::test
