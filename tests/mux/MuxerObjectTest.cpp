// The program stream multiplexer object through its interfaces: presets, the stream table,
// properties, named parameters, bad input and the operation-table layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <string>
#include <vector>

#include "interop/MuxHost.h"
#include "support/ProgramStreamWalker.h"
#include "esparse/CParser.h"
#include "mux/CMuxer.h"
#include "support/MiniVideoStream.h"
#include "storage/CStreamStorage.h"
#include "platform/VtableSlot.h"
#include "qelps/Muxer.h"

namespace qelps {
namespace {

using test::MakeMuxer;
using test::MakeSample;
using test::MiniStream;
using test::Receive;

struct TPresetCase {
  int preset;
  int sectorSize, paddingSize, delay, sectorsDelay, muxRate;
  VARIANT_BOOL sysPacket, original, endPacket;
  int videoTimestampsMode;
};

TEST(MuxerPresets, SettingsOfEveryPreset) {
  const TPresetCase cases[] = {
      {0, 2324, 0, 364, 0, 0, -1, 0, -1, 0},    {1, 2324, 20, 364, 30, 0, -1, 0, 0, 0},
      {2, 2048, 0, 360, 0, 0, -1, 0, -1, 0},    {3, 2324, 0, 180, 0, 0, -1, -1, 0, 0},
      {4, 2048, 0, 180, 0, 25200, 0, -1, 0, 2}, {5, 2048, 0, 180, 0, 25200, -1, -1, 0, 0},
  };
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ASSERT_TRUE(m);
  for (const TPresetCase& c : cases) {
    SCOPED_TRACE("preset " + std::to_string(c.preset));
    ASSERT_EQ(m->Reset(c.preset), S_OK);
    int32_t v = 0;
    VARIANT_BOOL b = 1;
    m->get_SectorSize(&v); EXPECT_EQ(v, c.sectorSize);
    m->get_PaddingSize(&v); EXPECT_EQ(v, c.paddingSize);
    m->get_VideoDelay(&v); EXPECT_EQ(v, c.delay);
    m->get_AudioDelay(&v); EXPECT_EQ(v, c.delay);
    m->get_PrivateDelay(&v); EXPECT_EQ(v, c.delay);
    m->get_SectorsDelay(&v); EXPECT_EQ(v, c.sectorsDelay);
    m->get_MuxRate(&v); EXPECT_EQ(v, c.muxRate);
    m->get_InsertSysPacket(&b); EXPECT_EQ(b, c.sysPacket);
    m->get_Original(&b); EXPECT_EQ(b, c.original);
    m->get_InsertEndPaket(&b); EXPECT_EQ(b, c.endPacket);
    ASSERT_EQ(m->AddStream(0xE000, 0), S_OK);
    m->get_TimestampsMode(0xE000, &v); EXPECT_EQ(v, c.videoTimestampsMode);
    m->get_AlignMode(0xE000, &v); EXPECT_EQ(v, 2);
  }
}

TEST(MuxerPresets, FreshObjectStoredPresetAndInvalidPresets) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  int32_t v = 0;
  m->get_SectorSize(&v);
  EXPECT_EQ(v, 2048);
  // -1 reuses the stored preset, which stays 2.
  m->Reset(0);
  m->Reset(-1);
  m->get_SectorSize(&v);
  EXPECT_EQ(v, 2048);
  m->get_VideoDelay(&v);
  EXPECT_EQ(v, 360);
  // An invalid preset is refused and keeps streams and settings.
  m->Reset(1);
  m->AddStream(0xE000, 0);
  m->put_MuxRate(1234);
  for (int bad : {6, -2, 100}) {
    EXPECT_EQ(m->Reset(bad), E_INVALIDARG);
    m->get_StreamsCount(&v);
    EXPECT_EQ(v, 1);
    m->get_SectorSize(&v);
    EXPECT_EQ(v, 2324);
    m->get_MuxRate(&v);
    EXPECT_EQ(v, 1234);
  }
  EXPECT_EQ(m->Reset(2), S_OK);
  m->get_StreamsCount(&v);
  EXPECT_EQ(v, 0);
  m->get_MuxRate(&v);
  EXPECT_EQ(v, 0);
}

TEST(MuxerStreamTable, AddFindRemove) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  int32_t count = -1;
  uint16_t id = 1;
  EXPECT_EQ(m->AddStream(0xE000, 0), S_OK);
  EXPECT_EQ(m->AddStream(0xE000, 0), S_OK);  // already there
  EXPECT_EQ(m->AddStream(0xE001, 0), S_OK);  // a second stream written as stream_id 0xE0
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 2);
  m->GetStreamID(1, &id);
  EXPECT_EQ(id, 0xE001);
  for (int index : {-1, 2}) {
    id = 7;
    EXPECT_EQ(m->GetStreamID(index, &id), S_OK);
    EXPECT_EQ(id, 0);
  }
  // Identifiers that name no supported stream, or no parser yet, are refused.
  for (uint16_t bad : {uint16_t{0x1234}, uint16_t{0xBD40}, uint16_t{0xBE00}, uint16_t{0xBF00}}) {
    EXPECT_EQ(m->AddStream(bad, 0), E_INVALIDARG) << std::hex << bad;
  }
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m->RemoveStreamByIndex(5), S_OK);
  EXPECT_EQ(m->RemoveStreamByID(0x4242), S_OK);
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 2);
  m->RemoveStreamByID(0xE000);
  m->GetStreamID(0, &id);
  EXPECT_EQ(id, 0xE001);
  m->RemoveAllStreams();
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 0);
}

