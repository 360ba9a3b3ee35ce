// A host that knows the library only as a file: it loads libqelpscore3.so with dlopen,
// creates every class by identifier through DllGetClassObject, and drives the multiplexers
// through IDispatch::Invoke alone (names resolved with GetIDsOfNames). Its program streams
// must be byte-identical to those of an early-bound run of the same input, and the
// demultiplexer it loads must hand out the same frames.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"
#include "qelps/AudioFormatBlock.h"
#include "support/AudioFixtures.h"
#include "support/AudioMuxHost.h"
#include "support/M2vSplitter.h"
#include "support/Peers.h"

namespace qelps {
namespace {

using Bytes = std::vector<uint8_t>;

// The shared library as built, loaded like a plug-in.
class CLoadedModule {
 public:
  // RTLD_LOCAL keeps the module's symbols out of the lookup of the rest of the program, which is
  // linked with the same library. On failure the pointers stay null and Loaded() answers false.
  CLoadedModule() {
    const std::string path = std::string(QELPS_BINARY_DIR) + "/src/libqelpscore3.so.1";
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    getClassObject_ = reinterpret_cast<TDllGetClassObject>(::dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<TDllCanUnloadNow>(::dlsym(handle_, "DllCanUnloadNow"));
  }
  // Objects made by the module run code inside it, so they must be released before this. The tests
  // declare the module first, which makes it the last local destroyed.
  ~CLoadedModule() {
    if (handle_) ::dlclose(handle_);
  }
  bool Loaded() const { return getClassObject_ && canUnloadNow_; }
  // Meaningful only after Loaded() has answered false. dlerror also clears its message, so a
  // second call would not repeat it.
  const char* Error() const { return handle_ ? "entry points missing" : ::dlerror(); }
  // Calls through the pointer unchecked, as Create does, so Loaded() must have been true.
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }

  // An object of the class, asked for iid, through the module's class factory.
  template <class I>
  ComPtr<I> Create(const CLSID& clsid) const {
    // The factory is released on return, leaving the object as the only thing this call keeps
    // alive in the module. A failed step yields a null pointer, which the caller has to test.
    ComPtr<IClassFactory> factory;
    ComPtr<I> object;
    if (getClassObject_(clsid, IID_IClassFactory, factory.OutVoid()) == S_OK)
      factory->CreateInstance(nullptr, I::Iid(), object.OutVoid());
    return object;
  }

 private:
  void* handle_ = nullptr;
  TDllGetClassObject getClassObject_ = nullptr;
  TDllCanUnloadNow canUnloadNow_ = nullptr;
};

// Late-bound calls by member name.
class CLateBound {
 public:
  // The pointer is borrowed without a reference of its own; the caller keeps the object alive
  // while this wrapper is in use.
  explicit CLateBound(IDispatch* d) : d_(d) {}
  DISPID Id(const char16_t* name) const {
    const OLECHAR* names[] = {name};
    // A failed lookup records a test failure and leaves DISPID_UNKNOWN, with which Call still goes
    // on to Invoke.
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(d_->GetIDsOfNames(IID_IUnknown, names, 1, 1033, &id), S_OK);
    return id;
  }
  // args in declared order; answers the result variant (caller clears it).
  HRESULT Call(const char16_t* name, uint16_t flags, std::vector<VARIANT> args, VARIANT* result = nullptr) const {
    // Automation expects the arguments last first: AddStream(0xE000, 0) travels as {0, 0xE000}.
    // The vector is taken by value, so the caller's order is untouched.
    std::reverse(args.begin(), args.end());
    DISPID named = DISPID_PROPERTYPUT;
    // In a property put the new value must be passed as a named argument with the id
    // DISPID_PROPERTYPUT; other calls have no named arguments.
    const bool put = flags == DISPATCH_PROPERTYPUT;
    DISPPARAMS p{args.data(), put ? &named : nullptr, uint32_t(args.size()), put ? 1u : 0u};
    return d_->Invoke(Id(name), IID_IUnknown, 1033, flags, &p, result, nullptr, nullptr);
  }

