// Late binding of every class in the class table driven with wrong calls: every member under
// every call kind, with too few, the right number and too many arguments of every variant
// type (null strings, null objects, null by-reference pointers, foreign objects, numbers at
// their limits, unknown types), named arguments that name nothing, null parameter blocks and
// name lookups with null names. Every call returns a result; a wrong count or an argument that
// does not convert is refused with its own code.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "module/ClassTable.h"
#include "module/TypeLibrary.h"
#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/NavData.h"
#include "qelps/Samples.h"
#include "qelps/Variant.h"

namespace qelps::test {
namespace {

// Argument values of every kind; owned by the pool, passed to calls as shallow copies.
class CArgPool {
 public:
  CArgPool() {
    ComPtr<ISampleData> s;
    QelCreateInstance(CLSID_SampleData, s.Out());
    foreign_ = ComPtr<IUnknown>(s.Get());
    auto add = [&](VARTYPE vt, auto set) {
      VARIANT v;
      VarInit(&v);
      v.vt = vt;
      set(v);
      values_.push_back(v);
    };
    add(VT_EMPTY, [](VARIANT&) {});
    add(VT_NULL, [](VARIANT&) {});
    for (int32_t i : {0, -1, 1, 0xE000, 0xBD20, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
      add(VT_I4, [i](VARIANT& v) { v.lVal = i; });
    add(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFFu; });
    add(VT_I8, [](VARIANT& v) { v.llVal = std::numeric_limits<int64_t>::min(); });
    add(VT_UI8, [](VARIANT& v) { v.ullVal = ~uint64_t{0}; });
    add(VT_I2, [](VARIANT& v) { v.iVal = -32768; });
    add(VT_UI1, [](VARIANT& v) { v.bVal = 255; });
    add(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; });
    add(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; });
    for (double d : {std::nan(""), double(INFINITY), -1e300, 0.5, -0.0})
      add(VT_R8, [d](VARIANT& v) { v.dblVal = d; });
    // Paths that cannot be made, so that no call leaves files behind.
    for (const char* s : {"", "12", "true", "/proc/nonexistent-qelps/x.vob", "\xff\xfe garbage"})
      add(VT_BSTR, [s](VARIANT& v) { v.bstrVal = BstrFromUtf8(s); });
    add(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; });
    add(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; });
    add(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; });
    add(VT_UNKNOWN, [this](VARIANT& v) { v.punkVal = foreign_.Get(); });
    add(VT_ARRAY | VT_UI1, [](VARIANT& v) { v.parray = nullptr; });
    add(VT_ARRAY | VT_UI1, [this](VARIANT& v) { v.parray = array_ = SafeArrayCreateBytes(-5, 3); });
    add(VT_BYREF | VT_I4, [](VARIANT& v) { v.plVal = nullptr; });
    add(VT_BYREF | VT_BSTR, [](VARIANT& v) { v.pbstrVal = nullptr; });
    add(VT_BYREF | VT_VARIANT, [](VARIANT& v) { v.pvarVal = nullptr; });
    add(VT_BYREF | VT_I4, [this](VARIANT& v) { v.plVal = &referred_; });
    add(VT_BYREF | VT_VARIANT, [this](VARIANT& v) { v.pvarVal = &values_[2]; });
    add(VT_BYREF | VT_UNKNOWN, [](VARIANT& v) { v.ppunkVal = nullptr; });
    add(0x0FFF, [](VARIANT& v) { v.llVal = 12345; });
    add(VT_ARRAY | VT_I4, [](VARIANT& v) { v.parray = nullptr; });
  }
  ~CArgPool() {
    for (VARIANT& v : values_) {
      if (v.vt == VT_BSTR) BstrFree(v.bstrVal);
    }
    if (array_) SafeArrayDestroy(array_);
  }
  size_t Size() const { return values_.size(); }
  const VARIANT& At(size_t i) const { return values_[i]; }
  // Pointers into the pool are taken before it stops growing, so keep it fixed after the
  // constructor.
 private:
  ComPtr<IUnknown> foreign_;
  SAFEARRAY* array_ = nullptr;
  int32_t referred_ = 7;
  std::vector<VARIANT> values_;
};

ComPtr<IDispatch> NewObject(const TClassEntry& entry) {
  IDispatch* d = nullptr;
  if (Failed(CreateClassInstance(entry, nullptr, IID_IDispatch, reinterpret_cast<void**>(&d))) || !d) return {};
  ComPtr<IDispatch> out(d);
  d->Release();
  return out;
}