TEST(MuxerProperties, PerStreamDefaultsAndUnknownIds) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  m->AddStream(0xE000, 0);
  int32_t v = 0;
  VARIANT_BOOL b = 0;
  m->get_PSTDBufferScale(0xE000, &v); EXPECT_EQ(v, 0);
  m->get_PSTDBufferSize(0xE000, &v); EXPECT_EQ(v, 0);
  m->put_PSTDBufferSize(0xE000, 0x12345); m->get_PSTDBufferSize(0xE000, &v); EXPECT_EQ(v, 0x2345);
  EXPECT_EQ(m->put_PSTDBufferScale(0xE000, -1), E_INVALIDARG);
  m->get_PSTDBufferScale(0xE000, &v); EXPECT_EQ(v, 0);
  m->get_StreamEnabled(0xE000, &b); EXPECT_EQ(b, VARIANT_TRUE);
  m->get_StreamNoData(0xE000, &b); EXPECT_EQ(b, VARIANT_FALSE);
  // Unknown StreamID: defaults, no change, no error.
  for (auto get : {&IQELPSMuxer::get_PSTDBufferScale, &IQELPSMuxer::get_PSTDBufferSize,
                   &IQELPSMuxer::get_AlignMode, &IQELPSMuxer::get_TimestampsMode}) {
    v = 0;
    EXPECT_EQ((m.Get()->*get)(0xE00F, &v), S_OK);
    EXPECT_EQ(v, -1);
  }
  EXPECT_EQ(m->put_AlignMode(0xE00F, 1), S_OK);
  b = -1;
  m->get_StreamEnabled(0xE00F, &b); EXPECT_EQ(b, VARIANT_FALSE);
  b = -1;
  m->get_StreamNoData(0xE00F, &b); EXPECT_EQ(b, VARIANT_FALSE);
  EXPECT_EQ(m->get_SectorSize(nullptr), E_POINTER);
}

