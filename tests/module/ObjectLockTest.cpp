// Each stream object serialises its operations: a call from a second thread waits while
// another call is inside the object, and threads driving one object at once leave it sound.
// scripts/test.sh also runs these under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "interop/MuxHost.h"
#include "module/FailingAllocation.h"
#include "module/ProbeSample.h"
#include "support/MiniVideoStream.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

using namespace std::chrono_literals;
using test::CProbeSample;

// While `send` is inside the object (reading the probe sample), a second thread starts
// `receive` on the same object; it must not come back before `send` has left.
void ExpectSecondCallWaits(const std::function<void(IUnknown*)>& send, const std::function<void()>& receive,
                           const std::vector<uint8_t>& bytes) {
  std::atomic<bool> inside{false}, calling{false}, returned{false}, returnedWhileInside{true};
  ComPtr<ISampleData> data = test::MakeSample(bytes, 0.0);
  ASSERT_TRUE(data);
  auto* probe = new CProbeSample(data, [&] {
    inside = true;
    for (int i = 0; i < 2000 && !calling; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // ample time for an unserialised call to finish
    returnedWhileInside = returned.load();
  });
  std::thread second([&] {
    while (!inside) std::this_thread::sleep_for(1ms);
    calling = true;
    receive();
    returned = true;
  });
  send(probe);
  second.join();
  probe->Release();
  EXPECT_TRUE(calling);
  EXPECT_FALSE(returnedWhileInside) << "the second call ran while the first was inside the object";
}

TEST(ObjectLock, MultiplexerCallsWaitForEachOther) {
  ComPtr<IQELPSMuxer> m = test::MakeMuxer();
  ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
  const auto pictures = test::MiniStream(1, 3);
  ExpectSecondCallWaits([&](IUnknown* s) { EXPECT_EQ(m->SendData(0xE000, s), S_OK); },
                        [&] {
                          ComPtr<IUnknown> out;
                          EXPECT_EQ(m->ReceiveData(0, out.Out()), S_OK);
                        },
                        pictures[0]);
}

TEST(ObjectLock, DemultiplexerCallsWaitForEachOther) {
  ComPtr<IQELPSDemuxer> d;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, d.Out()), S_OK);
  const std::vector<uint8_t> input = test::MuxVideo(test::MiniStream(1, 3), kMuxPresetMpeg2, false).output;
  ASSERT_FALSE(input.empty());
  ExpectSecondCallWaits([&](IUnknown* s) { EXPECT_EQ(d->SendData(s, nullptr), S_OK); },
                        [&] {
                          ComPtr<IUnknown> out;
                          EXPECT_EQ(d->ReceiveData(0xE000, out.Out()), S_OK);
                        },
                        input);
}

TEST(ObjectLock, RawVideoDemultiplexerCallsWaitForEachOther) {
  ComPtr<IQELm2vDemuxer> d;
  ASSERT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, d.Out()), S_OK);
  ExpectSecondCallWaits([&](IUnknown* s) { EXPECT_EQ(d->SendData(s, nullptr), S_OK); },
                        [&] {
                          VARIANT_BOOL on = VARIANT_FALSE;
                          EXPECT_EQ(d->get_AutoCorrect(&on), S_OK);
                        },
                        test::MiniStream(1, 3)[0]);
}

