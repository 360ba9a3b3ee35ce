// The out-parameter rules of the two demultiplexers, which share one component template: the
// program stream one checks and writes every output, the raw video one leaves outputs it has
// nothing for untouched (null or not). Exceptions and the lock: ObjectLockTest.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "qelps/ComPtr.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"

namespace qelps {
namespace {

// What a call left in its output: a value, or one of these marks.
constexpr int64_t kUntouched = -7777;
// The marks share the out field with real values, so they must stay clear of the results in the
// table, which are 0, 1, 200 and VARIANT_TRUE (-1).
constexpr int64_t kNull = -8888;
constexpr int64_t kObject = -9999;
// Equal to a real 0, so an expected out of 0 means "no output" in the rows that pass null and
// "wrote zero" in the rows that pass a variable.
constexpr int64_t kNoOutput = 0;  // the call has no output or was given none

// Joins the result code and the state of the output, so one comparison checks both and a failure
// prints both.
struct TAnswer {
  HRESULT hr;
  int64_t out;
  bool operator==(const TAnswer&) const = default;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// TAnswer. The stream goes back to decimal before out, because std::hex persists and would print
// the marks in hexadecimal.
void PrintTo(const TAnswer& a, std::ostream* os) { *os << "{hr " << std::hex << a.hr << std::dec << ", out " << a.out << "}"; }

// The caller fills its variable with the sentinel before the call and passes the same sentinel
// here. StreamIDGetAt(5) starts with 0x7777: a 0 coming back is reported as 0, while 0x7777 is
// reported as kUntouched. A call that wrote the sentinel itself would look the same as one that
// wrote nothing.
template <class T>
TAnswer Number(HRESULT hr, T value, T sentinel) {
  return {hr, value == sentinel ? kUntouched : int64_t{value}};
}

// A made-up address that is only compared and must never be dereferenced.
IUnknown* const kSentinelObject = reinterpret_cast<IUnknown*>(uintptr_t{0x5a5a});

// Takes over the reference that the call put in its output, so the caller must not use the pointer
// afterwards.
TAnswer Object(HRESULT hr, IUnknown* value) {
  // Has to come before the Release below, which would otherwise call through the made-up address.
  if (value == kSentinelObject) return {hr, kUntouched};
  if (value) value->Release();
  // Tests only the pointer's value; the object may already be gone after the Release.
  return {hr, value ? kObject : kNull};
}

TEST(StreamObjectGlue, DemultiplexerOutParameterRules) {
  using D = IQELDemuxerTemplate;
  // Each row runs one call on both demultiplexers through their common interface. For
  // StreamMediaTypeByID(1) the variable starts at -7777: the program stream side overwrites it
  // with 0, the raw video side returns S_OK and leaves -7777, which becomes kUntouched.
  struct {
    const char* what;
    std::function<TAnswer(D*)> call;
    TAnswer ps;   // program stream demultiplexer, no input yet
    TAnswer m2v;  // raw video demultiplexer, no input yet
  } const rows[] = {
      {"SendData end, count", [](D* d) { int32_t n = -7777; const HRESULT hr = d->SendData(nullptr, &n); return Number(hr, n, -7777); },
       {S_OK, 0}, {S_OK, kUntouched}},
      {"ReceiveData, null", [](D* d) { return TAnswer{d->ReceiveData(0, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {E_POINTER, kNoOutput}},
      {"ReceiveData, nothing ready",
       [](D* d) { IUnknown* o = kSentinelObject; const HRESULT hr = d->ReceiveData(0, &o); return Object(hr, o); },
       {S_OK, kNull}, {S_OK, kUntouched}},
      {"StreamsCount, null", [](D* d) { return TAnswer{d->get_StreamsCount(nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {E_POINTER, kNoOutput}},
      {"StreamsCount", [](D* d) { int32_t n = -7777; const HRESULT hr = d->get_StreamsCount(&n); return Number(hr, n, -7777); },
       {S_OK, 0}, {S_OK, 1}},
      {"StreamIDGetAt, null", [](D* d) { return TAnswer{d->StreamIDGetAt(0, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {E_POINTER, kNoOutput}},
      {"StreamIDGetAt(5)",
       [](D* d) { uint16_t id = 0x7777; const HRESULT hr = d->StreamIDGetAt(5, &id); return Number(hr, id, uint16_t{0x7777}); },
       {S_OK, 0}, {S_OK, 0}},
      {"StreamPresent, null", [](D* d) { return TAnswer{d->StreamPresent(0, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {S_OK, kNoOutput}},
      {"StreamPresent",
       [](D* d) { VARIANT_BOOL b = 7; const HRESULT hr = d->StreamPresent(0, &b); return Number(hr, b, VARIANT_BOOL{7}); },
       {S_OK, 0}, {S_OK, kUntouched}},
      {"StreamMediaTypeByID(0), null", [](D* d) { return TAnswer{d->StreamMediaTypeByID(0, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {E_POINTER, kNoOutput}},
      {"StreamMediaTypeByID(1), null", [](D* d) { return TAnswer{d->StreamMediaTypeByID(1, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {S_OK, kNoOutput}},
      {"StreamMediaTypeByID(0)",
       [](D* d) { int32_t t = -7777; const HRESULT hr = d->StreamMediaTypeByID(0, &t); return Number(hr, t, -7777); },
       {S_OK, 0}, {S_OK, 200}},
      {"StreamMediaTypeByID(1)",
       [](D* d) { int32_t t = -7777; const HRESULT hr = d->StreamMediaTypeByID(1, &t); return Number(hr, t, -7777); },
       {S_OK, 0}, {S_OK, kUntouched}},
      {"StreamSettingByID(0), null", [](D* d) { return TAnswer{d->StreamSettingByID(0, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {E_POINTER, kNoOutput}},
      {"StreamSettingByID(1), null", [](D* d) { return TAnswer{d->StreamSettingByID(1, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {S_OK, kNoOutput}},
      {"StreamSettingByID(1)",
       [](D* d) { IUnknown* o = kSentinelObject; const HRESULT hr = d->StreamSettingByID(1, &o); return Object(hr, o); },
       {S_OK, kNull}, {S_OK, kUntouched}},
      {"get StreamEnabled, null", [](D* d) { return TAnswer{d->get_StreamEnabled(5, nullptr), kNoOutput}; },
       {E_POINTER, kNoOutput}, {E_POINTER, kNoOutput}},
      {"get StreamEnabled(5)",
       [](D* d) { VARIANT_BOOL b = 7; const HRESULT hr = d->get_StreamEnabled(5, &b); return Number(hr, b, VARIANT_BOOL{7}); },
       {S_OK, kUntouched}, {S_OK, VARIANT_TRUE}},
      {"put StreamEnabled(0, false)", [](D* d) { return TAnswer{d->put_StreamEnabled(0, VARIANT_FALSE), kNoOutput}; },
       {S_OK, kNoOutput}, {S_FALSE, kNoOutput}},
      {"ClearStream(9)", [](D* d) { return TAnswer{d->ClearStream(9), kNoOutput}; },
       {S_OK, kNoOutput}, {S_OK, kNoOutput}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Both objects are created anew for each row, so calls that change state, such as SendData or
    // put_StreamEnabled, cannot affect later rows and the row order is free.
    ComPtr<D> ps, m2v;
    // ASSERT rather than EXPECT, because the calls below go through these pointers.
    ASSERT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELDemuxerTemplate, ps.OutVoid()), S_OK);
    ASSERT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, nullptr, IID_IQELDemuxerTemplate, m2v.OutVoid()), S_OK);
    EXPECT_EQ(row.call(ps.Get()), row.ps) << "program stream demultiplexer";
    EXPECT_EQ(row.call(m2v.Get()), row.m2v) << "raw video demultiplexer";
  }
}

// The getters both demultiplexers share answer through the same rules.
TEST(StreamObjectGlue, DemultiplexerSettingsNeedTheirOutput) {
  ComPtr<IQELPSDemuxer> ps;
  ComPtr<IQELm2vDemuxer> m2v;
  ASSERT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, ps.Out()), S_OK);
  ASSERT_EQ(QelCreateInstance(CLSID_QELm2vDemuxer, m2v.Out()), S_OK);
  EXPECT_EQ(ps->get_SearchState(nullptr), E_POINTER);
  EXPECT_EQ(m2v->get_SearchState(nullptr), E_POINTER);
  EXPECT_EQ(ps->get_AutoCorrect(nullptr), E_POINTER);
  EXPECT_EQ(m2v->get_AutoCorrect(nullptr), E_POINTER);
  // ps and m2v hold their references for the whole loop, so the raw pointers stay valid.
  for (auto* d : {static_cast<IUnknown*>(ps.Get()), static_cast<IUnknown*>(m2v.Get())}) {
    // The lambdas below use asPs if this query succeeds and asM2v otherwise, so an object has to
    // answer at least one of the two.
    ComPtr<IQELPSDemuxer> asPs = QueryAs<IQELPSDemuxer>(d);
    ComPtr<IQELm2vDemuxer> asM2v = QueryAs<IQELm2vDemuxer>(d);
    auto put = [&](VARIANT_BOOL v) { return asPs ? asPs->put_AutoCorrect(v) : asM2v->put_AutoCorrect(v); };
    auto get = [&](VARIANT_BOOL* v) { return asPs ? asPs->get_AutoCorrect(v) : asM2v->get_AutoCorrect(v); };
    // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that returned S_OK without
    // writing would fail the last check.
    VARIANT_BOOL on = 7;
    EXPECT_EQ(put(VARIANT_TRUE), S_OK);
    EXPECT_EQ(get(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
  }
}

}  // namespace
}  // namespace qelps