TEST(MuxerParams, FileSizeAndAnyName) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ComPtr<IQELPSMuxerParams> params = QueryAs<IQELPSMuxerParams>(m);
  ASSERT_TRUE(params);
  BSTR fileSize = BstrAlloc(u"FileSize");
  BSTR lower = BstrAlloc(u"filesize");
  VARIANT v;
  VarInit(&v);
  ASSERT_EQ(params->GetAdditionalParam(fileSize, &v), S_OK);
  EXPECT_EQ(v.vt, VT_UI8);
  EXPECT_EQ(v.ullVal, 0u);

  m->AddStream(0xE000, 0);
  std::vector<uint8_t> out;
  for (const auto& s : MiniStream(3, 12)) m->SendData(0xE000, MakeSample(s).Get());
  ASSERT_EQ(Receive(m.Get(), kMuxModeEndOfInput, out), S_OK);
  ASSERT_FALSE(out.empty());
  params->GetAdditionalParam(fileSize, &v);
  EXPECT_EQ(v.ullVal, out.size());

  VARIANT untouched;
  VarInit(&untouched);
  untouched.vt = VT_I4;
  untouched.lVal = 77;
  EXPECT_EQ(params->GetAdditionalParam(lower, &untouched), S_OK);
  EXPECT_EQ(untouched.vt, VT_I4);
  EXPECT_EQ(untouched.lVal, 77);
  EXPECT_EQ(params->SetAdditionalParam(lower, untouched), S_OK);
  int32_t count = 0;
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 1);
  BstrFree(fileSize);
  BstrFree(lower);
}

// Bad input changes nothing and loses nothing already accepted.
TEST(MuxerBadInput, IgnoredSamplesAndIds) {
  const auto stream = MiniStream(3, 12);
  auto run = [&](const std::function<void(IQELPSMuxer*)>& extra) {
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    m->AddStream(0xE000, 0);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < stream.size(); ++i) {
      if (i == 5) extra(m.Get());
      EXPECT_EQ(m->SendData(0xE000, MakeSample(stream[i]).Get()), S_OK);
      EXPECT_EQ(Receive(m.Get(), 0, out), S_OK);
    }
    EXPECT_EQ(Receive(m.Get(), kMuxModeEndOfInput, out), S_OK);
    return out;
  };
  const std::vector<uint8_t> clean = run([](IQELPSMuxer*) {});
  ASSERT_FALSE(clean.empty());
  const test::TPsWalk walk = test::WalkMuxOutput(clean, 2048);
  ASSERT_EQ(walk.error, "");
  std::vector<uint8_t> es;
  for (const auto& s : stream) es.insert(es.end(), s.begin(), s.end());
  EXPECT_TRUE(walk.es.at(0xE0) == es);

  EXPECT_EQ(run([](IQELPSMuxer* m) { EXPECT_EQ(m->SendData(0xE000, nullptr), S_OK); }), clean);
  EXPECT_EQ(run([](IQELPSMuxer* m) { EXPECT_EQ(m->SendData(0xE000, MakeSample({}).Get()), S_OK); }), clean);
  EXPECT_EQ(run([&](IQELPSMuxer* m) { EXPECT_EQ(m->SendData(0xC000, MakeSample(stream[1]).Get()), S_OK); }), clean);
  // An object that is no media sample.
  EXPECT_EQ(run([&](IQELPSMuxer* m) { EXPECT_EQ(m->SendData(0xE000, m), S_OK); }), clean);
}

// Samples the video parser cannot place: data before the first sequence header is dropped
// (output as without it); a sample without a picture start code is carried as a unit without
// time stamps and advances the clock by one frame.
TEST(MuxerBadInput, UnparsableSamples) {
  const auto stream = MiniStream(3, 12);
  const std::vector<uint8_t> garbage(700, 0x5A);
  auto mux = [](const std::vector<std::vector<uint8_t>>& samples) {
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    m->AddStream(0xE000, 0);
    std::vector<uint8_t> out;
    for (const auto& s : samples) {
      m->SendData(0xE000, MakeSample(s).Get());
      Receive(m.Get(), 0, out);
    }
    Receive(m.Get(), kMuxModeEndOfInput, out);
    return out;
  };
  const std::vector<uint8_t> clean = mux(stream);
  std::vector<std::vector<uint8_t>> leading = stream;
  leading.insert(leading.begin(), garbage);
  EXPECT_EQ(mux(leading), clean);

  std::vector<std::vector<uint8_t>> inside = stream;
  inside.insert(inside.begin() + 14, garbage);  // after the second group's second picture
  const test::TPsWalk walk = test::WalkMuxOutput(mux(inside), 2048);
  ASSERT_EQ(walk.error, "");
  std::vector<uint8_t> es;
  for (const auto& s : inside) es.insert(es.end(), s.begin(), s.end());
  EXPECT_TRUE(walk.es.at(0xE0) == es);
  // The third group starts one frame period later than without the extra unit.
  const test::TPsWalk cleanWalk = test::WalkMuxOutput(clean, 2048);
  auto lastStamp = [](const test::TPsWalk& w) {
    int64_t last = -1;
    for (const test::TPesRecord& r : w.pes) last = std::max(last, r.pts);
    return last;
  };
  EXPECT_EQ(lastStamp(walk), lastStamp(cleanWalk) + 3600);
}