// An exception inside an operation ends it with a result code: memory running out with
// E_OUTOFMEMORY, anything else a host object throws through it with E_FAIL; either way the
// object's lock is free again for another thread.
TEST(ObjectLock, AnExceptionInsideAnOperationReleasesTheLock) {
  ComPtr<IQELPSMuxer> mux = test::MakeMuxer();
  ASSERT_EQ(mux->AddStream(0xE000, 0), S_OK);
  ComPtr<IQELDVDMuxer> dvd;
  ASSERT_EQ(QelCreateInstance(CLSID_QELDVDMuxer, dvd.Out()), S_OK);
  ASSERT_EQ(dvd->AddStream(0xE000, 0), S_OK);
  ComPtr<IQELPSDemuxer> ps;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, ps.Out()), S_OK);
  ComPtr<IQELm2vDemuxer> m2v;
  ASSERT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, m2v.Out()), S_OK);
  struct {
    const char* what;
    std::function<HRESULT(IUnknown*)> send;
    std::function<void()> other;
    bool hostThrowReaches;  // the raw video demultiplexer reads samples through a helper that takes no exceptions
  } const cases[] = {
      {"multiplexer", [&](IUnknown* s) { return mux->SendData(0xE000, s); },
       [&] {
         ComPtr<IUnknown> out;
         mux->ReceiveData(0, out.Out());
       },
       true},
      {"DVD multiplexer", [&](IUnknown* s) { return dvd->SendData(0xE000, s); },
       [&] {
         int32_t cells = 0;
         dvd->get_CELLsCount(&cells);
       },
       true},
      {"demultiplexer", [&](IUnknown* s) { return ps->SendData(s, nullptr); },
       [&] {
         ComPtr<IUnknown> out;
         ps->ReceiveData(0xE000, out.Out());
       },
       true},
      {"raw video demultiplexer", [&](IUnknown* s) { return m2v->SendData(s, nullptr); },
       [&] {
         ComPtr<IUnknown> out;
         m2v->ReceiveData(0, out.Out());
       },
       false},
  };
  for (const auto& c : cases) {
    for (const bool hostThrows : {false, true}) {
      if (hostThrows && !c.hostThrowReaches) continue;
      SCOPED_TRACE(std::string(c.what) + (hostThrows ? ", host sample throws" : ", out of memory"));
      ComPtr<ISampleData> sample = test::MakeSample(test::MiniStream(1, 1)[0], 0.0);
      ASSERT_TRUE(sample);
      HRESULT hr = S_OK;
      if (hostThrows) {
        auto* thrower = new CProbeSample(sample, [] { throw std::runtime_error("host sample fails"); });
        hr = c.send(thrower);
        thrower->Release();
      } else {
        test::FailAllocations fail;
        hr = c.send(sample.Get());
      }
      EXPECT_EQ(hr, hostThrows ? E_FAIL : E_OUTOFMEMORY);
      std::atomic<bool> done{false};
      std::thread other([&] {
        c.other();
        done = true;
      });
      for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(1ms);
      EXPECT_TRUE(done) << "the lock stayed taken";
      if (done) other.join();
      else other.detach();  // blocked for good; the failure above says why
    }
  }
}

// Two threads drive one multiplexer and one demultiplexer at once, the way a host with a
// feeding and a collecting thread does; the result must be a whole, well-formed stream.
TEST(ObjectLock, FeedingAndCollectingThreadsShareOneObject) {
  const auto pictures = test::MiniStream(6, 6, 400);
  ComPtr<IQELPSMuxer> m = test::MakeMuxer();
  ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
  std::atomic<bool> fed{false};
  std::vector<uint8_t> ps;
  std::thread collector([&] {
    while (!fed) EXPECT_EQ(test::Receive(m.Get(), 0, ps), S_OK);
    EXPECT_EQ(test::Receive(m.Get(), kMuxModeEndOfInput, ps), S_OK);
  });
  for (size_t i = 0; i < pictures.size(); ++i) {
    ComPtr<ISampleData> s = test::MakeSample(pictures[i], 40.0 * double(i));
    EXPECT_EQ(m->SendData(0xE000, s.Get()), S_OK);
  }
  fed = true;
  collector.join();
  const std::vector<uint8_t> oneThread =
      test::MuxVideo(pictures, kMuxPresetMpeg2, false, [&] {
        std::vector<std::optional<double>> t;
        for (size_t i = 0; i < pictures.size(); ++i) t.push_back(40.0 * double(i));
        return t;
      }()).output;
  ASSERT_EQ(ps.size() % 2048, 0u);
  EXPECT_EQ(ps.size(), oneThread.size()) << "all packs came out once";

  ComPtr<IQELPSDemuxer> d;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, d.Out()), S_OK);
  std::atomic<bool> sent{false};
  size_t frames = 0;
  std::thread reader([&] {
    for (;;) {
      const bool last = sent;
      ComPtr<IUnknown> f;
      EXPECT_EQ(d->ReceiveData(0xE000, f.Out()), S_OK);
      if (f) ++frames;
      else if (last) break;
    }
  });
  for (size_t at = 0; at < ps.size(); at += 1000) {
    std::vector<uint8_t> piece(ps.begin() + std::ptrdiff_t(at), ps.begin() + std::ptrdiff_t(std::min(at + 1000, ps.size())));
    ComPtr<ISampleData> s = test::MakeSample(piece);
    EXPECT_EQ(d->SendData(s.Get(), nullptr), S_OK);
  }
  EXPECT_EQ(d->SendData(nullptr, nullptr), S_OK);
  sent = true;
  reader.join();
  EXPECT_EQ(frames, pictures.size());
}

}  // namespace
}  // namespace qelps