 private:
  IDispatch* d_;
};

VARIANT Int(int32_t v) {
  VARIANT x;
  VarInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
// The caller must hold its own reference until the call is over and must not clear this variant,
// as that would release a reference never taken.
VARIANT Object(IUnknown* p) {
  VARIANT x;
  VarInit(&x);
  x.vt = VT_UNKNOWN;
  x.punkVal = p;  // borrowed: Invoke does not take it over
  return x;
}

// One input sample for the multiplexer.
struct TSend {
  uint16_t stream;
  Bytes bytes;
  double timeMs;  // < 0: none
};

// Video pictures and MPEG audio frames interleaved in decoding-time order.
std::vector<TSend> MuxInput() {
  std::vector<TSend> sends;
  const Bytes m2v = test::ReadFileBytes(test::VideoFixturePath(1));
  test::TMuxAudioInput audio;
  EXPECT_TRUE(test::PrepareAudioInput(0xC000, test::AudioFixtureBytes(test::AudioFixture::kMp2_48k_192k), 0.0, audio));
  const auto pictures = test::SplitM2v(m2v);
  struct TAt {
    // Sort key in milliseconds of decoding time, kept apart from the sample's own time, which for
    // video is the display time.
    double order;
    TSend send;
  };
  std::vector<TAt> all;
  int displayBase = 0, inGop = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    // Temporal references start again in each group, so the size of the finished group is added to
    // the base. After a first group of 12 pictures, a picture with temporal reference 2 is shown
    // at (12 + 2) * 40 = 560 ms.
    if (pictures[i].gop) displayBase += std::exchange(inGop, 0);
    ++inGop;
    const double pts = (displayBase + pictures[i].temporalReference) * 40.0;
    // Decoding runs one 40 ms frame ahead: picture 0 sorts at -40 ms and picture 1 at 0.
    all.push_back({(double(i) - 1) * 40.0, {0xE000, test::SampleBytes(m2v, pictures[i]), pts}});
  }
  uint8_t head[TAudioFormatBlock::kSize];
  audio.block.Write(head);
  for (size_t i = 0; i < audio.sampleStarts.size(); ++i) {
    // A sample ends where the next one starts, and the last one runs to the end of the stream.
    // Each carries the format block in front of its frame data.
    const size_t to = i + 1 < audio.sampleStarts.size() ? audio.sampleStarts[i + 1] : audio.es.size();
    Bytes b(head, head + sizeof head);
    b.insert(b.end(), audio.es.begin() + std::ptrdiff_t(audio.sampleStarts[i]), audio.es.begin() + std::ptrdiff_t(to));
    all.push_back({audio.sampleTimesMs[i], {0xC000, b, audio.sampleTimesMs[i]}});
  }
  // The sort must be stable: on equal times, such as picture 1 and audio at 0 ms, the video pushed
  // first stays first, so both runs get one fixed order.
  std::stable_sort(all.begin(), all.end(), [](const TAt& a, const TAt& b) { return a.order < b.order; });
  for (TAt& a : all) sends.push_back(std::move(a.send));
  return sends;
}

ComPtr<ISampleData> Fill(ComPtr<ISampleData> s, const Bytes& bytes, double timeMs) {
  // A missing object or a failed allocation gives null, which the callers pass on as the sample.
  if (!s || Failed(s->Allocate(int32_t(bytes.size())))) return nullptr;
  uint8_t* p = nullptr;
  s->get_Buffer(&p);
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  if (timeMs >= 0) s->put_Time(timeMs);
  return s;
}

void Append(IUnknown* sample, Bytes& out) {
  // A null sample means that nothing was ready and adds nothing. The function returns void because
  // ASSERT_TRUE leaves it with a plain return.
  if (!sample) return;
  ComPtr<ISampleData> data = QueryAs<ISampleData>(sample);
  ASSERT_TRUE(data);
  uint8_t* p = nullptr;
  int32_t n = 0;
  data->get_Buffer(&p);
  data->get_DataSize(&n);
  if (p && n > 0) out.insert(out.end(), p, p + n);
}

// The early-bound run, through the library linked into this program.
template <class I>
Bytes MuxEarly(const CLSID& clsid, int32_t preset, const std::vector<TSend>& input) {
  ComPtr<I> m;
  EXPECT_EQ(QelCreateInstance(clsid, m.Out()), S_OK);
  Bytes out;
  if (!m) return out;
  EXPECT_EQ(m->Reset(preset), S_OK);
  EXPECT_EQ(m->AddStream(0xE000, 0), S_OK);
  EXPECT_EQ(m->AddStream(0xC000, 0), S_OK);
  // Chosen at compile time, so the interface of the plain multiplexer need not have CellAdd.
  // MuxLate makes the same choice at run time from the class id.
  if constexpr (std::is_same_v<I, IQELDVDMuxer>) {
    EXPECT_EQ(m->CellAdd(1, 1), S_OK);
  }
  for (const TSend& s : input) {
    ComPtr<ISampleData> sample;
    QelCreateInstance(CLSID_SampleData, sample.Out());
    // The temporary returned by Fill holds the sample until the end of the full statement, so the
    // raw pointer stays valid through SendData.
    EXPECT_EQ(m->SendData(s.stream, Fill(sample, s.bytes, s.timeMs).Get()), S_OK);
    ComPtr<IUnknown> got;
    EXPECT_EQ(m->ReceiveData(0, got.Out()), S_OK);
    Append(got.Get(), out);
  }
  // The end-of-input call comes once, after the last sample, and collects the output still held
  // back.
  ComPtr<IUnknown> got;
  EXPECT_EQ(m->ReceiveData(kMuxModeEndOfInput, got.Out()), S_OK);
  Append(got.Get(), out);
  return out;
}

// The same run through the loaded module, every multiplexer call late-bound.
Bytes MuxLate(const CLoadedModule& module, const CLSID& clsid, int32_t preset, const std::vector<TSend>& input) {
  // The calls follow MuxEarly one for one, including a receive after each send. A change of
  // sequence in one function has to be made in the other too, or the byte comparison loses its
  // meaning.
  ComPtr<IDispatch> m = module.Create<IDispatch>(clsid);
  Bytes out;
  EXPECT_TRUE(m);
  if (!m) return out;
  const CLateBound late(m.Get());
  EXPECT_EQ(late.Call(u"Reset", DISPATCH_METHOD, {Int(preset)}), S_OK);
  EXPECT_EQ(late.Call(u"AddStream", DISPATCH_METHOD, {Int(0xE000), Int(0)}), S_OK);
  EXPECT_EQ(late.Call(u"AddStream", DISPATCH_METHOD, {Int(0xC000), Int(0)}), S_OK);
  if (clsid == CLSID_QELDVDMuxer) {
    EXPECT_EQ(late.Call(u"CellAdd", DISPATCH_METHOD, {Int(1), Int(1)}), S_OK);
  }
  VARIANT r;
  VarInit(&r);
  auto receive = [&](int32_t mode) {
    EXPECT_EQ(late.Call(u"ReceiveData", DISPATCH_METHOD, {Int(mode)}, &r), S_OK);
    // The type is VT_UNKNOWN even when no output is ready; the pointer is then null and Append
    // skips it. VarClear releases the object and readies the variant for the next call.
    EXPECT_EQ(r.vt, VT_UNKNOWN);
    Append(r.punkVal, out);
    VarClear(&r);
  };
  for (const TSend& s : input) {
    ComPtr<ISampleData> sample = Fill(module.Create<ISampleData>(CLSID_SampleData), s.bytes, s.timeMs);
    EXPECT_EQ(late.Call(u"SendData", DISPATCH_METHOD, {Int(s.stream), Object(sample.Get())}), S_OK);
    receive(0);
  }
  receive(kMuxModeEndOfInput);
  VARIANT name;
  VarInit(&name);
  name.vt = VT_BSTR;
  // This string belongs to the function, and the argument list only copies the pointer, so it is
  // freed once, by VarClear below.
  name.bstrVal = BstrFromUtf8("FileSize");
  EXPECT_EQ(late.Call(u"GetAdditionalParam", DISPATCH_METHOD, {name}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UI8);
  // Asked after the end-of-input receive, when the total has to equal all the bytes collected in
  // out.
  EXPECT_EQ(r.ullVal, out.size()) << "bytes handed out";
  VarClear(&name);
  VarClear(&r);
  return out;
}

TEST(DispatchHost, LoadedModuleCreatesEveryClassByIdentifier) {
  CLoadedModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  const CLSID classes[] = {CLSID_QELPSMuxer,   CLSID_QELDVDMuxer,     CLSID_QELPSDemuxer,
                           CLSID_QELm2vDemuxer, CLSID_SampleData,      CLSID_CompressedVideoSample,
                           CLSID_CompressedAudioSample, CLSID_VideoFormatInfo, CLSID_AudioFormatInfo,
                           CLSID_AudioProbe,    CLSID_QELDVDButtonInfo, CLSID_QELDVDHighlightPacket,
                           CLSID_QELDVDPCIPacket, CLSID_QELDVDDSIPacket, CLSID_QELDVDRDIPacket};
  for (const CLSID& c : classes) {
    ComPtr<IUnknown> object = module.Create<IUnknown>(c);
    EXPECT_TRUE(object) << FormatGuid(c);
    // The factory is already gone, so the object alone must hold the module. It is released at the
    // end of each pass, which brings the count back to zero for the check after the loop.
    EXPECT_EQ(module.CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "the loaded module keeps its own count";
}

TEST(DispatchHost, LateBoundMultiplexingEqualsEarlyBound) {
  CLoadedModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  const std::vector<TSend> input = MuxInput();
  // These minimum sizes keep two empty or tiny outputs from passing as equal.
  ASSERT_GT(input.size(), 50u);
  const Bytes early = MuxEarly<IQELPSMuxer>(CLSID_QELPSMuxer, kMuxPresetMpeg2, input);
  ASSERT_GT(early.size(), 100000u);
  EXPECT_EQ(early.size() % 2048, 0u);
  const Bytes late = MuxLate(module, CLSID_QELPSMuxer, kMuxPresetMpeg2, input);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both streams in full; the sizes
  // are given instead.
  EXPECT_TRUE(late == early) << "late " << late.size() << " bytes, early " << early.size();

  const Bytes earlyDvd = MuxEarly<IQELDVDMuxer>(CLSID_QELDVDMuxer, kMuxPresetDvd, input);
  ASSERT_GT(earlyDvd.size(), 100000u);
  const Bytes lateDvd = MuxLate(module, CLSID_QELDVDMuxer, kMuxPresetDvd, input);
  EXPECT_TRUE(lateDvd == earlyDvd) << "late " << lateDvd.size() << " bytes, early " << earlyDvd.size();
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

// Frames of one stream, each as its bytes.
using Frames = std::vector<Bytes>;

TEST(DispatchHost, LoadedDemultiplexerHandsOutTheSameFrames) {
  CLoadedModule module;
  ASSERT_TRUE(module.Loaded()) << module.Error();
  const Bytes ps = MuxEarly<IQELPSMuxer>(CLSID_QELPSMuxer, kMuxPresetMpeg2, MuxInput());
  ASSERT_FALSE(ps.empty());

  // Template operations are early-bound only; the demultiplexer's own members (ReceiveAudio,
  // SystemTime, the settings) go through Invoke.
  auto run = [&](ComPtr<IQELPSDemuxer> d, ComPtr<ISampleData> input, bool late, Frames& video, Frames& audio,
                 double& systemTime) {
    // A failed assertion leaves only this lambda, not the test; the size checks after both runs
    // then stop it.
    ASSERT_TRUE(d && input);
    const CLateBound lb(d.Get());
    if (late) {
      // VARIANT_TRUE is -1, passed here as a 32-bit integer, so Invoke has to convert it to the
      // property's type.
      EXPECT_EQ(lb.Call(u"put_AutoCorrect", DISPATCH_PROPERTYPUT, {Int(-1)}), S_OK);
    } else {
      EXPECT_EQ(d->put_AutoCorrect(VARIANT_TRUE), S_OK);
    }
    // The whole program stream goes in as one sample, where -1 leaves the time unset, and the null
    // call follows before anything is pulled.
    EXPECT_EQ(d->SendData(Fill(input, ps, -1).Get(), nullptr), S_OK);
    EXPECT_EQ(d->SendData(nullptr, nullptr), S_OK);
    for (;;) {
      ComPtr<IUnknown> f;
      EXPECT_EQ(d->ReceiveData(0xE000, f.Out()), S_OK);
      if (!f) break;
      Bytes b;
      Append(f.Get(), b);
      video.push_back(b);
    }
    for (;;) {
      Bytes b;
      if (late) {
        VARIANT r;
        VarInit(&r);
        VARIANT duration;
        VarInit(&duration);
        duration.vt = VT_R8;
        duration.dblVal = 100.0;
        // Both modes ask with the same 100.0, since another value could cut the audio at other
        // places and make the lists differ.
        EXPECT_EQ(lb.Call(u"ReceiveAudio", DISPATCH_METHOD, {Int(0xC000), duration}, &r), S_OK);
        Append(r.punkVal, b);
        VarClear(&r);
      } else {
        ComPtr<IUnknown> f;
        EXPECT_EQ(d->ReceiveAudio(0xC000, 100.0, f.Out()), S_OK);
        Append(f.Get(), b);
      }
      // No object and an object without bytes both end the loop.
      if (b.empty()) break;
      audio.push_back(b);
    }
    if (late) {
      VARIANT r;
      VarInit(&r);
      EXPECT_EQ(lb.Call(u"SystemTime", DISPATCH_PROPERTYGET, {}, &r), S_OK);
      EXPECT_EQ(r.vt, VT_R8);
      systemTime = r.dblVal;
    } else {
      d->get_SystemTime(&systemTime);
    }
  };
  Frames earlyVideo, earlyAudio, lateVideo, lateAudio;
  // The start values differ, so two runs that never wrote a time could not compare equal.
  double earlyTime = -1, lateTime = -2;
  {
    ComPtr<IQELPSDemuxer> d;
    ComPtr<ISampleData> s;
    QelCreateInstance(CLSID_QELPSDemuxer, d.Out());
    QelCreateInstance(CLSID_SampleData, s.Out());
    run(d, s, false, earlyVideo, earlyAudio, earlyTime);
  }
  // The module's objects are handed over as temporaries and are gone after this statement, which
  // the final CanUnloadNow check relies on.
  run(module.Create<IQELPSDemuxer>(CLSID_QELPSDemuxer), module.Create<ISampleData>(CLSID_SampleData), true, lateVideo,
      lateAudio, lateTime);
  ASSERT_GT(earlyVideo.size(), 20u);
  ASSERT_GT(earlyAudio.size(), 5u);
  EXPECT_TRUE(lateVideo == earlyVideo);
  EXPECT_TRUE(lateAudio == earlyAudio);
  EXPECT_EQ(lateTime, earlyTime);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace qelps
