// The module entry points and class factories, as a host on this platform uses them.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "module/ClassTable.h"
#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

// A well-formed identifier that the module is expected not to know.
constexpr CLSID kUnknownClass = MakeGuid("{0BADC0DE-0000-4000-8000-000000000001}");

// Every class a host may create, with an interface it must answer.
struct TClassCase {
  // Used only to label failures inside the loops over the table.
  const char* name;
  const CLSID* clsid;
  const IID* iid;
};
const TClassCase kClasses[] = {
    {"CQELPSMuxer", &CLSID_QELPSMuxer, &IID_IQELPSMuxer},
    {"CQELDVDMuxer", &CLSID_QELDVDMuxer, &IID_IQELDVDMuxer},
    {"CQELPSDemuxer", &CLSID_QELPSDemuxer, &IID_IQELPSDemuxer},
    {"CQELm2vDemuxer", &CLSID_QELm2vDemuxer, &IID_IQELm2vDemuxer},
    {"CQELDVDButtonInfo", &CLSID_QELDVDButtonInfo, &IID_IQELDVDButtonInfo},
    {"CQELDVDHighlightPacket", &CLSID_QELDVDHighlightPacket, &IID_IQELDVDHighlightPacket},
    {"CQELDVDPCIPacket", &CLSID_QELDVDPCIPacket, &IID_IQELDVDPCIPacket},
    {"CQELDVDDSIPacket", &CLSID_QELDVDDSIPacket, &IID_IQELDVDDSIPacket},
    {"CQELDVDRDIPacket", &CLSID_QELDVDRDIPacket, &IID_IQELDVDRDIPacket},
    {"SampleData", &CLSID_SampleData, &IID_ISampleData},
};

// A failed lookup is recorded without stopping the test, and the returned pointer may then be
// null. Callers that go on to use it should check it first when a crash would hide the failure.
ComPtr<IClassFactory> Factory(const CLSID& clsid) {
  ComPtr<IClassFactory> f;
  EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, f.OutVoid()), S_OK);
  return f;
}

// Asks for each factory twice, through different interfaces, and then makes two objects from it.
// The factory must be the same both times, the objects must differ.
TEST(ModuleEntryPoints, EveryClassHasOneCachedFactoryThatCreatesIt) {
  for (const TClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IClassFactory> first = Factory(*c.clsid);
    ASSERT_TRUE(first);
    ComPtr<IUnknown> asUnknown;
    ASSERT_EQ(DllGetClassObject(*c.clsid, IID_IUnknown, asUnknown.OutVoid()), S_OK);
    // Both sides are compared as IUnknown pointers, because pointers to different interfaces of
    // one object need not be equal.
    EXPECT_EQ(static_cast<IUnknown*>(first.Get()), asUnknown.Get()) << "the factory is made once and cached";
    ComPtr<IUnknown> object;
    ASSERT_EQ(first->CreateInstance(nullptr, *c.iid, object.OutVoid()), S_OK);
    ASSERT_TRUE(object);
    // The first object is still held here, so the second cannot reuse its address and the
    // inequality below means two separate objects.
    ComPtr<IUnknown> other;
    ASSERT_EQ(first->CreateInstance(nullptr, *c.iid, other.OutVoid()), S_OK);
    EXPECT_NE(object.Get(), other.Get());
  }
}