// An audio sample holds a format block and its extra bytes before the audio: the block is copied
// to the parser even when nothing follows it, and a sample too short for the block is ignored.
TEST(MuxerBadInput, AudioFormatBlockOnly) {
  CMuxer m;
  ASSERT_TRUE(m.AddStream(0xC000, 0));
  const std::vector<uint8_t> block = {0x50, 0x00, 0x02, 0x00, 0x80, 0xBB, 0x00, 0x00, 0xC0,
                                      0x5D, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00};
  std::vector<uint8_t> onlyExtra = block;
  onlyExtra.insert(onlyExtra.end(), {1, 2, 3, 4});
  m.SendBytes(0xC000, onlyExtra.data(), static_cast<int32_t>(onlyExtra.size()), true, 0);
  const uint8_t* copied = m.FindStream(0xC000)->parser->GetFormatBlock();
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), copied));
  m.SendBytes(0xC000, block.data(), 10, true, 0);  // shorter than a format block
  EXPECT_EQ(m.FindStream(0xC000)->parser->Storage().GetSize(), 0);
  m.Multiplex(kModeEndOfInput);
  m.WritePacks();
  const test::TPsWalk walk = test::WalkMuxOutput(m.output, 2048);
  EXPECT_EQ(walk.error, "");
  EXPECT_EQ(walk.es.count(0xC0), 0u);  // only the system header pack and the end pack
}

TEST(MuxerOutput, NothingBeforeStreamsOrReadiness) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ComPtr<IUnknown> sample;
  EXPECT_EQ(m->ReceiveData(0, sample.Out()), S_OK);
  EXPECT_FALSE(sample);
  EXPECT_EQ(m->ReceiveData(kMuxModeEndOfInput, sample.Out()), S_OK);
  EXPECT_FALSE(sample);
  EXPECT_EQ(m->ReceiveData(0, nullptr), E_POINTER);
  m->AddStream(0xE000, 0);
  const auto stream = MiniStream(1, 6);
  for (const auto& s : stream) m->SendData(0xE000, MakeSample(s).Get());
  EXPECT_EQ(m->ReceiveData(0, sample.Out()), S_OK);
  EXPECT_FALSE(sample);
}

// Writing PSTDBufferSize 0 after the format is known removes the P-STD field from the PES
// headers written afterwards.
TEST(MuxerProperties, PstdFieldFollowsProperty) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  m->AddStream(0xE000, 0);
  const auto stream = MiniStream(4, 12, 3000);
  std::vector<uint8_t> out;
  int32_t size = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    m->SendData(0xE000, MakeSample(stream[i]).Get());
    Receive(m.Get(), 0, out);
    if (i == 24) {
      m->get_PSTDBufferSize(0xE000, &size);
      // The stream's own vbv_buffer_size (112 x 2 KiB), larger than the writer's 112 KiB entry.
      EXPECT_EQ(size, 224);
      m->put_PSTDBufferSize(0xE000, 0);
    }
  }
  const size_t before = out.size();
  Receive(m.Get(), kMuxModeEndOfInput, out);
  const test::TPsWalk walk = test::WalkMuxOutput(out, 2048);
  ASSERT_EQ(walk.error, "");
  bool sawField = false, sawNoField = false;
  for (const test::TPesRecord& r : walk.pes) {
    if (r.pstdBytes == 224 * 1024) sawField = true;
    if (r.pstdBytes == 0) sawNoField = true;
  }
  EXPECT_TRUE(sawField);
  EXPECT_TRUE(sawNoField);
  EXPECT_GT(out.size(), before);
  EXPECT_EQ(walk.pes.back().pstdBytes, 0);
}

