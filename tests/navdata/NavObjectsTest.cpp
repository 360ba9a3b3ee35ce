// The five navigation data objects: storage widths, index rules, owned byte arrays, owned
// highlight and buttons, the RDI aspect ratio, late binding, and packets read into them and
// written back from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NavTestSupport.h"
#include "navdata/CQELDVDDSIPacket.h"
#include "navdata/CQELDVDPCIPacket.h"
#include "navdata/CQELDVDRDIPacket.h"
#include "navdata/NavLayout.h"
#include "navdata/NavPacketIO.h"
#include "platform/VtableSlot.h"
#include "qelps/Variant.h"

namespace qelps {
namespace {

using navtest::Create;
using navtest::HandPut;
using navtest::NavPacket;
using qelps::testing::VtableSlot;

// Drives the navigation objects first through their interfaces and then through the packet
// functions. The tests create their own objects by class id and share no state. In the first half
// a value is put early-bound or through Invoke and read back, which shows how it is stored, cut,
// copied or refused. In the second half a packet is built bit by bit, read into the concrete
// object behind the interface, checked through the getters and, for PCI and DSI, written into a
// fresh packet and compared byte by byte. A PCI object carries its highlight and buttons along in
// both directions.
TEST(NavObjects, EachClassIsCreatedByItsIdWithEverythingZero) {
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  auto dsi = Create<IQELDVDDSIPacket>(CLSID_QELDVDDSIPacket);
  auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
  auto hli = Create<IQELDVDHighlightPacket>(CLSID_QELDVDHighlightPacket);
  auto btn = Create<IQELDVDButtonInfo>(CLSID_QELDVDButtonInfo);
  ASSERT_TRUE(pci && dsi && rdi && hli && btn);
  // Every class answers its interface and IDispatch, and nothing else.
  EXPECT_TRUE(QueryAs<IDispatch>(pci.Get()));
  EXPECT_TRUE(QueryAs<IQELDVDButtonInfo>(btn.Get()));
  EXPECT_FALSE(QueryAs<IQELDVDDSIPacket>(pci.Get()));
  // The outputs start at 7 so that a getter which stored nothing would be noticed.
  uint32_t u = 7;
  int32_t s = 7;
  VARIANT_BOOL b = 7;
  pci->get_LBA(&u);
  EXPECT_EQ(u, 0u);
  dsi->get_NextVOBUOffset(0, &u);
  EXPECT_EQ(u, 0u);
  hli->get_ButtonsCount(&s);
  EXPECT_EQ(s, 0);
  btn->get_AutoAction(&b);
  EXPECT_EQ(b, 0);
  // A non-null marker shows that the getter really stores null for an unset byte array. The marker
  // is just compared and must not be dereferenced or destroyed.
  SAFEARRAY* bytes = reinterpret_cast<SAFEARRAY*>(1);
  btn->get_VMCommand(&bytes);
  EXPECT_EQ(bytes, nullptr);
  rdi->get_ManufactureData(&bytes);
  EXPECT_EQ(bytes, nullptr);
  // Aggregation asks for IUnknown only.
  IUnknown* out = nullptr;
  EXPECT_EQ(QelCreateInstance(CLSID_QELDVDDSIPacket, pci.Get(), IID_IQELDVDDSIPacket, reinterpret_cast<void**>(&out)),
            CLASS_E_NOAGGREGATION);
}

// Callers compiled against these interfaces call by table position, so inserting or reordering a
// method breaks them without a compile error here. IUnknown takes slots 0 to 2 and IDispatch 3 to
// 6, which puts the first own operation at 7.
TEST(NavObjects, OperationsSitInTheirSlots) {
  struct TSlot {
    const char* name;
    std::ptrdiff_t actual, expected;
  };
// Interface and method names are turned into text as well, so a mismatch is reported by name.
#define SLOT(I, fn, n) TSlot{#I "::" #fn, VtableSlot(&I::fn), n}
  const TSlot slots[] = {
      SLOT(IQELDVDPCIPacket, get_LBA, 7),
      SLOT(IQELDVDPCIPacket, put_APSFlags, 9),
      SLOT(IQELDVDPCIPacket, get_APSFlags, 10),
      SLOT(IQELDVDPCIPacket, GetDVDHighlightPacket, 23),
      SLOT(IQELDVDHighlightPacket, get_HighlightStatus, 7),
      SLOT(IQELDVDHighlightPacket, GetSelectionColor, 25),
      SLOT(IQELDVDHighlightPacket, ButtonInfoGetAt, 33),
      SLOT(IQELDVDHighlightPacket, ButtonGroupSetAt, 37),
      SLOT(IQELDVDButtonInfo, get_ColorTable, 7),
      SLOT(IQELDVDButtonInfo, put_VMCommand, 28),
      SLOT(IQELDVDDSIPacket, get_SCR, 7),
      SLOT(IQELDVDDSIPacket, get_AudioGap1PTS, 37),
      SLOT(IQELDVDDSIPacket, get_NextVOBUOffset, 53),
      SLOT(IQELDVDDSIPacket, put_VOBUSPOffset, 64),
      SLOT(IQELDVDRDIPacket, get_AspectRatioX, 37),
      SLOT(IQELDVDRDIPacket, get_SubTitleMode, 39),
      SLOT(IQELDVDRDIPacket, put_ManufactureData, 54),
  };
#undef SLOT
  for (const TSlot& s : slots) EXPECT_EQ(s.actual, s.expected) << s.name;
}

// The setters take wider types than some properties store. What comes back shows the stored width
// and whether it is extended with zeros or with the sign.
TEST(NavObjects, SettersKeepTheirStorageWidth) {
  auto dsi = Create<IQELDVDDSIPacket>(CLSID_QELDVDDSIPacket);
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  auto hli = Create<IQELDVDHighlightPacket>(CLSID_QELDVDHighlightPacket);
  auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
  int32_t s = 0;
  uint16_t w = 0;
  int16_t h = 0;
  uint32_t u = 0;
  // Eight bits are kept: 300 - 256 = 44. The VOB number below keeps sixteen: 70000 - 65536 = 4464.
  dsi->put_CELLNumber(300);
  dsi->get_CELLNumber(&s);
  EXPECT_EQ(s, 44);
  dsi->put_VOBNumber(70000);
  dsi->get_VOBNumber(&s);
  EXPECT_EQ(s, 4464);
  dsi->put_VOBNumber(-1);  // zero-extended from 16 bits
  dsi->get_VOBNumber(&s);
  EXPECT_EQ(s, 0xFFFF);
  dsi->put_AngleILVUSize(3, 0xBEEF);
  dsi->get_AngleILVUSize(3, &w);
  EXPECT_EQ(w, 0xBEEF);
  // In contrast to the VOB number, this property is signed 16 bits, so -2 comes back as -2 and not
  // as 65534.
  pci->put_APSFlags(-2);
  pci->get_APSFlags(&h);
  EXPECT_EQ(h, -2);
  pci->put_VOBUEndPTS(0xFFFFFFFFu);
  pci->get_VOBUEndPTS(&u);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  hli->put_ButtonsCount(50);  // not limited to the 36 button objects
  hli->get_ButtonsCount(&s);
  EXPECT_EQ(s, 50);
  rdi->put_RecordTimeYear(-5);  // 32-bit storage keeps the sign
  rdi->get_RecordTimeYear(&s);
  EXPECT_EQ(s, -5);
}

// A boolean becomes VARIANT_TRUE (-1) if its low 16 bits are not zero, whatever the value was. 2
// therefore reads back as -1, and a caller comparing with VARIANT_TRUE gets the right answer.
TEST(NavObjects, BooleansKeepTheLow16BitsRule) {
  auto btn = Create<IQELDVDButtonInfo>(CLSID_QELDVDButtonInfo);
  auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
  VARIANT_BOOL b = 0;
  btn->put_AutoAction(2);
  btn->get_AutoAction(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  rdi->put_CGMSInfoExist(VARIANT_TRUE);
  rdi->get_CGMSInfoExist(&b);
  EXPECT_EQ(b, VARIANT_TRUE);
  // 65536 has its low 16 bits zero; only late binding can pass a value that wide.
  auto disp = QueryAs<IDispatch>(btn.Get());
  VARIANT arg;
  VarInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 65536;
  // A property put through IDispatch must name its value argument DISPID_PROPERTYPUT; named lives
  // on the stack and has to outlast the Invoke call.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  ASSERT_EQ(disp->Invoke(button_dispid::AutoAction, IID_IUnknown, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                         nullptr),
            S_OK);
  // The property was true before the call, so reading false proves that 65536 was stored as false
  // and not ignored.
  btn->get_AutoAction(&b);
  EXPECT_EQ(b, VARIANT_FALSE);
}

// Writes outside the range are dropped in all three classes. Reads differ: PCI and highlight
// getters store 0, DSI getters leave the caller's variable alone, so callers of the latter must
// set it beforehand.
TEST(NavObjects, IndicesOutOfRangeAreIgnoredEachClassItsWay) {
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  auto hli = Create<IQELDVDHighlightPacket>(CLSID_QELDVDHighlightPacket);
  auto dsi = Create<IQELDVDDSIPacket>(CLSID_QELDVDDSIPacket);
  uint32_t u = 0;
  int32_t s = 0;
  // Angle indices run from 0 to 8, so 8 is the last good one and 9 and -1 are the nearest bad
  // ones.
  pci->SetNonSeamlessAngleRelativeOffset(8, 5);
  pci->SetNonSeamlessAngleRelativeOffset(9, 6);
  pci->SetNonSeamlessAngleRelativeOffset(-1, 7);
  pci->GetNonSeamlessAngleRelativeOffset(8, &u);
  EXPECT_EQ(u, 5u);
  u = 99;
  pci->GetNonSeamlessAngleRelativeOffset(9, &u);  // PCI getters answer 0
  EXPECT_EQ(u, 0u);
  // The other entries must still be 0, which rules out that a bad index was wrapped or clamped
  // onto one of them.
  for (int32_t a = 0; a < 8; ++a) {
    pci->GetNonSeamlessAngleRelativeOffset(a, &u);
    EXPECT_EQ(u, 0u) << a;
  }
  // Highlight colors: BTNGroup 0-2, Type 0-3, negative counts as out of range.
  hli->SetSelectionColor(2, 3, 9);
  hli->SetSelectionColor(-1, 0, 5);
  // Type 4 is one past the end of group 0. In a flat array without its own check it would land on
  // group 1, type 0, which the loop below would notice.
  hli->SetActionContr(0, 4, 5);
  s = 77;
  hli->GetSelectionColor(3, 0, &s);
  EXPECT_EQ(s, 0);
  s = 77;
  hli->GetActionContr(0, 4, &s);
  EXPECT_EQ(s, 0);
  for (int32_t g = 0; g < 3; ++g)
    for (int32_t t = 0; t < 4; ++t) {
      hli->GetSelectionColor(g, t, &s);
      // The single accepted write, group 2 type 3, is the one place that may differ from 0.
      EXPECT_EQ(s, g == 2 && t == 3 ? 9 : 0) << g << "/" << t;
      hli->GetActionContr(g, t, &s);
      EXPECT_EQ(s, 0);
    }
  hli->ButtonGroupSetAt(2, 6);
  hli->ButtonGroupSetAt(3, 1);
  hli->ButtonGroupTypeGetAt(2, &s);
  EXPECT_EQ(s, 6);
  s = 5;
  hli->ButtonGroupTypeGetAt(-1, &s);
  EXPECT_EQ(s, 0);
  // DSI getters leave the output as it was.
  dsi->put_NextVOBUOffset(18, 0x80000123u);
  dsi->put_NextVOBUOffset(19, 1);
  // 42 is a marker that neither bad index may replace; index 18 then shows that the full 32 bits,
  // the top one included, are kept.
  u = 42;
  dsi->get_NextVOBUOffset(19, &u);
  EXPECT_EQ(u, 42u);
  dsi->get_NextVOBUOffset(-1, &u);
  EXPECT_EQ(u, 42u);
  dsi->get_NextVOBUOffset(18, &u);
  EXPECT_EQ(u, 0x80000123u);
  dsi->put_VOBUSPOffset(31, 3);
  dsi->put_VOBUSPOffset(32, 4);
  dsi->get_VOBUSPOffset(31, &u);
  EXPECT_EQ(u, 3u);
  uint16_t w = 11;
  dsi->get_VOBUAudioOffset(8, &w);
  EXPECT_EQ(w, 11);
}

// The highlight belongs to the PCI object and the buttons to the highlight: asking twice yields
// the same object, so a change made through one pointer is seen through the other.
TEST(NavObjects, TheHighlightAndItsButtonsAreOwnedAndShared) {
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  ComPtr<IQELDVDHighlightPacket> first, second;
  ASSERT_EQ(pci->GetDVDHighlightPacket(first.Out()), S_OK);
  ASSERT_EQ(pci->GetDVDHighlightPacket(second.Out()), S_OK);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  // 0x12345 through late binding (the early-bound setter takes 16 bits): 16 bits are kept.
  VARIANT wide;
  VarInit(&wide);
  wide.vt = VT_I4;
  wide.lVal = 0x12345;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&wide, &named, 1, 1};
  ASSERT_EQ(QueryAs<IDispatch>(first.Get())->Invoke(highlight_dispid::HighlightStatus, IID_IUnknown, 0,
                                                    DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
            S_OK);
  // The value was put through first and is read through second: 0x12345 & 0xFFFF is 0x2345.
  uint16_t status = 0;
  second->get_HighlightStatus(&status);
  EXPECT_EQ(status, 0x2345);

  ComPtr<IQELDVDButtonInfo> b0, again, none;
  ASSERT_EQ(first->ButtonInfoGetAt(0, b0.Out()), S_OK);
  ASSERT_TRUE(b0);
  first->ButtonInfoGetAt(0, again.Out());
  EXPECT_EQ(b0.Get(), again.Get());
  int32_t v = 1;
  b0->get_StartX(&v);
  EXPECT_EQ(v, 0);
  ComPtr<IQELDVDButtonInfo> b35;
  first->ButtonInfoGetAt(35, b35.Out());
  EXPECT_TRUE(b35);
  EXPECT_NE(b35.Get(), b0.Get());
  for (int32_t bad : {36, -1, 1000}) {
    // A bad index is not an error: the call returns S_OK and stores null, so callers must test the
    // pointer and not the result code. The marker value shows that null is really stored.
    IQELDVDButtonInfo* out = reinterpret_cast<IQELDVDButtonInfo*>(8);
    EXPECT_EQ(first->ButtonInfoGetAt(bad, &out), S_OK);
    EXPECT_EQ(out, nullptr) << bad;
  }
  // The button outlives the PCI object it was taken from.
  b0->put_EndY(480);
  pci.Reset();
  first.Reset();
  second.Reset();
  // b0 holds a reference of its own, so the button is still alive and keeps its value after the
  // last outside references to the PCI object and the highlight are gone.
  b0->get_EndY(&v);
  EXPECT_EQ(v, 480);
}

// Byte arrays are copied on the way in and on the way out. The caller keeps ownership of what it
// passes and must destroy what it receives.
TEST(NavObjects, ByteArraysAreOwnedCopies) {
  auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
  // The source runs from index 1 to 5 with values 10 to 50. A lower bound other than 0 shows that
  // the copy handed out is counted from 0 again.
  SAFEARRAY* source = SafeArrayCreateBytes(1, 5);
  for (int32_t k = 1; k <= 5; ++k) SafeArrayPutByte(source, k, uint8_t(10 * k));
  EXPECT_EQ(rdi->put_ManufactureID(source), S_OK);
  SafeArrayPutByte(source, 1, 0xEE);  // the object holds its own copy
  SafeArrayDestroy(source);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(rdi->get_ManufactureID(&copy), S_OK);
  ASSERT_NE(copy, nullptr);
  int32_t lower = -1;
  SafeArrayLowerBound(copy, &lower);
  EXPECT_EQ(lower, 0);
  ASSERT_EQ(SafeArrayCount(copy), 5u);
  for (int32_t k = 0; k < 5; ++k) {
    uint8_t byte = 0;
    SafeArrayGetByte(copy, k, &byte);
    // Element k of the copy was element k + 1 of the source, so index 0 holds 10. The 0xEE stored
    // after the put must not appear.
    EXPECT_EQ(byte, 10 * (k + 1));
  }
  SafeArrayPutByte(copy, 0, 0x99);  // and hands out a new one each time
  SAFEARRAY* other = nullptr;
  rdi->get_ManufactureID(&other);
  EXPECT_NE(other, copy);
  uint8_t byte = 0;
  SafeArrayGetByte(other, 0, &byte);
  // Index 0 still reads 10, although 0x99 was stored there in the first copy.
  EXPECT_EQ(byte, 10);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(other);
  // Null empties the property; an empty array is kept as an empty array.
  EXPECT_EQ(rdi->put_ManufactureID(nullptr), S_OK);
  // copy still holds the address of an array already destroyed, so the null seen here must come
  // from the getter.
  rdi->get_ManufactureID(&copy);
  EXPECT_EQ(copy, nullptr);
  // Unset and empty are two states: null comes back as null, a zero-length array as an array with
  // count 0 that still has to be destroyed.
  SAFEARRAY* empty = SafeArrayCreateBytes(0, 0);
  rdi->put_ManufactureData(empty);
  SafeArrayDestroy(empty);
  rdi->get_ManufactureData(&copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SafeArrayCount(copy), 0u);
  SafeArrayDestroy(copy);
}

// The ratio is derived from the mode when it is read. Modes 1, 2, 11 and 13 give 16:9, modes 4, 7
// and 8 give 14:9, and 0 gives 4:3. The remaining rows, negative included, give 0:0, so a caller
// must check before dividing.
TEST(NavObjects, AspectRatioFollowsTheMode) {
  auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
  struct {
    int32_t mode, x, y;
  } const rows[] = {{0, 4, 3},  {1, 16, 9}, {2, 16, 9}, {11, 16, 9}, {13, 16, 9}, {4, 14, 9},
                    {7, 14, 9}, {8, 14, 9}, {3, 0, 0},  {15, 0, 0},  {-1, 0, 0}};
  for (const auto& r : rows) {
    rdi->put_AspectRatioMode(r.mode);
    int32_t x = -1, y = -1;
    rdi->get_AspectRatioX(&x);
    rdi->get_AspectRatioY(&y);
    EXPECT_EQ(x, r.x) << r.mode;
    EXPECT_EQ(y, r.y) << r.mode;
  }
}

// Late binding.
HRESULT IdOf(IDispatch* d, const std::u16string& name, DISPID& id) {
  // The pointer is borrowed from name, which outlives the call.
  const OLECHAR* names[] = {name.c_str()};
  return d->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id);
}

// One id serves a property's get and put; the flag passed to Invoke chooses between them. Names
// are matched without regard to case and may carry the get_ or put_ prefix, but must match in
// full, as LBAX shows.
TEST(NavObjects, LateBindingReachesTheMembersByNameAndId) {
  auto dsi = Create<IQELDVDDSIPacket>(CLSID_QELDVDDSIPacket);
  auto disp = QueryAs<IDispatch>(dsi.Get());
  DISPID id = 0;
  EXPECT_EQ(IdOf(disp.Get(), u"nextvobuoffset", id), S_OK);
  EXPECT_EQ(id, dsi_dispid::NextVOBUOffset);
  EXPECT_EQ(IdOf(disp.Get(), u"PUT_CELLNumber", id), S_OK);
  EXPECT_EQ(id, dsi_dispid::CELLNumber);
  EXPECT_EQ(IdOf(disp.Get(), u"LBAX", id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(IdOf(disp.Get(), u"Restart", id), DISP_E_UNKNOWNNAME);
  // Parameter names come back by position.
  const OLECHAR* names[] = {u"get_PrevVOBUOffset", u"indextime"};
  // The first id belongs to the member, the following ones to its parameters. IndexTime is the
  // first parameter, hence 0.
  DISPID ids[2] = {};
  EXPECT_EQ(disp->GetIDsOfNames(IID_IUnknown, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[1], 0);

  // put NextVOBUOffset(IndexTime 18) = 0x80000010, then get it back.
  VARIANT args[2];
  VarInit(&args[0]);
  VarInit(&args[1]);
  args[1].vt = VT_I4;  // arguments are passed last first
  args[1].lVal = 18;
  args[0].vt = VT_UI4;
  args[0].ulVal = 0x80000010u;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{args, &named, 2, 1};
  EXPECT_EQ(disp->Invoke(dsi_dispid::NextVOBUOffset, IID_IUnknown, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                         nullptr),
            S_OK);
  VARIANT result;
  VarInit(&result);
  // The getter takes the index alone, so the parameters point at args[1] and reuse the 18 put
  // there. Because it is a pointer, the later change of args[1] to 19 also applies to this
  // structure.
  DISPPARAMS get{&args[1], nullptr, 1, 0};
  EXPECT_EQ(disp->Invoke(dsi_dispid::NextVOBUOffset, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &get, &result, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_UI4);
  EXPECT_EQ(result.ulVal, 0x80000010u);
  // An index out of range writes nothing to a DSI output.
  args[1].lVal = 19;
  // The result is emptied first, so VT_EMPTY after the call means that nothing was stored and not
  // that an old value was kept.
  VarClear(&result);
  EXPECT_EQ(disp->Invoke(dsi_dispid::NextVOBUOffset, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &get, &result, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // Wrong counts, types and ids.
  EXPECT_EQ(disp->Invoke(dsi_dispid::NextVOBUOffset, IID_IUnknown, 0, DISPATCH_PROPERTYGET, nullptr, &result,
                         nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  VARIANT text;
  VarInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = BstrFromUtf8("not a number");
  DISPPARAMS bad{&text, nullptr, 1, 0};
  // Starts at 99 to show that the failed conversion reports the argument's position in the array,
  // here 0.
  uint32_t argError = 99;
  EXPECT_EQ(disp->Invoke(dsi_dispid::NextVOBUOffset, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &bad, &result, nullptr,
                         &argError),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);
  // The variant owns the string made by BstrFromUtf8, so clearing it frees the text; bad must not
  // be used afterwards.
  VarClear(&text);
  EXPECT_EQ(disp->Invoke(500010, IID_IUnknown, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

// Objects come out of Invoke as VT_DISPATCH and byte arrays as VT_ARRAY | VT_UI1. In both cases
// the result variant owns what it holds, and VarClear has to release it.
TEST(NavObjects, LateBindingHandsOutObjectsAndByteArrays) {
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  auto disp = QueryAs<IDispatch>(pci.Get());
  VARIANT result;
  VarInit(&result);
  ASSERT_EQ(disp->Invoke(pci_dispid::GetDVDHighlightPacket, IID_IUnknown, 0, DISPATCH_METHOD, nullptr, &result,
                         nullptr, nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  // QueryAs gives hli its own reference, so the result can be cleared below without losing the
  // object.
  auto hli = QueryAs<IQELDVDHighlightPacket>(result.pdispVal);
  ComPtr<IQELDVDHighlightPacket> early;
  pci->GetDVDHighlightPacket(early.Out());
  EXPECT_EQ(hli.Get(), early.Get());
  VarClear(&result);

  VARIANT index;
  VarInit(&index);
  index.vt = VT_I4;
  index.lVal = 3;
  DISPPARAMS one{&index, nullptr, 1, 0};
  auto hdisp = QueryAs<IDispatch>(hli.Get());
  ASSERT_EQ(hdisp->Invoke(highlight_dispid::ButtonInfoGetAt, IID_IUnknown, 0, DISPATCH_METHOD, &one, &result, nullptr,
                          nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  auto button = QueryAs<IQELDVDButtonInfo>(result.pdispVal);
  // The variant's reference goes here, while button keeps its own and stays usable for the calls
  // that follow.
  VarClear(&result);
  ASSERT_TRUE(button);

  // VMCommand through dispatch: put a 3-byte array, get a copy.
  const uint8_t command[] = {0x30, 0x02, 0x00};
  VARIANT arr;
  VarInit(&arr);
  arr.vt = VT_ARRAY | VT_UI1;
  arr.parray = SafeArrayFromBytes(command, 3);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&arr, &named, 1, 1};
  auto bdisp = QueryAs<IDispatch>(button.Get());
  EXPECT_EQ(bdisp->Invoke(button_dispid::VMCommand, IID_IUnknown, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                          nullptr),
            S_OK);
  // This destroys the array that was passed in. The get below still finds 3 bytes, so the property
  // does not depend on the caller's array.
  VarClear(&arr);
  ASSERT_EQ(bdisp->Invoke(button_dispid::VMCommand, IID_IUnknown, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr,
                          nullptr),
            S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_UI1);
  // The object keeps the command at its given length; filling up to 8 bytes happens when a packet
  // is written.
  EXPECT_EQ(SafeArrayCount(result.parray), 3u);
  VarClear(&result);
}

// ------------------------------------------------------------------------------------------
// Packets read into objects and written back.

// A PCI packet with values in the fields named, built by hand.
std::vector<uint8_t> HandPci() {
  // The fields not set below stay as NavPacket leaves them, and the test later expects exactly
  // these bytes from the write.
  std::vector<uint8_t> p = NavPacket(0x00, nav::kPciPacketSize);
  HandPut(p, 7, 0, 32, 0x00012345);    // LBA
  HandPut(p, 11, 0, 16, 0xC000);       // APSFlags
  HandPut(p, 15, 0, 32, 0x01FFFFFE);   // prohibited user operations
  HandPut(p, 19, 0, 32, 0x00015F90);   // VOBU start 90000
  HandPut(p, 23, 0, 32, 0x00023A10);   // VOBU end
  HandPut(p, 31, 0, 32, 0x01020344);   // cell time 01:02:03/4 at 25
  // The nine angle entries start at byte 67, so angle 8 lies at 67 + 8 * 4 = 99.
  HandPut(p, 99, 0, 32, 0x00000777);   // angle 8
  HandPut(p, 103, 0, 16, 1);           // highlight status
  HandPut(p, 105, 0, 32, 0x00015F90);
  HandPut(p, 109, 0, 32, 0xFFFFFFFF);
  HandPut(p, 113, 0, 32, 0x0002BF20);
  HandPut(p, 117, 2, 2, 1);            // one button group
  HandPut(p, 117, 5, 3, 5);            // group 1 type
  HandPut(p, 118, 5, 3, 3);            // group 3 type
  HandPut(p, 119, 0, 8, 1);
  HandPut(p, 120, 0, 8, 2);
  HandPut(p, 121, 0, 8, 2);
  HandPut(p, 123, 0, 8, 0);
  HandPut(p, 124, 0, 8, 2);
  // Four 4-bit entries share these 16 bits, type 0 first: 0x1234 gives 1, 2, 3, 4.
  HandPut(p, 125, 0, 16, 0x1234);      // table 0 selection colors
  HandPut(p, 127, 0, 16, 0xFA50);      // table 0 selection contrasts
  // A table takes 8 bytes from byte 125 on, so table 2 starts at 125 + 2 * 8 = 141, with its
  // action colors 4 bytes further.
  HandPut(p, 141 + 4, 0, 16, 0xABCD);  // table 2 action colors
  HandPut(p, 141 + 6, 0, 16, 0x0F0F);  // table 2 action contrasts
  // Button 0: table 1, (100,200)-(300,400), auto action 2, neighbours 2 2 2 2, a command.
  HandPut(p, 149, 0, 2, 1);
  // Bit positions here count from the start of the button's entry and run past 7: bit 14 of byte
  // 149 is bit 6 of byte 150, and bit 74 is bit 2 of byte 158.
  HandPut(p, 149, 2, 10, 100);
  HandPut(p, 149, 14, 10, 300);
  HandPut(p, 149, 24, 2, 2);
  HandPut(p, 149, 26, 10, 200);
  HandPut(p, 149, 38, 10, 400);
  HandPut(p, 149, 50, 6, 2);
  HandPut(p, 149, 58, 6, 2);
  HandPut(p, 149, 66, 6, 2);
  HandPut(p, 149, 74, 6, 2);
  HandPut(p, 149 + 10, 0, 64, 0x7102000000000001ull);
  // Button 35: the last entry.
  HandPut(p, 149 + 35 * 18, 2, 10, 1023);
  HandPut(p, 149 + 35 * 18, 74, 6, 63);
  HandPut(p, 149 + 35 * 18 + 10, 0, 64, 0xFFFFFFFFFFFFFFFFull);
  return p;
}

// Takes over the array and destroys it, so the caller must not use the pointer again. A null array
// gives an empty vector, which makes null and zero-length look alike here.
std::vector<uint8_t> Bytes(SAFEARRAY* a) {
  std::vector<uint8_t> v;
  if (!a) return v;
  v.assign(static_cast<uint8_t*>(a->pvData), static_cast<uint8_t*>(a->pvData) + SafeArrayCount(a));
  SafeArrayDestroy(a);
  return v;
}

// One call fills three levels of objects: the PCI fields, the highlight and its 36 buttons, which
// are then fetched through the interfaces. Values at both ends of the indexed fields catch a wrong
// stride.
TEST(NavPacketIO, PciPacketIntoTheObjectItsHighlightAndButtons) {
  ComPtr<IQELDVDPCIPacket> pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  // ReadPciPacket and WritePciPacket take the concrete class, not the interface. The reference
  // does not own the object, so pci has to stay alive.
  auto& object = *dynamic_cast<nav::CQELDVDPCIPacket*>(pci.Get());
  const std::vector<uint8_t> packet = HandPci();
  ASSERT_TRUE(nav::ReadPciPacket(packet, object));
  uint32_t u = 0;
  int16_t h = 0;
  pci->get_LBA(&u);
  EXPECT_EQ(u, 0x12345u);
  pci->get_APSFlags(&h);
  // The flags are a signed 16-bit property, so 0xC000 reads as -16384; the cast puts the expected
  // value in the same form.
  EXPECT_EQ(h, int16_t(0xC000));
  pci->get_UserOperationsFlags(&u);
  EXPECT_EQ(u, 0x01FFFFFEu);
  pci->get_VOBUStartPTS(&u);
  EXPECT_EQ(u, 90000u);
  pci->get_CellTime(&u);
  EXPECT_EQ(u, 0x01020344u);
  pci->GetNonSeamlessAngleRelativeOffset(8, &u);
  EXPECT_EQ(u, 0x777u);

  ComPtr<IQELDVDHighlightPacket> hli;
  pci->GetDVDHighlightPacket(hli.Out());
  int32_t s = 0;
  uint16_t w = 0;
  hli->get_HighlightStatus(&w);
  EXPECT_EQ(w, 1);
  hli->get_HighlightEndPTS(&u);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  hli->get_ButtonsGroupCount(&s);
  EXPECT_EQ(s, 1);
  hli->ButtonGroupTypeGetAt(0, &s);
  EXPECT_EQ(s, 5);
  hli->ButtonGroupTypeGetAt(2, &s);
  EXPECT_EQ(s, 3);
  hli->get_ButtonsCount(&s);
  EXPECT_EQ(s, 2);
  hli->get_ForceActionButtonNumber(&s);
  EXPECT_EQ(s, 2);
  // Expected nibbles from the left: 0xFA50 gives F, A, 5, 0, and in table 2 the words 0xABCD and
  // 0x0F0F give A to D and 0, F, 0, F.
  const int32_t selection[] = {1, 2, 3, 4}, contrast[] = {0xF, 0xA, 5, 0};
  const int32_t action[] = {0xA, 0xB, 0xC, 0xD}, actionContrast[] = {0, 0xF, 0, 0xF};
  for (int32_t t = 0; t < 4; ++t) {
    hli->GetSelectionColor(0, t, &s);
    EXPECT_EQ(s, selection[t]);
    hli->GetSelectionContr(0, t, &s);
    EXPECT_EQ(s, contrast[t]);
    hli->GetActionColor(2, t, &s);
    EXPECT_EQ(s, action[t]);
    hli->GetActionContr(2, t, &s);
    EXPECT_EQ(s, actionContrast[t]);
    // Table 1 was not filled, so zeros here show that the values of tables 0 and 2 stay in their
    // own tables.
    hli->GetActionColor(1, t, &s);
    EXPECT_EQ(s, 0);
  }

  ComPtr<IQELDVDButtonInfo> b0, b35;
  hli->ButtonInfoGetAt(0, b0.Out());
  hli->ButtonInfoGetAt(35, b35.Out());
  // Pointers to the getters let one loop check the int32_t properties; the boolean and the command
  // have other types and follow separately.
  struct {
    HRESULT (IQELDVDButtonInfo::*get)(int32_t*);
    int32_t expected;
  } const fields[] = {{&IQELDVDButtonInfo::get_ColorTable, 1}, {&IQELDVDButtonInfo::get_StartX, 100},
                      {&IQELDVDButtonInfo::get_EndX, 300},     {&IQELDVDButtonInfo::get_StartY, 200},
                      {&IQELDVDButtonInfo::get_EndY, 400},     {&IQELDVDButtonInfo::get_Up, 2},
                      {&IQELDVDButtonInfo::get_Down, 2},       {&IQELDVDButtonInfo::get_Left, 2},
                      {&IQELDVDButtonInfo::get_Right, 2}};
  for (const auto& f : fields) {
    ((*b0).*(f.get))(&s);
    EXPECT_EQ(s, f.expected);
  }
  VARIANT_BOOL b = 0;
  b0->get_AutoAction(&b);  // auto action mode 2 reads as true
  EXPECT_EQ(b, VARIANT_TRUE);
  SAFEARRAY* cmd = nullptr;
  b0->get_VMCommand(&cmd);
  // The 64-bit number went in most significant byte first: 0x7102000000000001 starts with 0x71,
  // 0x02 and ends with 1.
  EXPECT_EQ(Bytes(cmd), (std::vector<uint8_t>{0x71, 0x02, 0, 0, 0, 0, 0, 1}));
  b35->get_StartX(&s);
  EXPECT_EQ(s, 1023);
  b35->get_Right(&s);
  EXPECT_EQ(s, 63);
  b35->get_VMCommand(&cmd);
  EXPECT_EQ(Bytes(cmd), std::vector<uint8_t>(8, 0xFF));
  // Every button has its 8-byte command after a read, zero for unused ones.
  ComPtr<IQELDVDButtonInfo> b1;
  hli->ButtonInfoGetAt(1, b1.Out());
  b1->get_VMCommand(&cmd);
  EXPECT_EQ(Bytes(cmd), std::vector<uint8_t>(8, 0));

  // Written back from the objects into a new packet, the bytes are the hand-built ones.
  std::vector<uint8_t> written(nav::kPciPacketSize);
  // Writing stores the fields and leaves the bytes between them alone, so the header and the zeros
  // have to be in place beforehand.
  nav::InitPciPacket(written);
  ASSERT_TRUE(nav::WritePciPacket(written, object));
  EXPECT_EQ(written.size(), packet.size());
  // Byte 152 shares the mode with the top six bits of start y. Start y 200 contributes 0x0C, so
  // 0x8C was read and 0x4C is expected: the object stores just true, and the 2 cannot come back.
  for (std::size_t k = 0; k < packet.size(); ++k) {
    // The auto action mode is written as 1 (true), not the 2 that was read.
    const uint8_t expected = k == 152 ? uint8_t((packet[k] & 0x3F) | 0x40) : packet[k];
    EXPECT_EQ(written[k], expected) << "byte " << k;
  }
}

TEST(NavPacketIO, ShortCommandsArePaddedWithZerosWhenWritten) {
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  ComPtr<IQELDVDHighlightPacket> hli;
  pci->GetDVDHighlightPacket(hli.Out());
  ComPtr<IQELDVDButtonInfo> b;
  hli->ButtonInfoGetAt(2, b.Out());
  const uint8_t command[] = {0x20, 0xA4};
  SAFEARRAY* a = SafeArrayFromBytes(command, 2);
  b->put_VMCommand(a);
  // The array can go right after the put, because the button holds its own copy.
  SafeArrayDestroy(a);
  // Filled with 0xEE so that the six padding bytes are seen to be written as zeros and not left
  // out.
  std::vector<uint8_t> packet(nav::kPciPacketSize, 0xEE);
  ASSERT_TRUE(nav::WritePciPacket(packet, *dynamic_cast<nav::CQELDVDPCIPacket*>(pci.Get())));
  // Button 2's command: 149 + 2 * 18 is the entry at 185, and the command begins 10 bytes into it,
  // at 195.
  const std::size_t at = 149 + 2 * 18 + 10;
  EXPECT_EQ(std::vector<uint8_t>(packet.begin() + at, packet.begin() + at + 8),
            (std::vector<uint8_t>{0x20, 0xA4, 0, 0, 0, 0, 0, 0}));
}

// The indexed offsets are set at both ends of their tables because the forward table is stored in
// reverse: step 18 comes first at byte 245 and step 0 last at 317, whereas backward step 0 comes
// first at 329.
TEST(NavPacketIO, DsiPacketWithItsIndexedOffsets) {
  std::vector<uint8_t> p = NavPacket(0x01, nav::kDsiPacketSize);
  HandPut(p, 7, 0, 32, 0x0001ADB0);     // SCR
  HandPut(p, 11, 0, 32, 1000);          // LBA
  HandPut(p, 15, 0, 32, 0x00000123);    // VOBU end address
  HandPut(p, 31, 0, 16, 0xFFFE);        // VOB number
  HandPut(p, 34, 0, 8, 0xFE);           // cell number
  HandPut(p, 35, 0, 32, 0x000100C0);    // cell time
  // 59 + 16 * 3 + 12 = 119: 16 bytes per audio stream, with the second gap's length in the last
  // four. The next line is 187 + 6 * 8 + 4 = 239, 6 bytes per angle with the size after the
  // address.
  HandPut(p, 59 + 16 * 3 + 12, 0, 32, 0x12345678);  // stream 3 gap 2 length
  HandPut(p, 187 + 6 * 8 + 4, 0, 16, 0xA1B2);       // angle 8 size
  HandPut(p, 241, 0, 32, 0x80000010);
  HandPut(p, 245, 0, 32, 0xC0000040);   // forward step 18
  HandPut(p, 317, 0, 32, 0x80000005);   // forward step 0
  HandPut(p, 329, 0, 32, 0x80000007);   // backward step 0
  HandPut(p, 401, 0, 32, 0x3FFFFFFF);   // backward step 18
  HandPut(p, 423, 0, 16, 0x8003);       // audio stream 7
  HandPut(p, 549, 0, 32, 0x7FFFFFFF);   // subpicture stream 31
  auto dsi = Create<IQELDVDDSIPacket>(CLSID_QELDVDDSIPacket);
  auto& object = *dynamic_cast<nav::CQELDVDDSIPacket*>(dsi.Get());
  ASSERT_TRUE(nav::ReadDsiPacket(p, object));
  uint32_t u = 0;
  int32_t s = 0;
  uint16_t w = 0;
  dsi->get_SCR(&u);
  EXPECT_EQ(u, 0x1ADB0u);
  dsi->get_VOBUSize(&u);
  EXPECT_EQ(u, 0x123u);
  dsi->get_VOBNumber(&s);
  // 0xFFFE reads as 65534 and not as -2, since the stored 16 bits are extended with zeros.
  EXPECT_EQ(s, 0xFFFE);
  dsi->get_CELLNumber(&s);
  EXPECT_EQ(s, 0xFE);
  dsi->get_AudioGap2Duration(3, &u);
  EXPECT_EQ(u, 0x12345678u);
  dsi->get_AngleILVUSize(8, &w);
  EXPECT_EQ(w, 0xA1B2);
  dsi->get_NextVOBUOffset(18, &u);
  EXPECT_EQ(u, 0xC0000040u);
  dsi->get_NextVOBUOffset(0, &u);
  EXPECT_EQ(u, 0x80000005u);
  dsi->get_PrevVOBUOffset(0, &u);
  EXPECT_EQ(u, 0x80000007u);
  dsi->get_PrevVOBUOffset(18, &u);
  EXPECT_EQ(u, 0x3FFFFFFFu);
  dsi->get_VOBUAudioOffset(7, &w);
  EXPECT_EQ(w, 0x8003);
  dsi->get_VOBUSPOffset(31, &u);
  EXPECT_EQ(u, 0x7FFFFFFFu);
  std::vector<uint8_t> written = NavPacket(0x01, nav::kDsiPacketSize);
  ASSERT_TRUE(nav::WriteDsiPacket(written, object));
  // The whole packet is compared, so the search entries left unset in p must be written back as
  // they were read, not replaced by the empty value of a newly initialised packet.
  EXPECT_EQ(written, p);
}

// The two status bits decide two properties together: the aspect ratio information exists for 1
// and 3, the film information for 3 alone, and status 2 announces neither. The expected -1 is
// VARIANT_TRUE.
TEST(NavPacketIO, RdiPacketInformationStatusAndManufacturerBytes) {
  struct {
    uint32_t status;
    VARIANT_BOOL aspect, film;
  } const rows[] = {{0, 0, 0}, {1, -1, 0}, {2, 0, 0}, {3, -1, -1}};
  for (const auto& row : rows) {
    std::vector<uint8_t> p = NavPacket(0x50, 2002);
    HandPut(p, 9, 0, 32, 0xDEADBEEF);
    HandPut(p, 13, 0, 16, 0x0123);
    // The date and time are one run of bits from byte 18 on: 14 + 4 + 5 + 5 + 6 + 6 = 40 bits,
    // exactly five bytes. The second argument is the position within that run.
    HandPut(p, 18, 0, 14, 2024);
    HandPut(p, 18, 14, 4, 12);
    HandPut(p, 18, 18, 5, 31);
    HandPut(p, 18, 23, 5, 23);
    HandPut(p, 18, 28, 6, 59);
    HandPut(p, 18, 34, 6, 58);
    HandPut(p, 28, 0, 2, row.status);
    HandPut(p, 28, 2, 2, 3);  // skipped bits
    HandPut(p, 28, 4, 1, 1);  // CGMS info
    HandPut(p, 28, 6, 1, 1);  // source info
    HandPut(p, 29, 0, 4, 13);
    HandPut(p, 29, 4, 2, 2);
    HandPut(p, 29, 7, 1, 1);
    HandPut(p, 30, 0, 2, 3);
    HandPut(p, 30, 5, 1, 1);
    for (int k = 0; k < 32; ++k) p[34 + k] = uint8_t('A' + k % 26);
    for (int k = 0; k < 1936; ++k) p[66 + k] = uint8_t(k);
    auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
    ASSERT_TRUE(nav::ReadRdiPacket(p, *dynamic_cast<nav::CQELDVDRDIPacket*>(rdi.Get())));
    // 1 is neither VARIANT_TRUE nor VARIANT_FALSE, so a getter that stored nothing would fail the
    // first comparison.
    VARIANT_BOOL b = 1;
    rdi->get_AspectRatioInfoExist(&b);
    EXPECT_EQ(b, row.aspect) << row.status;
    rdi->get_FilmCameraInfoExist(&b);
    EXPECT_EQ(b, row.film) << row.status;
    rdi->get_SubTitleInfoExist(&b);  // not in the packet
    EXPECT_EQ(b, 0);
    rdi->get_CGMSInfoExist(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    rdi->get_APSInfoExist(&b);
    EXPECT_EQ(b, 0);
    rdi->get_SourceInfoExist(&b);
    EXPECT_EQ(b, VARIANT_TRUE);
    uint32_t u = 0;
    uint16_t w = 0;
    int32_t s = 0;
    rdi->get_VOBUStartPTS(&u);
    EXPECT_EQ(u, 0xDEADBEEFu);
    rdi->get_VOBUStartPTSExt(&w);
    EXPECT_EQ(w, 0x0123);
    // The packet stores the aspect ratio mode, not the ratio: mode 13 read from it must yield 16
    // through get_AspectRatioX. APSTBMode and SourceMode were not set and must stay 0 beside their
    // set neighbours in byte 30.
    struct {
      HRESULT (IQELDVDRDIPacket::*get)(int32_t*);
      int32_t expected;
    } const fields[] = {{&IQELDVDRDIPacket::get_RecordTimeYear, 2024}, {&IQELDVDRDIPacket::get_RecordTimeMonth, 12},
                        {&IQELDVDRDIPacket::get_RecordTimeDay, 31},    {&IQELDVDRDIPacket::get_RecordTimeHour, 23},
                        {&IQELDVDRDIPacket::get_RecordTimeMinute, 59}, {&IQELDVDRDIPacket::get_RecordTimeSecond, 58},
                        {&IQELDVDRDIPacket::get_AspectRatioMode, 13},  {&IQELDVDRDIPacket::get_AspectRatioX, 16},
                        {&IQELDVDRDIPacket::get_SubTitleMode, 2},      {&IQELDVDRDIPacket::get_FilmCameraMode, 1},
                        {&IQELDVDRDIPacket::get_CGMSMode, 3},          {&IQELDVDRDIPacket::get_APSTBMode, 0},
                        {&IQELDVDRDIPacket::get_SourceMode, 0},        {&IQELDVDRDIPacket::get_EPNMode, 1}};
    for (const auto& f : fields) {
      ((*rdi).*(f.get))(&s);
      EXPECT_EQ(s, f.expected);
    }
    SAFEARRAY* a = nullptr;
    rdi->get_ManufactureID(&a);
    // The identifier covers bytes 34 to 65 and the data 66 to 2001, so together they reach the end
    // of the 2002-byte packet.
    EXPECT_EQ(Bytes(a), std::vector<uint8_t>(p.begin() + 34, p.begin() + 66));
    rdi->get_ManufactureData(&a);
    EXPECT_EQ(Bytes(a), std::vector<uint8_t>(p.begin() + 66, p.end()));
  }
}

// The three readers refuse a packet one byte shorter than the end of their layout: 796 of 797, 552
// of 553 and 2001 of 2002. The 553-byte case is accepted although a full DSI packet has 1024
// bytes, since the reserved tail is not read.
TEST(NavPacketIO, PacketsTooShortForTheirLayoutFillNothing) {
  auto pci = Create<IQELDVDPCIPacket>(CLSID_QELDVDPCIPacket);
  std::vector<uint8_t> p = HandPci();
  p.resize(796);
  EXPECT_FALSE(nav::ReadPciPacket(p, *dynamic_cast<nav::CQELDVDPCIPacket*>(pci.Get())));
  // Starts at 1 so that the 0 comes from the getter: the LBA field itself was present in the
  // shortened packet, yet it was not stored.
  uint32_t u = 1;
  pci->get_LBA(&u);
  EXPECT_EQ(u, 0u);
  auto dsi = Create<IQELDVDDSIPacket>(CLSID_QELDVDDSIPacket);
  EXPECT_FALSE(nav::ReadDsiPacket(std::vector<uint8_t>(552, 0xFF), *dynamic_cast<nav::CQELDVDDSIPacket*>(dsi.Get())));
  EXPECT_TRUE(nav::ReadDsiPacket(std::vector<uint8_t>(553, 0xFF), *dynamic_cast<nav::CQELDVDDSIPacket*>(dsi.Get())));
  auto rdi = Create<IQELDVDRDIPacket>(CLSID_QELDVDRDIPacket);
  EXPECT_FALSE(nav::ReadRdiPacket(std::vector<uint8_t>(2001, 0xFF), *dynamic_cast<nav::CQELDVDRDIPacket*>(rdi.Get())));
}

}  // namespace
}  // namespace qelps