TEST(ModuleEntryPoints, RefusalsOfDllGetClassObject) {
  // A non-null starting value shows that a refusal really clears the output pointer. It is set
  // again before the later check for the same reason.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(DllGetClassObject(kUnknownClass, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllGetClassObject(CLSID_QELPSMuxer, IID_IClassFactory, nullptr), E_POINTER);
  out = reinterpret_cast<void*>(1);
  // The class is known, but its factory does not answer the interfaces of the objects it creates.
  EXPECT_EQ(DllGetClassObject(CLSID_QELPSMuxer, IID_IQELPSMuxer, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

// A controlling object for aggregation tests.
struct COuter final : IUnknown {
  // The outer object lives on the stack, so its reference counts are fixed numbers and Release
  // never destroys it. Since it refuses each interface asked for, an interface obtained during
  // aggregation must have come from the inner object.
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
};

// With an outer object the factory accepts a request for IUnknown and refuses the class's own
// interface and IDispatch. The IUnknown it returns is the inner object's own identity, through
// which the creator controls the inner object's lifetime.
TEST(ModuleEntryPoints, FactoryAggregatesOnlyForTheIdentityInterface) {
  COuter outer;
  for (const TClassCase& c : kClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IClassFactory> f = Factory(*c.clsid);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->CreateInstance(&outer, *c.iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(f->CreateInstance(&outer, IID_IDispatch, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(f->CreateInstance(nullptr, *c.iid, nullptr), E_POINTER);
    IUnknown* inner = nullptr;
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    // The inner identity answers the class's own interfaces.
    ComPtr<IUnknown> own;
    EXPECT_EQ(inner->QueryInterface(*c.iid, own.OutVoid()), S_OK);
    // This interface must be given back while the inner object still exists. Left to the end of
    // the loop body, the smart pointer would release it after the inner object had gone.
    own.Reset();
    inner->Release();
  }
}

// Follows the module's answer through objects and locks. Both kinds of hold are counted for the
// whole process, so the test first requires that nothing is left over from earlier tests.
TEST(ModuleEntryPoints, CanUnloadOnlyWithoutLiveObjectsOrServerLocks) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK) << "an earlier test left an object alive";
  ComPtr<IClassFactory> f = Factory(CLSID_QELPSMuxer);
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "a factory alone does not hold the module";
  {
    ComPtr<IQELPSMuxer> muxer;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IQELPSMuxer, muxer.OutVoid()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // An aggregated inner object counts as well.
    ComPtr<IUnknown> aggregated;
    COuter outer;
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, aggregated.OutVoid()), S_OK);
    // Dropping the ordinary object leaves the aggregated one as the sole holder, so the next
    // answer depends on it alone.
    muxer.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  EXPECT_EQ(f->LockServer(1), S_OK);
  // Locks are counted, not just switched on: after two locks, one unlock still leaves the module
  // held and the second frees it.
  EXPECT_EQ(f->LockServer(1), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(f->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(f->LockServer(0), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
  // An unlock too many must not hide a live object.
  EXPECT_EQ(f->LockServer(0), E_UNEXPECTED);
  ComPtr<IUnknown> alive;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, alive.OutVoid()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
}

// Eight threads race for the factory of one class and also create and release an object each,
// which exercises the first lookup and the object count together.
TEST(ModuleEntryPoints, ThreadsAskingAtOnceGetTheSameFactory) {
  constexpr int kThreads = 8;
  // Sized before the threads start and written by each thread at its own index, so the slots need
  // no lock.
  std::vector<IUnknown*> got(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      IClassFactory* f = nullptr;
      if (DllGetClassObject(CLSID_QELPSDemuxer, IID_IClassFactory, reinterpret_cast<void**>(&f)) == S_OK) {
        // Kept for comparison only. The thread gives up its reference below, so the pointer must
        // not be used to call the factory afterwards.
        got[i] = f;
        IUnknown* object = nullptr;
        if (f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)) == S_OK) object->Release();
        f->Release();
      }
    });
  for (std::thread& t : threads) t.join();
  for (IUnknown* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_NE(got[0], nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Checks a component's own description: its class identifier, its name, its default interface and
// its outgoing event interface. GUID_NULL in the last column marks a class without events.
TEST(ModuleEntryPoints, ComponentClassesDescribeThemselves) {
  struct {
    const CLSID* clsid;
    const IID* iid;
    const char* name;
    const IID* events;
  } const cases[] = {
      {&CLSID_QELPSMuxer, &IID_IQELPSMuxer, "CQELPSMuxer", &GUID_NULL},
      {&CLSID_QELDVDMuxer, &IID_IQELDVDMuxer, "CQELDVDMuxer", &IID__IQELDVDMuxerEvents},
      {&CLSID_QELPSDemuxer, &IID_IQELPSDemuxer, "CQELPSDemuxer", &GUID_NULL},
      {&CLSID_QELm2vDemuxer, &IID_IQELm2vDemuxer, "CQELm2vDemuxer", &GUID_NULL},
      {&CLSID_QELDVDButtonInfo, &IID_IQELDVDButtonInfo, "CQELDVDButtonInfo", &GUID_NULL},
      {&CLSID_QELDVDHighlightPacket, &IID_IQELDVDHighlightPacket, "CQELDVDHighlightPacket", &GUID_NULL},
      {&CLSID_QELDVDPCIPacket, &IID_IQELDVDPCIPacket, "CQELDVDPCIPacket", &GUID_NULL},
      {&CLSID_QELDVDDSIPacket, &IID_IQELDVDDSIPacket, "CQELDVDDSIPacket", &GUID_NULL},
      {&CLSID_QELDVDRDIPacket, &IID_IQELDVDRDIPacket, "CQELDVDRDIPacket", &GUID_NULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IUnknown> object;
    ASSERT_EQ(Factory(*c.clsid)->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()), S_OK);
    auto info = QueryAs<IProvideClassInfo2>(object);
    ASSERT_TRUE(info);
    auto base = QueryAs<IProvideClassInfo>(object);
    ASSERT_TRUE(base);
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(info->GetClassInfo(type.Out()), S_OK);
    GUID guid{};
    type->GetGuid(&guid);
    EXPECT_EQ(guid, *c.clsid);
    uint32_t kind = 0;
    type->GetTypeKind(&kind);
    EXPECT_EQ(kind, TKIND_COCLASS);
    BSTR name = nullptr;
    // MEMBERID_NIL asks for the name of the type itself instead of one of its members. The
    // returned string belongs to the caller and is freed below.
    ASSERT_EQ(type->GetDocumentation(MEMBERID_NIL, &name, nullptr), S_OK);
    EXPECT_EQ(BstrToUtf8(name), c.name);
    BstrFree(name);
    // The first implemented interface is the default one.
    ComPtr<ITypeInfo> first;
    int32_t flags = 0;
    ASSERT_EQ(type->GetImplType(0, &flags, first.Out()), S_OK);
    first->GetGuid(&guid);
    EXPECT_EQ(guid, *c.iid);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    // Preset to something no row expects, so a GUID_NULL result proves that the call wrote it.
    guid = IID_IUnknown;
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(guid, *c.events) << "the outgoing interface";
    EXPECT_EQ(info->GetGUID(7, &guid), E_INVALIDARG);
  }
  // Media sample classes are creatable, not component classes of this module.
  ComPtr<IUnknown> sample;
  ASSERT_EQ(Factory(CLSID_SampleData)->CreateInstance(nullptr, IID_IUnknown, sample.OutVoid()), S_OK);
  EXPECT_FALSE(QueryAs<IProvideClassInfo2>(sample));
}

// Walks the descriptions by index until the call stops returning S_OK, then compares the number of
// steps with the class table. The end is reported as S_FALSE, not as an error.
TEST(ModuleEntryPoints, ClassDescriptionsFollowTheClassTable) {
  uint32_t registered = 0;
  uint32_t index = 0;
  TQelClassDescription d{};
  for (; QelGetClassDescription(index, &d) == S_OK; ++index) {
    ASSERT_NE(d.className, nullptr);
    // An entry without a ProgID counts towards the table size but not towards the registered
    // classes.
    if (!d.progId) continue;
    ++registered;
    EXPECT_EQ(std::string(d.friendlyName), std::string(d.className) + " Object");
    // Skipping the first letter of the class name turns CQELPSMuxer into QELPSCore3.QELPSMuxer.1.
    EXPECT_EQ(std::string(d.progId), std::string("QELPSCore3.") + (d.className + 1) + ".1");
  }
  EXPECT_EQ(index, ClassTable().size());
  EXPECT_EQ(QelGetClassDescription(index, &d), S_FALSE);
  EXPECT_EQ(QelGetClassDescription(0, nullptr), E_POINTER);
  // The same number as the component classes listed in the test before this one.
  EXPECT_EQ(registered, 9u);
}

}  // namespace
}  // namespace qelps