TEST(MuxerProperties, DataReenablesStreamAndSystemHeaderOnRequest) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  m->AddStream(0xE000, 0);
  const auto stream = MiniStream(4, 12);
  VARIANT_BOOL b = 0;
  m->put_StreamEnabled(0xE000, VARIANT_FALSE);
  m->get_StreamEnabled(0xE000, &b);
  EXPECT_EQ(b, VARIANT_FALSE);
  m->SendData(0xE000, MakeSample(stream[0]).Get());
  m->get_StreamEnabled(0xE000, &b);
  EXPECT_EQ(b, VARIANT_TRUE);

  std::vector<uint8_t> out;
  for (size_t i = 1; i < 30; ++i) {
    m->SendData(0xE000, MakeSample(stream[i]).Get());
    Receive(m.Get(), 0, out);
  }
  ASSERT_EQ(test::WalkMuxOutput(out, 2048).systemHeaders, 1);
  // Writing true asks for another system header pack at the next ReceiveData.
  m->put_InsertSysPacket(VARIANT_TRUE);
  for (size_t i = 30; i < stream.size(); ++i) {
    m->SendData(0xE000, MakeSample(stream[i]).Get());
    Receive(m.Get(), 0, out);
  }
  Receive(m.Get(), kMuxModeEndOfInput, out);
  const test::TPsWalk walk = test::WalkMuxOutput(out, 2048);
  EXPECT_EQ(walk.error, "");
  EXPECT_EQ(walk.systemHeaders, 2);
}

// Calls from several threads are serialised by the object's lock.
TEST(MuxerLocking, ConcurrentSendAndReceive) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  m->AddStream(0xE000, 0);
  const auto stream = MiniStream(20, 12, 500);
  std::vector<uint8_t> out;
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    while (!done) Receive(m.Get(), 0, out);
  });
  std::thread prober([&] {
    int32_t v = 0;
    VARIANT_BOOL b = 0;
    while (!done) {
      m->get_StreamsCount(&v);
      m->get_StreamNoData(0xE000, &b);
      m->get_PSTDBufferSize(0xE000, &v);
    }
  });
  for (const auto& s : stream) m->SendData(0xE000, MakeSample(s).Get());
  done = true;
  receiver.join();
  prober.join();
  Receive(m.Get(), kMuxModeEndOfInput, out);
  const test::TPsWalk walk = test::WalkMuxOutput(out, 2048);
  ASSERT_EQ(walk.error, "");
  std::vector<uint8_t> es;
  for (const auto& s : stream) es.insert(es.end(), s.begin(), s.end());
  EXPECT_TRUE(walk.es.at(0xE0) == es);
}

#define SLOT(I, fn, n) \
  EXPECT_EQ(qelps::testing::VtableSlot(&I::fn), n) << #I "::" #fn

TEST(MuxerInterfaceSlots, OperationsLandWhereNumbered) {
  SLOT(IQELMuxerTemplate, Reset, 7);
  SLOT(IQELMuxerTemplate, ReceiveData, 8);
  SLOT(IQELMuxerTemplate, SendData, 9);
  SLOT(IQELMuxerTemplate, get_StreamsCount, 10);
  SLOT(IQELMuxerTemplate, RemoveAllStreams, 15);
  SLOT(IQELMuxerTemplate, get_StreamNoData, 18);
  SLOT(IQELPSMuxer, Reset, 7);
  SLOT(IQELPSMuxer, get_PSTDBufferScale, 19);
  SLOT(IQELPSMuxer, put_TimestampsMode, 26);
  SLOT(IQELPSMuxer, get_SectorSize, 27);
  SLOT(IQELPSMuxer, put_MuxRate, 46);
  SLOT(IQELDVDMuxer, get_VOBID, 47);
  SLOT(IQELDVDMuxer, CellAdd, 57);
  SLOT(IQELDVDMuxer, put_LastPTM, 65);
  SLOT(IQELPSMuxerParams, SetAdditionalParam, 7);
  SLOT(IQELPSMuxerParams, GetAdditionalParam, 8);
}

