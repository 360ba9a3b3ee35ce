/*
 * Exercises the program stream demultiplexer through its COM interfaces, using streams built in
 * memory. Most tests wrap elementary data into packs, push the bytes in with Send, close the input
 * with SendEnd and then draw frames out with Receive until it answers false. The end call matters,
 * because the last pack is held back until the input ends. Other tests check vtable positions,
 * late binding, the stream table and its switches, the SearchState and AutoCorrect settings,
 * two-thread use and the limits on unread data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include "support/PsBuilder.h"
#include "demux/VideoEs.h"
#include "module/CQELPSDemuxer.h"
#include "qelps/ComPtr.h"
#include "platform/VtableSlot.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/MediaObjects.h"

namespace qelps::test {
namespace {

using qelps::testing::VtableSlot;

// EXPECT only records a failed creation, so the caller may get an empty pointer; a test that wants
// to stop there must assert on it.
ComPtr<IQELPSDemuxer> NewDemuxer() {
  ComPtr<IQELPSDemuxer> d;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSDemuxer, nullptr, IID_IQELPSDemuxer, d.OutVoid()), S_OK);
  return d;
}

// Wraps the bytes in a new sample and returns how many streams this call added to the table. The
// count starts at -1, so a call that writes nothing is told apart from one that adds no stream.
int32_t Send(IQELPSDemuxer* d, const uint8_t* data, size_t n) {
  ComPtr<ISampleData> sample;
  EXPECT_EQ(CreateSampleWithBuffer(CLSID_SampleData, static_cast<int32_t>(n), data, sample), S_OK);
  int32_t created = -1;
  EXPECT_EQ(d->SendData(sample.Get(), &created), S_OK);
  return created;
}
int32_t Send(IQELPSDemuxer* d, const std::vector<uint8_t>& v) { return Send(d, v.data(), v.size()); }
// A null sample marks the end of input. It lets the held-back last pack through, so this call can
// create streams as well.
int32_t SendEnd(IQELPSDemuxer* d) {
  int32_t created = -1;
  EXPECT_EQ(d->SendData(nullptr, &created), S_OK);
  return created;
}

// Lists the ids in table order, which lets callers compare the order of discovery as well as the
// set.
std::vector<uint16_t> Ids(IQELPSDemuxer* d) {
  int32_t n = 0;
  EXPECT_EQ(d->get_StreamsCount(&n), S_OK);
  std::vector<uint16_t> ids;
  for (int32_t i = 0; i < n; ++i) {
    uint16_t id = 0;
    EXPECT_EQ(d->StreamIDGetAt(i, &id), S_OK);
    ids.push_back(id);
  }
  return ids;
}

// A copy of one received picture that outlives its sample. The default comparison covers bytes,
// time and type, so whole runs can be compared with one check; ticks stays -1 when there is no
// time.
struct Frame {
  std::vector<uint8_t> bytes;
  bool hasTime = false;
  int64_t ticks = -1;
  int32_t type = 0;
  bool operator==(const Frame&) const = default;
};

// Returns false when the call succeeds but hands out nothing, which is how an empty queue or an
// absent stream looks. The bytes are copied because the sample is released on return. Each field
// is set anew, so one Frame can be reused through a loop.
bool Receive(IQELPSDemuxer* d, uint16_t id, Frame& f) {
  ComPtr<IUnknown> out;
  EXPECT_EQ(d->ReceiveData(id, out.Out()), S_OK);
  if (!out) return false;
  ComPtr<ICompressedVideoSample> v = QueryAs<ICompressedVideoSample>(out);
  EXPECT_TRUE(v);
  if (!v) return false;
  uint8_t* data = nullptr;
  int32_t size = 0;
  v->get_Buffer(&data);
  v->get_DataSize(&size);
  f.bytes.assign(data, data + size);
  VARIANT_BOOL present = 0;
  v->get_TimePresent(&present);
  f.hasTime = present != 0;
  double ms = 0;
  v->get_Time(&ms);
  // Turns milliseconds back into 90 kHz ticks: 1000 ms gives 90000, and one picture step of 40 ms
  // gives 3600. Rounding removes the error of the floating-point division, so times can be
  // compared exactly.
  f.ticks = f.hasTime ? std::llround(ms * 90.0) : -1;
  v->get_PictureType(&f.type);
  return true;
}

// A program stream of `gops` GOPs of 12 pictures, one PES packet per picture in a pack of its
// own; pictures get a PTS when `withPts` says so, in display order from 90000 on.
struct Program {
  // The pictures joined without any packet headers, kept as the reference for what the
  // demultiplexer must give back.
  std::vector<uint8_t> es;
  std::vector<uint8_t> ps;
  std::vector<int64_t> pts;   // display-order time of each picture, in decoding order
  std::vector<char> types;
};

// Payload of a private stream 2 packet whose first byte is the sub-stream id.
std::vector<uint8_t> NavPayload(size_t n, uint8_t subStream) {
  std::vector<uint8_t> v = Payload(n);
  v[0] = subStream;
  return v;
}

// Builds the packed stream and its expected results in one pass, so es, pts and types stay in step
// with the packets. The expected time is recorded for each picture, even where withPts leaves the
// packet without a stamp. With navPacks each GOP is preceded by a pack with two private stream 2
// packets, which adds the streams 0xBF00 and 0xBF01.
Program MakeProgram(int gops, bool (*withPts)(const VideoPicture&), bool navPacks = false) {
  Program p;
  PsBuilder b;
  int64_t scr = 0;
  for (int g = 0; g < gops; ++g) {
    if (navPacks) b.Pack2(scr).SystemHeader(true, {{0xE0, 1, 232}}).Plain(0xBF, NavPayload(980, 0x00)).Plain(0xBF, NavPayload(1018, 0x01));
    for (const VideoPicture& pic : VideoEs::Gop(12, g == 0)) {
      const std::vector<uint8_t> bytes = VideoEs::Picture(pic);
      p.es.insert(p.es.end(), bytes.begin(), bytes.end());
      // Pictures lie 3600 ticks apart in display order: temporal reference 2 in the second GOP
      // gives 90000 + 14 * 3600 = 140400.
      const int64_t pts = 90000 + (g * 12 + pic.temporalReference) * 3600;
      p.pts.push_back(pts);
      p.types.push_back(pic.type);
      b.Pack2(scr += 1800);
      b.Pes2(0xE0, bytes, withPts(pic) ? PesOptions{.pts = pts} : PesOptions{});
    }
  }
  b.End();
  p.ps = b.bytes;
  p.ps.resize(p.ps.size() - 4);  // the demultiplexer adds the end code itself
  return p;
}

bool AllPts(const VideoPicture&) { return true; }
bool IPts(const VideoPicture& p) { return p.type == 'I'; }

// Drains the stream after each piece and once more after the end, since the last pictures only
// come out then. The joined result should not depend on piece, which must be above 0 for the loop
// to advance.
std::vector<Frame> Demux(const std::vector<uint8_t>& ps, size_t piece, uint16_t id = 0xE000) {
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  std::vector<Frame> frames;
  Frame f;
  for (size_t at = 0; at < ps.size(); at += piece) {
    Send(d.Get(), ps.data() + at, std::min(piece, ps.size() - at));
    while (Receive(d.Get(), id, f)) frames.push_back(f);
  }
  SendEnd(d.Get());
  while (Receive(d.Get(), id, f)) frames.push_back(f);
  return frames;
}

// --- interface layout -------------------------------------------------------------------

struct TSlot {
  // The text made by SLOT, such as IQELPSDemuxer::Restart, which names the operation in a failure
  // message.
  std::string name;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};
#define SLOT(I, fn, n) TSlot{#I "::" #fn, VtableSlot(&I::fn), n}

// Callers bind to these operations by slot number, so reordering or inserting a virtual method
// breaks them. Slots 0 to 6 belong to the three IUnknown and four IDispatch methods, hence the
// first own operation at 7. The template takes 7 to 18 and the interfaces built on it go on at 19,
// while IQELPSDemuxerEx starts at 7 again.
TEST(PSDemuxerInterface, OperationsLandWhereNumbered) {
  const std::vector<TSlot> slots = {
      SLOT(IQELDemuxerTemplate, Restart, 7), SLOT(IQELDemuxerTemplate, Clear, 8),
      SLOT(IQELDemuxerTemplate, ClearStream, 9), SLOT(IQELDemuxerTemplate, SendData, 10),
      SLOT(IQELDemuxerTemplate, ReceiveData, 11), SLOT(IQELDemuxerTemplate, get_StreamsCount, 12),
      SLOT(IQELDemuxerTemplate, StreamIDGetAt, 13), SLOT(IQELDemuxerTemplate, StreamPresent, 14),
      SLOT(IQELDemuxerTemplate, StreamMediaTypeByID, 15), SLOT(IQELDemuxerTemplate, StreamSettingByID, 16),
      SLOT(IQELDemuxerTemplate, get_StreamEnabled, 17), SLOT(IQELDemuxerTemplate, put_StreamEnabled, 18),
      SLOT(IQELPSDemuxer, Restart, 7), SLOT(IQELPSDemuxer, get_SearchState, 19),
      SLOT(IQELPSDemuxer, put_SearchState, 20), SLOT(IQELPSDemuxer, get_AutoCorrect, 21),
      SLOT(IQELPSDemuxer, put_AutoCorrect, 22), SLOT(IQELPSDemuxer, ReceiveAudio, 23),
      SLOT(IQELPSDemuxer, get_SystemTime, 24),
      SLOT(IQELm2vDemuxer, get_SearchState, 19), SLOT(IQELm2vDemuxer, put_AutoCorrect, 22),
      SLOT(IQELPSDemuxerEx, GetStreamParams, 7), SLOT(IQELPSDemuxerEx, SetStreamParams, 8),
      SLOT(IQELPSDemuxerEx, SetAdditionalParam, 9), SLOT(IQELPSDemuxerEx, GetAdditionalParam, 10),
  };
  for (const TSlot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.name;
}

TEST(PSDemuxerInterface, ObjectAnswersItsInterfacesWithOneIdentity) {
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  ASSERT_TRUE(d);
  ComPtr<IQELPSDemuxerEx> ex = QueryAs<IQELPSDemuxerEx>(d);
  ComPtr<IQELDemuxerTemplate> base = QueryAs<IQELDemuxerTemplate>(ex);
  ASSERT_TRUE(ex);
  ASSERT_TRUE(base);
  // COM identity: asking for IUnknown must give the same pointer whichever interface is asked, as
  // callers compare objects that way.
  EXPECT_EQ(QueryAs<IUnknown>(ex).Get(), QueryAs<IUnknown>(d).Get());
  // The object must refuse this interface even though the slots checked above are numbered alike
  // in both.
  EXPECT_FALSE(QueryAs<IQELm2vDemuxer>(d));
  // Named parameters have no effect; the value stays as passed.
  VARIANT v{};
  v.vt = VT_I4;
  v.lVal = 5;
  EXPECT_EQ(ex->SetAdditionalParam(nullptr, v), S_OK);
  EXPECT_EQ(ex->GetAdditionalParam(nullptr, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 5);
}

// Late binding: names of the object's own members in three forms, any case.
DISPID IdOf(IDispatch* d, const char16_t* name, HRESULT* hr = nullptr) {
  // An arbitrary start value, so an id that was not written cannot pass for DISPID_UNKNOWN or a
  // real one.
  DISPID id = 12345;
  const OLECHAR* names[] = {name};
  const HRESULT r = d->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id);
  if (hr) *hr = r;
  return id;
}

// Lets tests list arguments in reading order. Invoke expects them reversed, and args is passed by
// value, so the caller's list is untouched.
HRESULT Call(IDispatch* d, DISPID id, uint16_t flags, std::vector<VARIANT> args, VARIANT* result) {
  std::reverse(args.begin(), args.end());  // last argument first
  // A property put must carry its new value as an argument named DISPID_PROPERTYPUT; other calls
  // pass no named arguments.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS p{args.data(), (flags & DISPATCH_PROPERTYPUT) ? &named : nullptr, static_cast<uint32_t>(args.size()),
               (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
  uint32_t argError = 0;
  return d->Invoke(id, IID_IUnknown, 0, flags, &p, result, nullptr, &argError);
}

VARIANT Int(int32_t v) {
  VARIANT x{};
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// Goes through name lookup first, then calls by id, comparing some results with the early-bound
// interface. The calls build on each other: the state 3 put here is read again at the end, to show
// that the failed calls changed nothing.
TEST(PSDemuxerInterface, LateBindingReachesTheObjectsOwnMembers) {
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  IDispatch* disp = d.Get();
  struct {
    const char16_t* name;
    DISPID id;
  } const names[] = {{u"SearchState", 501001}, {u"get_searchstate", 501001}, {u"PUT_AutoCorrect", 501002},
                     {u"ReceiveAudio", 501050}, {u"get_SystemTime", 501060}, {u"GetStreamParams", 601001},
                     {u"setstreamparams", 601002}, {u"SetAdditionalParam", 601100}, {u"GetAdditionalParam", 601101}};
  for (const auto& n : names) EXPECT_EQ(IdOf(disp, n.name), n.id);
  // Template operations are early-bound only; method names have no get_/put_ forms.
  for (const char16_t* unknown : {u"Restart", u"SendData", u"StreamsCount", u"get_ReceiveAudio", u"Search"}) {
    HRESULT hr = S_OK;
    EXPECT_EQ(IdOf(disp, unknown, &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  }
  // Parameter names map to their positions.
  const OLECHAR* withParams[] = {u"ReceiveAudio", u"duration", u"StreamID", u"nope"};
  DISPID ids[4] = {};
  // One unknown name fails the whole lookup, yet the other ids are still filled in: the member
  // gets its id, duration is position 1 and StreamID position 0.
  EXPECT_EQ(disp->GetIDsOfNames(IID_IUnknown, withParams, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 501050);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);

  VARIANT r{};
  EXPECT_EQ(Call(disp, 501001, DISPATCH_PROPERTYPUT, {Int(3)}, nullptr), S_OK);
  int32_t state = 0;
  d->get_SearchState(&state);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(Call(disp, 501001, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 3);
  // Asking for the parameter word also creates stream 0xE000, although no data has been sent.
  EXPECT_EQ(Call(disp, 601001, DISPATCH_METHOD, {Int(0xE000)}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UI4);
  EXPECT_EQ(r.ulVal, 0x0E000001u);
  EXPECT_EQ(Call(disp, 501060, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_R8);
  // The integer 40 is accepted for the floating-point duration. With no audio present the call
  // still succeeds and returns a null object.
  EXPECT_EQ(Call(disp, 501050, DISPATCH_METHOD, {Int(0xC000), Int(40)}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UNKNOWN);
  EXPECT_EQ(r.punkVal, nullptr);
  // Errors: unknown id, wrong count, unconvertible argument.
  EXPECT_EQ(Call(disp, demux_dispid::Restart, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(disp, 601001, DISPATCH_METHOD, {}, &r), DISP_E_BADPARAMCOUNT);
  VARIANT text{};
  text.vt = VT_BSTR;
  text.bstrVal = BstrFromUtf8("not a number");
  EXPECT_EQ(Call(disp, 501001, DISPATCH_PROPERTYPUT, {text}, nullptr), DISP_E_TYPEMISMATCH);
  // 0x10000 is one more than a 16-bit stream id can hold; it must be refused, not cut down to id
  // 0.
  EXPECT_EQ(Call(disp, 601001, DISPATCH_METHOD, {Int(0x10000)}, &r), DISP_E_TYPEMISMATCH);
  // The VARIANT handed to Call was a plain copy sharing this string, so it is freed once, here.
  VarClear(&text);
  d->get_SearchState(&state);
  EXPECT_EQ(state, 3);
}

// --- streams ----------------------------------------------------------------------------

TEST(PSDemuxer, DiscoversStreamsInOrderOfTheirFirstPackets) {
  // The high byte of an id is the packet's stream id. For 0xBD and 0xBF the low byte is the first
  // payload byte, so 0xBD with 0x80 becomes 0xBD80; for 0xE0 and 0xC0 it is 0. The 0xBE packet
  // creates no stream.
  PsBuilder b;
  b.Pack2(90000).Pes2(0xE0, Payload(100));
  b.Pack2(90100).Pes2(0xBD, {0x80, 0x01, 0x00, 0x01, 0x0B, 0x77}, {.pts = 90000});
  b.Pack2(90200).Pes2(0xBD, {0x20, 0x00, 0x10}, {.pts = 90000});
  b.Pack2(90300).Pes2(0xE0, Payload(100)).Plain(0xBE, Payload(10));
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  EXPECT_EQ(Send(d.Get(), b.bytes), 3);
  EXPECT_EQ(Ids(d.Get()), (std::vector<uint16_t>{0xE000, 0xBD80, 0xBD20}));

  PsBuilder nav;
  nav.Pack2(90400).Plain(0xBF, NavPayload(980, 0x00)).Plain(0xBF, NavPayload(1018, 0x01));
  nav.Pack2(90500).Pes2(0xC0, Payload(50));
  EXPECT_EQ(Send(d.Get(), nav.bytes), 2);  // the last pack waits for the end of input
  EXPECT_EQ(SendEnd(d.Get()), 1);
  EXPECT_EQ(Ids(d.Get()), (std::vector<uint16_t>{0xE000, 0xBD80, 0xBD20, 0xBF00, 0xBF01, 0xC000}));
  // A second end finds nothing held back and creates nothing.
  EXPECT_EQ(SendEnd(d.Get()), 0);

  struct {
    uint16_t id;
    int32_t type;
  } const types[] = {{0xE000, 200}, {0xC000, 100}, {0xBD80, 100}, {0xBD20, 301}, {0xBF00, 0}, {0xBF01, 0}, {0xE100, 0}};
  for (const auto& t : types) {
    // Starts at -1 so that the 0 expected for the 0xBF streams and the absent 0xE100 must really
    // have been written.
    int32_t type = -1;
    EXPECT_EQ(d->StreamMediaTypeByID(t.id, &type), S_OK);
    EXPECT_EQ(type, t.type) << std::hex << t.id;
  }
  double ms = 0;
  EXPECT_EQ(d->get_SystemTime(&ms), S_OK);
  // The pack clock counts at 90 kHz, and times 300 it becomes 27 MHz: 90500 * 300 / 27000 is about
  // 1005.56 ms.
  EXPECT_DOUBLE_EQ(ms, 90500 * 300 / 27000.0);
}

TEST(PSDemuxer, SystemTimeIsTheLastPacksClockInMilliseconds) {
  PsBuilder b;
  b.Pack2(90000).Pes2(0xE0, Payload(10));
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  Send(d.Get(), b.bytes);
  double ms = -1;
  d->get_SystemTime(&ms);
  EXPECT_EQ(ms, 0.0);  // the pack is complete only once the input has ended
  SendEnd(d.Get());
  d->get_SystemTime(&ms);
  EXPECT_EQ(ms, 1000.0);
}

TEST(PSDemuxer, StreamSwitchesAndAbsentStreams) {
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  // Switching a stream creates it; kind 0 ids create nothing.
  EXPECT_EQ(d->put_StreamEnabled(0xE000, VARIANT_FALSE), S_OK);
  EXPECT_EQ(d->put_StreamEnabled(0xBE00, VARIANT_TRUE), S_OK);
  ComPtr<IQELPSDemuxerEx> ex = QueryAs<IQELPSDemuxerEx>(d);
  // A marker value: no stream is made for 0xBF02, so the call succeeds and leaves the 7 in place.
  uint32_t params = 7;
  EXPECT_EQ(ex->GetStreamParams(0xBF02, &params), S_OK);
  EXPECT_EQ(params, 7u);
  EXPECT_EQ(Ids(d.Get()), (std::vector<uint16_t>{0xE000}));

  const Program p = MakeProgram(1, AllPts);
  EXPECT_EQ(Send(d.Get(), p.ps), 0);  // 0xE000 was known already
  SendEnd(d.Get());
  Frame f;
  EXPECT_FALSE(Receive(d.Get(), 0xE000, f));  // disabled: its packets were dropped
  EXPECT_FALSE(Receive(d.Get(), 0xE100, f));  // absent
  ComPtr<IUnknown> out;
  // Asking for audio from a video id is not an error; it just yields nothing.
  EXPECT_EQ(d->ReceiveAudio(0xE000, 100.0, out.Out()), S_OK);
  EXPECT_FALSE(out);

  VARIANT_BOOL enabled = 5;
  EXPECT_EQ(d->get_StreamEnabled(0xE000, &enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  enabled = 5;
  EXPECT_EQ(d->get_StreamEnabled(0xC000, &enabled), S_OK);
  EXPECT_EQ(enabled, 5);  // absent: left as it was
  VARIANT_BOOL present = 0;
  d->StreamPresent(0xE000, &present);
  EXPECT_EQ(present, VARIANT_TRUE);
  d->StreamPresent(0xC000, &present);
  EXPECT_EQ(present, VARIANT_FALSE);
  // Only one stream exists, so index 1 is just past the end. Unlike get_StreamEnabled for an
  // absent stream, an index outside the table does overwrite the output, with 0.
  uint16_t id = 9;
  d->StreamIDGetAt(1, &id);
  EXPECT_EQ(id, 0);
  d->StreamIDGetAt(-1, &id);
  EXPECT_EQ(id, 0);
  ComPtr<IUnknown> setting;
  EXPECT_EQ(d->StreamSettingByID(0xC000, setting.Out()), S_OK);
  EXPECT_FALSE(setting);
}

// Reading the word is enough to create the stream, so no input is needed. Clearing the lowest bit
// must survive a read back.
TEST(PSDemuxer, StreamParameterWordOfTheVideoStream) {
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  ComPtr<IQELPSDemuxerEx> ex = QueryAs<IQELPSDemuxerEx>(d);
  uint32_t params = 0;
  EXPECT_EQ(ex->GetStreamParams(0xE000, &params), S_OK);
  EXPECT_EQ(params, 0x0E000001u);
  EXPECT_EQ(ex->SetStreamParams(0xE000, 0x0E000000u), S_OK);
  EXPECT_EQ(ex->GetStreamParams(0xE000, &params), S_OK);
  EXPECT_EQ(params, 0x0E000000u);
  // Other kinds have no parameter word.
  params = 3;
  EXPECT_EQ(ex->GetStreamParams(0xBD80, &params), S_OK);
  EXPECT_EQ(params, 3u);
  // The 0xBD80 query created its stream as well, even though that kind has no word to return.
  EXPECT_EQ(Ids(d.Get()), (std::vector<uint16_t>{0xE000, 0xBD80}));
}

TEST(PSDemuxer, SearchStateAndAutoCorrectReachTheVideoStream) {
  // The held values reach the video stream however it comes into the table: by its first
  // packet, or earlier by a stream switch.
  for (bool switchedFirst : {false, true}) {
    SCOPED_TRACE(switchedFirst ? "created by the switch" : "created by input");
    ComPtr<IQELPSDemuxer> d = NewDemuxer();
    EXPECT_EQ(d->put_SearchState(1), S_OK);
    EXPECT_EQ(d->put_AutoCorrect(VARIANT_TRUE), S_OK);
    VARIANT_BOOL ac = 0;
    d->get_AutoCorrect(&ac);
    EXPECT_EQ(ac, VARIANT_TRUE);
    if (switchedFirst) d->put_StreamEnabled(0xE000, VARIANT_TRUE);
    // A stream that starts without a sequence header: with search state 1 the video stream
    // drops the pictures before the first sequence header.
    PsBuilder b;
    for (const VideoPicture& pic : {VideoPicture{'P', 3}, VideoPicture{'B', 1}, VideoPicture{'I', 2, true, true},
                                    VideoPicture{'B', 0}, VideoPicture{'B', 1}, VideoPicture{'P', 5}}) {
      b.Pack2(1).Pes2(0xE0, VideoEs::Picture(pic), {.pts = 90000});
    }
    Send(d.Get(), b.bytes);
    SendEnd(d.Get());
    std::vector<Frame> frames;
    Frame f;
    while (Receive(d.Get(), 0xE000, f)) frames.push_back(f);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].type, 1);  // the I picture with the sequence header comes first
    // get answers the held value once, then the video stream's own state.
    int32_t state = -1;
    d->get_SearchState(&state);
    EXPECT_EQ(state, 1);
    d->get_SearchState(&state);
    EXPECT_EQ(state, 0);
  }
}

// Clear drops data but keeps ids and switches, while Restart empties the table. The count of
// created streams shows the difference: the same input adds 0 streams after Clear and 3 after
// Restart.
TEST(PSDemuxer, ClearKeepsTheStreamsAndRestartForgetsThem) {
  const Program p = MakeProgram(2, AllPts, true);
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  EXPECT_EQ(Send(d.Get(), p.ps), 3);
  d->put_StreamEnabled(0xBF00, VARIANT_FALSE);
  EXPECT_EQ(d->Clear(), S_OK);
  EXPECT_EQ(Ids(d.Get()).size(), 3u);
  VARIANT_BOOL enabled = 0;
  d->get_StreamEnabled(0xBF00, &enabled);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  // After Clear the same input gives all its frames again; nothing is new.
  EXPECT_EQ(Send(d.Get(), p.ps), 0);
  SendEnd(d.Get());
  std::vector<Frame> frames;
  Frame f;
  while (Receive(d.Get(), 0xE000, f)) frames.push_back(f);
  // Two GOPs of 12 pictures. The frames of the first send were never read, so any left over by
  // Clear would push the count above 24.
  EXPECT_EQ(frames.size(), 24u);

  EXPECT_EQ(d->Restart(), S_OK);
  EXPECT_TRUE(Ids(d.Get()).empty());
  EXPECT_EQ(Send(d.Get(), p.ps), 3);
}

// --- frames -------------------------------------------------------------------------------

TEST(PSDemuxer, FramesAreTheElementaryStreamWhateverThePieceSize) {
  const Program p = MakeProgram(3, IPts, true);
  const std::vector<Frame> whole = Demux(p.ps, p.ps.size());
  ASSERT_EQ(whole.size(), p.pts.size());
  std::vector<uint8_t> joined;
  for (const Frame& f : whole) joined.insert(joined.end(), f.bytes.begin(), f.bytes.end());
  EXPECT_EQ(joined, p.es);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{2048}, size_t{1000000}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Demux(p.ps, piece), whole);
  }
}

TEST(PSDemuxer, FramesCarryTheirPacketTimeOrTheDisplayOrderTime) {
  for (auto withPts : {AllPts, IPts}) {
    const Program p = MakeProgram(2, withPts);
    const std::vector<Frame> frames = Demux(p.ps, 4096);
    ASSERT_EQ(frames.size(), p.pts.size());
    const int64_t firstStamp = p.pts[0];  // of the I picture that opens the stream
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      // Picture types come out as 1 for I, 2 for P and 3 for B.
      EXPECT_EQ(frames[i].type, p.types[i] == 'I' ? 1 : p.types[i] == 'P' ? 2 : 3);
      // Times run forward from the first time stamp in display order; pictures shown before
      // it (the leading B pictures of a stream stamped on I pictures only) have none.
      if (withPts == IPts && p.pts[i] < firstStamp) {
        EXPECT_FALSE(frames[i].hasTime);
        continue;
      }
      EXPECT_TRUE(frames[i].hasTime);
      EXPECT_EQ(frames[i].ticks, p.pts[i]);
    }
  }
}

TEST(PSDemuxer, SendingAndReceivingFromTwoThreadsLosesNothing) {
  const Program p = MakeProgram(6, IPts, true);
  // The reference run uses pieces of 2048 bytes and the threaded one 1000, which relies on frames
  // not depending on the piece size.
  const std::vector<Frame> expected = Demux(p.ps, 2048);
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  std::atomic<bool> ended{false};
  std::vector<Frame> got;
  std::thread receiver([&] {
    Frame f;
    for (;;) {
      // The flag must be read before draining. Read afterwards, it could turn true just after the
      // queue looked empty, and the frames sent in between would be lost.
      const bool last = ended.load();
      while (Receive(d.Get(), 0xE000, f)) got.push_back(f);
      if (last) break;
      std::this_thread::yield();
    }
  });
  for (size_t at = 0; at < p.ps.size(); at += 1000) Send(d.Get(), p.ps.data() + at, std::min<size_t>(1000, p.ps.size() - at));
  SendEnd(d.Get());
  ended = true;
  // Joining first makes it valid to read got without a lock.
  receiver.join();
  EXPECT_EQ(got, expected);
}

// --- bounded backlog --------------------------------------------------------------------

// One 2048-byte pack of each kind, repeated: the streams are fed but never read.
std::vector<uint8_t> BacklogPattern() {
  // What a 2048-byte pack leaves after the 14-byte pack header and the first 6 bytes of a packet:
  // 2028. The packets below take 3 more header bytes, which leaves 2025 for the payload.
  const size_t packPayload = 2048 - 14 - 6;
  PsBuilder b;
  // The two nav packets take 986 and 1024 bytes with their headers, so the padding packet needs 18
  // payload bytes to fill the pack.
  b.Pack2(0).Plain(0xBF, NavPayload(980, 0x00)).Plain(0xBF, NavPayload(1018, 0x01)).Plain(0xBE, std::vector<uint8_t>(2048 - 14 - 986 - 1024 - 6, 0xFF));
  for (int i = 0; i < 4; ++i) b.Pack2(0).Pes2(0xE0, Payload(packPayload - 3, static_cast<uint8_t>(i)));
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> ac3 = {0x80, 0x01, 0x00, 0x01};
    const std::vector<uint8_t> rest = Payload(packPayload - 3 - 4);
    ac3.insert(ac3.end(), rest.begin(), rest.end());
    b.Pack2(0).Pes2(0xBD, ac3);
  }
  std::vector<uint8_t> sub = {0x20};
  const std::vector<uint8_t> rest = Payload(packPayload - 3 - 1);
  sub.insert(sub.end(), rest.begin(), rest.end());
  b.Pack2(0).Pes2(0xBD, sub);
  EXPECT_EQ(b.Size() % 2048, 0u);
  return b.bytes;
}

// Feeds about 200 MB without one receive and checks the limits after each piece, so a brief
// overshoot is caught as well as a steady leak. The pattern is 9 packs or 18432 bytes, so a piece
// holds 55 of them, 1013760 bytes.
TEST(PSDemuxer, StreamsThatAreNeverReadKeepABoundedBacklog) {
  const std::vector<uint8_t> pattern = BacklogPattern();
  std::vector<uint8_t> piece;
  while (piece.size() < 1000000) piece.insert(piece.end(), pattern.begin(), pattern.end());
  ComPtr<IQELPSDemuxer> d = NewDemuxer();
  // Backlog is reached through the concrete class, so the cast relies on NewDemuxer creating a
  // CQELPSDemuxer.
  auto* object = static_cast<CQELPSDemuxer*>(d.Get());
  const int64_t total = 200 * 1000 * 1000;
  int64_t maxLive = 0;
  for (int64_t sent = 0; sent < total; sent += static_cast<int64_t>(piece.size())) {
    Send(d.Get(), piece);
    const TDemuxBacklog b = object->Backlog();
    maxLive = std::max(maxLive, b.liveInputBytes);
    ASSERT_LE(b.inputHeldBytes, static_cast<int64_t>(piece.size()) + 4096);
    for (const TDemuxBacklog::TStream& s : b.streams) {
      // Streams with a reader are limited by bytes, the others by the number of queued packets;
      // the 4096 allows for a little excess.
      if (s.withReader) {
        ASSERT_LE(s.heldBytes, CPSDemuxer::kMaxBacklogBytes + 4096) << std::hex << s.id;
      } else {
        ASSERT_LE(s.queuedPackets, CPSDemuxer::kMaxBacklogPackets) << std::hex << s.id;
      }
    }
  }
  EXPECT_EQ(Ids(d.Get()), (std::vector<uint16_t>{0xBF00, 0xBF01, 0xE000, 0xBD80, 0xBD20}));
  // Video and audio keep 32 MiB each, the three packet streams 1024 packets each; everything
  // else of the 200 MB has been let go.
  // Payload is 2021 to 2025 bytes of each 2048-byte pack: allow for the headers.
  const int64_t perStream = CPSDemuxer::kMaxBacklogBytes + CPSDemuxer::kMaxBacklogBytes / 16;
  // With 32 MiB per reader stream this comes to about 80 MB, well under the 200 MB sent. The extra
  // sixteenth per stream covers headers, which add less than 2 percent to 2021 payload bytes.
  EXPECT_LE(maxLive, 2 * perStream + 3 * 1025 * 2048 + 2 * static_cast<int64_t>(piece.size()));
  const TDemuxBacklog b = object->Backlog();
  for (const TDemuxBacklog::TStream& s : b.streams) {
    if (s.id == 0xE000) {
      // A lower bound too, since a stream that dropped its whole backlog on reaching the limit
      // would pass the upper checks.
      EXPECT_GT(s.heldBytes, 16 * 1024 * 1024);  // the newest data is kept
    }
  }
}

}  // namespace
}  // namespace qelps::test