std::vector<const TMemberInfo*> LateMembers(const TClassEntry& entry) {
  std::vector<const TMemberInfo*> out;
  if (!entry.coclass) return out;
  for (const TLateBound& lb : entry.coclass->lateBound)
    for (const TInterfaceInfo* itf = lb.itf; itf; itf = lb.withBases ? itf->base : nullptr)
      for (const TMemberInfo& m : itf->members) out.push_back(&m);
  return out;
}

// The row a call of id under flags reaches: the first one whose kind takes the call.
const TMemberInfo* Chosen(const std::vector<const TMemberInfo*>& members, DISPID id, uint16_t flags) {
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  for (const TMemberInfo* m : members) {
    if (m->id != id || !m->invoke) continue;
    if (put ? m->kind == DISPATCH_PROPERTYPUT
            : m->kind == DISPATCH_METHOD ? (flags & DISPATCH_METHOD) != 0
                                         : m->kind == DISPATCH_PROPERTYGET && (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0)
      return m;
  }
  return nullptr;
}

TEST(LateBindingDamage, EveryMemberOfEveryClassTakesWrongCallsAndAnswers) {
  CArgPool pool;
  std::mt19937 rng(4);
  int classes = 0;
  for (const TClassEntry& entry : ClassTable()) {
    const std::vector<const TMemberInfo*> members = LateMembers(entry);
    ComPtr<IDispatch> object = NewObject(entry);
    if (members.empty() || !object) continue;
    ++classes;
    SCOPED_TRACE(entry.name);
    int calls = 0;
    for (const TMemberInfo* m : members) {
      SCOPED_TRACE(m->name);
      for (uint16_t flags : {uint16_t(DISPATCH_METHOD), uint16_t(DISPATCH_PROPERTYGET), uint16_t(DISPATCH_PROPERTYPUT),
                             uint16_t(DISPATCH_PROPERTYPUTREF), uint16_t(DISPATCH_METHOD | DISPATCH_PROPERTYGET)}) {
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        const uint32_t in = m->InCount();
        for (uint32_t count : {in, in + 1, in > 0 ? in - 1 : in + 2, 0u}) {
          for (int round = 0; round < 6; ++round) {
            VARIANT args[kMaxMemberParams + 2];
            for (uint32_t k = 0; k < count; ++k) args[k] = pool.At(rng() % pool.Size());
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS p{count ? args : nullptr, put && count ? &named : nullptr, count, put && count ? 1u : 0u};
            VARIANT result;
            VarInit(&result);
            uint32_t argError = 0xFFFF;
            const HRESULT hr = object->Invoke(m->id, IID_IUnknown, 1033, flags, &p, round % 2 ? &result : nullptr,
                                              nullptr, &argError);
            ++calls;
            if (Chosen(members, m->id, flags) == m && count != in) {
              EXPECT_EQ(hr, DISP_E_BADPARAMCOUNT) << count << " arguments";
            }
            if (hr == DISP_E_TYPEMISMATCH) {
              EXPECT_LT(argError, count);
            }
            VarClear(&result);
          }
        }
      }
      // A parameter block that lies about itself, and no block at all.
      VARIANT one = pool.At(2);
      DISPID bad[] = {-7, 99};
      DISPPARAMS lies[] = {{nullptr, nullptr, 2, 0}, {&one, nullptr, 1, 1}, {&one, bad, 1, 2}, {&one, bad, 1, 1}};
      for (DISPPARAMS& p : lies) EXPECT_NE(object->Invoke(m->id, IID_IUnknown, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK) << (&p - lies);
      object->Invoke(m->id, IID_IUnknown, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr);
      // Some calls leave the object in any state; start each member on a fresh one.
      object = NewObject(entry);
      ASSERT_TRUE(object);
    }
    EXPECT_EQ(object->Invoke(0x7FFFFFF0, IID_IUnknown, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Name lookups with null and unknown names.
    DISPID ids[3] = {};
    const OLECHAR* nulls[] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(object->GetIDsOfNames(IID_IUnknown, nulls, 3, 1033, ids), DISP_E_UNKNOWNNAME);
    const OLECHAR* unknown[] = {u"", u"get_", u"put_"};
    for (const OLECHAR* name : unknown) {
      const OLECHAR* names[] = {name};
      EXPECT_EQ(object->GetIDsOfNames(IID_IUnknown, names, 1, 1033, ids), DISP_E_UNKNOWNNAME);
    }
    EXPECT_EQ(object->GetIDsOfNames(IID_IUnknown, nulls, 0, 1033, ids), S_OK);
    EXPECT_NE(object->GetIDsOfNames(IID_IUnknown, nullptr, 1, 1033, ids), S_OK);
    EXPECT_NE(object->GetIDsOfNames(IID_IUnknown, unknown, 1, 1033, nullptr), S_OK);
    // Type information past the one there is.
    ITypeInfo* info = nullptr;
    uint32_t n = 99;
    EXPECT_EQ(object->GetTypeInfoCount(&n), S_OK);
    EXPECT_NE(object->GetTypeInfo(n + 1, 1033, &info), S_OK);
    EXPECT_NE(object->GetTypeInfo(0, 1033, nullptr), S_OK);
    EXPECT_GT(calls, 0);
  }
  EXPECT_GT(classes, 3);
}

// Type descriptions asked for every function, parameter and implemented interface, with the
// indices one past the end, null out-pointers, and calls on the wrong object or on none.
TEST(LateBindingDamage, TypeDescriptionsAnswerEveryIndex) {
  std::vector<ComPtr<ITypeInfo>> infos;
  TQelTypeLibDescription lib{};
  ASSERT_EQ(QelGetTypeLibDescription(&lib), S_OK);
  for (uint32_t i = 0;; ++i) {
    ITypeInfo* info = nullptr;
    if (QelGetTypeLibInterface(i, &info) != S_OK) break;
    infos.emplace_back(info);
    info->Release();
  }
  for (const TClassEntry& entry : ClassTable()) {
    ITypeInfo* info = nullptr;
    if (QelGetTypeInfoOfGuid(*entry.clsid, &info) == S_OK && info) {
      infos.emplace_back(info);
      info->Release();
    }
  }
  ASSERT_GT(infos.size(), 5u);
  ITypeInfo* none = nullptr;
  EXPECT_NE(QelGetTypeInfoOfGuid(GUID_NULL, &none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(QelGetTypeLibInterface(0, nullptr), S_OK);
  ComPtr<ISampleData> foreign;
  ASSERT_EQ(QelCreateInstance(CLSID_SampleData, foreign.Out()), S_OK);
  for (const ComPtr<ITypeInfo>& info : infos) {
    uint32_t funcs = 0, impls = 0;
    ASSERT_EQ(info->GetFuncCount(&funcs), S_OK);
    ASSERT_EQ(info->GetImplTypeCount(&impls), S_OK);
    EXPECT_NE(info->GetFuncCount(nullptr), S_OK);
    for (uint32_t f = 0; f <= funcs; ++f) {
      DISPID id = 0;
      uint16_t kind = 0;
      uint32_t params = 0;
      const HRESULT hr = info->GetFunc(f, &id, &kind, &params);
      EXPECT_EQ(hr == S_OK, f < funcs);
      info->GetFunc(f, nullptr, nullptr, nullptr);
      for (uint32_t k = 0; k <= params + 1; ++k) {
        OLECHAR* name = nullptr;
        uint16_t vt = 0, flags = 0;
        const HRESULT p = info->GetParam(f, k, &name, &vt, &flags);
        EXPECT_EQ(p == S_OK, hr == S_OK && k < params) << f << " " << k;
        if (p == S_OK) {
          EXPECT_NE(name, nullptr);
        }
        BstrFree(name);
        info->GetParam(f, k, nullptr, nullptr, nullptr);
      }
      OLECHAR* name = nullptr;
      OLECHAR* doc = nullptr;
      info->GetDocumentation(hr == S_OK ? id : 0x7FFF0000, &name, &doc);
      BstrFree(name);
      BstrFree(doc);
      VARIANT r;
      VarInit(&r);
      if (hr == S_OK) {
        info->Invoke(nullptr, id, kind, nullptr, &r, nullptr, nullptr);
        info->Invoke(foreign.Get(), id, kind, nullptr, &r, nullptr, nullptr);
      }
      VarClear(&r);
    }
    OLECHAR* name = nullptr;
    info->GetDocumentation(MEMBERID_NIL, &name, nullptr);
    BstrFree(name);
    for (uint32_t k = 0; k <= impls; ++k) {
      int32_t flags = 0;
      ITypeInfo* ref = nullptr;
      EXPECT_EQ(info->GetImplType(k, &flags, &ref) == S_OK, k < impls);
      if (ref) ref->Release();
      info->GetImplType(k, nullptr, nullptr);
    }
    uint32_t kind = 0;
    EXPECT_EQ(info->GetTypeKind(&kind), S_OK);
    EXPECT_NE(info->GetTypeKind(nullptr), S_OK);
    EXPECT_NE(info->GetGuid(nullptr), S_OK);
  }
}

// Arguments passed by name reach the parameter their name answers, in any order, on the
// navigation objects as on the stream objects; a name position that does not exist is refused.
TEST(LateBindingDamage, NamedArgumentsOfNavigationObjectsReachTheirParameters) {
  ComPtr<IQELDVDHighlightPacket> hl;
  ASSERT_EQ(QelCreateInstance(CLSID_QELDVDHighlightPacket, hl.Out()), S_OK);
  ASSERT_EQ(hl->SetSelectionColor(1, 2, 5), S_OK);
  ASSERT_EQ(hl->SetSelectionColor(2, 1, 9), S_OK);
  IDispatch* d = hl.Get();
  const OLECHAR* names[] = {u"GetSelectionColor", u"Type", u"BTNGroup"};
  DISPID ids[3] = {};
  ASSERT_EQ(d->GetIDsOfNames(IID_IUnknown, names, 3, 1033, ids), S_OK);
  ASSERT_EQ(ids[1], 1);
  ASSERT_EQ(ids[2], 0);
  // Type:=2, BTNGroup:=1 (rgvarg in the order of the names given).
  VARIANT args[2];
  VarInit(&args[0]);
  VarInit(&args[1]);
  args[0].vt = args[1].vt = VT_I4;
  args[0].lVal = 2;
  args[1].lVal = 1;
  DISPID named[] = {ids[1], ids[2]};
  DISPPARAMS p{args, named, 2, 2};
  VARIANT r;
  VarInit(&r);
  ASSERT_EQ(d->Invoke(ids[0], IID_IUnknown, 1033, DISPATCH_METHOD, &p, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(r.lVal, 5);
  // The same value set by name: nVal:=7, BTNGroup:=1, Type:=2.
  const OLECHAR* setNames[] = {u"SetSelectionColor", u"nVal", u"BTNGroup", u"Type"};
  DISPID setIds[4] = {};
  ASSERT_EQ(d->GetIDsOfNames(IID_IUnknown, setNames, 4, 1033, setIds), S_OK);
  VARIANT set[3];
  for (VARIANT& v : set) {
    VarInit(&v);
    v.vt = VT_I4;
  }
  set[0].lVal = 7, set[1].lVal = 1, set[2].lVal = 2;
  DISPID setNamed[] = {setIds[1], setIds[2], setIds[3]};
  DISPPARAMS sp{set, setNamed, 3, 3};
  ASSERT_EQ(d->Invoke(setIds[0], IID_IUnknown, 1033, DISPATCH_METHOD, &sp, nullptr, nullptr, nullptr), S_OK);
  int32_t v = 0;
  EXPECT_EQ(hl->GetSelectionColor(1, 2, &v), S_OK);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(hl->GetSelectionColor(2, 1, &v), S_OK);
  EXPECT_EQ(v, 9);
  // A position the member lacks, one named twice, and a count of names the block lacks.
  uint32_t argError = 99;
  DISPID wrong[] = {5, 0};
  DISPPARAMS bad{args, wrong, 2, 2};
  EXPECT_EQ(d->Invoke(ids[0], IID_IUnknown, 1033, DISPATCH_METHOD, &bad, &r, nullptr, &argError), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argError, 0u);
  DISPID twice[] = {0, 0};
  DISPPARAMS dup{args, twice, 2, 2};
  EXPECT_EQ(d->Invoke(ids[0], IID_IUnknown, 1033, DISPATCH_METHOD, &dup, &r, nullptr, nullptr), DISP_E_PARAMNOTFOUND);
  DISPPARAMS noNames{args, nullptr, 2, 1};
  EXPECT_EQ(d->Invoke(ids[0], IID_IUnknown, 1033, DISPATCH_METHOD, &noNames, &r, nullptr, nullptr), E_INVALIDARG);
  // A named argument that does not convert is named by its entry in the caller's array.
  VARIANT text;
  VarInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = BstrFromUtf8("two");
  VARIANT mixed[2] = {args[1], text};  // BTNGroup:=1, Type:="two"
  DISPID mixedNamed[] = {0, 1};
  DISPPARAMS mp{mixed, mixedNamed, 2, 2};
  EXPECT_EQ(d->Invoke(ids[0], IID_IUnknown, 1033, DISPATCH_METHOD, &mp, &r, nullptr, &argError), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 1u);
  VarClear(&text);
}

}  // namespace
}  // namespace qelps::test