TEST(MuxerInterfaces, QueryEveryInterfaceOfTheClass) {
  ComPtr<IQELPSMuxer> m = MakeMuxer();
  ASSERT_TRUE(m);
  EXPECT_TRUE(QueryAs<IQELMuxerTemplate>(m));
  EXPECT_TRUE(QueryAs<IQELPSMuxerParams>(m));
  EXPECT_TRUE(QueryAs<IDispatch>(m));
  EXPECT_FALSE(QueryAs<IQELDVDMuxer>(m));
  ComPtr<IUnknown> a = QueryAs<IUnknown>(m);
  ComPtr<IUnknown> b = QueryAs<IUnknown>(QueryAs<IQELPSMuxerParams>(m));
  EXPECT_EQ(a.Get(), b.Get());
}

}  // namespace
}  // namespace qelps

#include "support/PstdModel.h"

namespace qelps {
namespace {

// A mux rate set below what the streams carry is raised to what a rate of 0 computes, and
// the ReceiveData that starts multiplexing says so with S_FALSE; a rate that suffices, and
// a preset's own rate, are kept.
TEST(MuxerProperties, MuxRateBelowTheStreamsNeedIsRaised) {
  struct TCase {
    int preset;
    int32_t muxRate;       // -1: not set
    uint32_t bitRateValue; // video nominal rate, 400 bit/s units
    bool raised;
    int32_t headerRate;    // -1: as without a rate
  };
  auto run = [](const TCase& c, std::vector<HRESULT>& results) {
    ComPtr<IQELPSMuxer> m = MakeMuxer();
    m->Reset(c.preset);
    if (c.muxRate >= 0) {
      EXPECT_EQ(m->put_MuxRate(c.muxRate), S_OK);
    }
    m->AddStream(0xE000, 0);
    std::vector<uint8_t> out;
    for (const auto& s : MiniStream(3, 12, 3000, c.bitRateValue)) {
      m->SendData(0xE000, MakeSample(s).Get());
      results.push_back(Receive(m.Get(), 0, out));
    }
    results.push_back(Receive(m.Get(), kMuxModeEndOfInput, out));
    return out;
  };
  // The pictures carry 75000 bytes/s (about 1530 units with the pack overhead), whatever
  // their nominal rate says.
  for (const TCase c : {TCase{2, 1, 12000, true, -1}, TCase{2, 1400, 12000, true, -1}, TCase{0, 100, 12000, true, -1},
                        TCase{2, 1700, 30000, false, 1700}, TCase{2, 40000, 12000, false, 40000},
                        TCase{5, -1, 30000, false, 25200}}) {
    SCOPED_TRACE("preset " + std::to_string(c.preset) + ", rate " + std::to_string(c.muxRate));
    std::vector<HRESULT> results, plainResults;
    const std::vector<uint8_t> out = run(c, results);
    EXPECT_EQ(std::count(results.begin(), results.end(), S_FALSE), c.raised ? 1 : 0);
    EXPECT_EQ(std::count(results.begin(), results.end(), S_OK), long(results.size()) - (c.raised ? 1 : 0));
    const test::TPstdReport r = test::CheckPstd(out);
    if (c.headerRate == -1) {
      // Raised means: the same stream a rate of 0 gives.
      const std::vector<uint8_t> plain = run({c.preset, -1, c.bitRateValue, false, -1}, plainResults);
      EXPECT_TRUE(out == plain);
      EXPECT_TRUE(r.Clean()) << r.Summary();
    } else {
      EXPECT_EQ(r.muxRate, c.headerRate);
    }
  }
}

}  // namespace
}  // namespace qelps
