// Late binding of the multiplexer through the type library: names, calls with argument
// conversion and the refusals, checked against what the early-bound interface reports.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"

namespace qelps {
namespace {

// A creation failure is recorded but does not stop the test, so the result may be null.
ComPtr<IQELPSMuxer> NewMuxer() {
  ComPtr<IQELPSMuxer> m;
  EXPECT_EQ(QelCreateInstance(CLSID_QELPSMuxer, m.Out()), S_OK);
  return m;
}

// Holds no resource, so the result can be passed as a temporary and needs no VarClear.
VARIANT Int(int32_t v) {
  VARIANT x;
  VarInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// Allocates a string for the VARIANT. The caller must keep it in a variable and pass it to
// VarClear after the call.
VARIANT Text(const char* s) {
  VARIANT x;
  VarInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = BstrFromUtf8(s);
  return x;
}

// Invoke with the arguments in declared order (DISPPARAMS wants them last first); a put
// passes its value as the named DISPID_PROPERTYPUT argument.
HRESULT Call(IDispatch* d, DISPID id, uint16_t flags, std::vector<VARIANT> args, VARIANT* result,
             uint32_t* argError = nullptr) {
  // Works on this function's own copy of the vector. AddStream(0xE000, 0) is thus sent as the
  // array {0, 0xE000}.
  std::reverse(args.begin(), args.end());
  // Named arguments come first in the array. A put's value is last in declared order, so after the
  // reversal it sits at entry 0, where this single name applies to it.
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPPARAMS p{args.data(), put ? &named : nullptr, static_cast<uint32_t>(args.size()), put ? 1u : 0u};
  return d->Invoke(id, IID_IUnknown, 1033, flags, &p, result, nullptr, argError);
}

// Folds a failed lookup into DISPID_UNKNOWN, so tests can compare one value for both outcomes.
DISPID IdOf(IDispatch* d, const char16_t* name) {
  DISPID id = 0;
  const OLECHAR* names[] = {name};
  return d->GetIDsOfNames(IID_IUnknown, names, 1, 1033, &id) == S_OK ? id : DISPID_UNKNOWN;
}

// Names match regardless of case, and a property also answers to its get_ or put_ spelling with
// the same identifier. Members of the base interface and of the additional parameter interface
// resolve through the same object.
TEST(MuxerLateBinding, NamesResolveOverEveryInterfaceOfTheClass) {
  ComPtr<IQELPSMuxer> m = NewMuxer();
  struct {
    const char16_t* name;
    DISPID id;
  } const names[] = {
      {u"Reset", 600010},          {u"receivedata", 600040},     {u"SENDDATA", 600050},
      {u"StreamsCount", 600060},   {u"get_StreamsCount", 600060}, {u"GetStreamID", 600061},
      {u"AddStream", 600062},      {u"RemoveAllStreams", 600065}, {u"put_StreamEnabled", 600070},
      {u"StreamNoData", 600080},   {u"PSTDBufferScale", 601010},  {u"put_sectorsize", 601050},
      {u"InsertEndPaket", 601130}, {u"MuxRate", 601140},          {u"SetAdditionalParam", 603010},
      {u"GetAdditionalParam", 603012},
  };
  for (const auto& n : names) EXPECT_EQ(IdOf(m.Get(), n.name), n.id) << std::string(n.name, n.name + 8);
  // Methods have no get_/put_ forms; DVD members are not the PS multiplexer's.
  for (const char16_t* unknown : {u"get_Reset", u"put_AddStream", u"CellAdd", u"VOBID", u"Sector", u""})
    EXPECT_EQ(IdOf(m.Get(), unknown), DISPID_UNKNOWN);
  // Parameter names answer their positions; unknown ones fail the whole call.
  const OLECHAR* withParams[] = {u"AddStream", u"exttype", u"StreamID"};
  DISPID ids[3] = {};
  EXPECT_EQ(m->GetIDsOfNames(IID_IUnknown, withParams, 3, 1033, ids), S_OK);
  EXPECT_EQ(ids[0], 600062);
  // Parameter identifiers are zero-based declared positions, whatever order the names are asked
  // in: ExtType is 1 and StreamID is 0.
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  const OLECHAR* badParam[] = {u"SectorSize", u"newVal", u"StreamID"};
  // The call fails as a whole, yet the array is still filled: newVal gets its position 0 and the
  // name that did not match gets DISPID_UNKNOWN.
  EXPECT_EQ(m->GetIDsOfNames(IID_IUnknown, badParam, 3, 1033, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  EXPECT_EQ(m->GetIDsOfNames(IID_IUnknown, nullptr, 1, 1033, ids), E_POINTER);
}

// Makes changes through Invoke and reads them back through the early-bound interface, or the other
// way round, so a late call that only reports success is noticed. The steps build on each other:
// the streams and sector size set early on are used by later checks.
TEST(MuxerLateBinding, CallsReachTheObjectWithConvertedArguments) {
  ComPtr<IQELPSMuxer> m = NewMuxer();
  VARIANT r;
  VarInit(&r);
  ASSERT_EQ(Call(m.Get(), mux_dispid::Reset, DISPATCH_METHOD, {Int(kMuxPresetMpeg1)}, nullptr), S_OK);
  int32_t sector = 0;
  m->get_SectorSize(&sector);
  EXPECT_EQ(sector, 2324);
  // Text converts to the declared number; a StreamID fits 16 bits.
  VARIANT text = Text("2048");
  EXPECT_EQ(Call(m.Get(), mux_dispid::SectorSize, DISPATCH_PROPERTYPUT, {text}, nullptr), S_OK);
  // The string is still the test's to free after the call.
  VarClear(&text);
  m->get_SectorSize(&sector);
  EXPECT_EQ(sector, 2048);
  ASSERT_EQ(Call(m.Get(), mux_dispid::AddStream, DISPATCH_METHOD, {Int(0xE000), Int(0)}, nullptr), S_OK);
  ASSERT_EQ(Call(m.Get(), mux_dispid::AddStream, DISPATCH_METHOD, {Int(0xC000), Int(0)}, nullptr), S_OK);
  ASSERT_EQ(Call(m.Get(), mux_dispid::StreamsCount, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, 2);
  // Index 1 is the second stream added. The result keeps the declared 16-bit unsigned type instead
  // of being widened to VT_I4.
  ASSERT_EQ(Call(m.Get(), mux_dispid::GetStreamID, DISPATCH_METHOD, {Int(1)}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UI2);
  EXPECT_EQ(r.uiVal, 0xC000);
  // Properties with a leading StreamID; a boolean arrives as VT_BOOL.
  VARIANT off;
  VarInit(&off);
  off.vt = VT_BOOL;
  off.boolVal = VARIANT_FALSE;
  // The stream comes first and the new value last, as declared. Call turns the last one into the
  // named put argument.
  ASSERT_EQ(Call(m.Get(), mux_dispid::StreamEnabled, DISPATCH_PROPERTYPUT, {Int(0xC000), off}, nullptr), S_OK);
  VARIANT_BOOL enabled = VARIANT_TRUE;
  m->get_StreamEnabled(0xC000, &enabled);
  EXPECT_EQ(enabled, VARIANT_FALSE);
  // Automation clients that cannot tell an indexed property from a method call send both flags
  // together, so the combination has to reach the getter.
  ASSERT_EQ(Call(m.Get(), mux_dispid::StreamEnabled, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {Int(0xE000)}, &r),
            S_OK);
  EXPECT_EQ(r.vt, VT_BOOL);
  EXPECT_EQ(r.boolVal, VARIANT_TRUE);
  // A by-reference argument is read through.
  int32_t scale = 1024;
  VARIANT byRef;
  VarInit(&byRef);
  byRef.vt = VT_BYREF | VT_I4;
  // The VARIANT points at the local variable, which therefore has to outlive the call.
  byRef.plVal = &scale;
  ASSERT_EQ(Call(m.Get(), mux_dispid::PSTDBufferScale, DISPATCH_PROPERTYPUT, {Int(0xE000), byRef}, nullptr), S_OK);
  ASSERT_EQ(Call(m.Get(), mux_dispid::PSTDBufferScale, DISPATCH_PROPERTYGET, {Int(0xE000)}, &r), S_OK);
  EXPECT_EQ(r.lVal, 1024);
  // No object (VT_EMPTY) for a declared object is a null sample, which SendData ignores.
  VARIANT nothing;
  VarInit(&nothing);
  EXPECT_EQ(Call(m.Get(), mux_dispid::SendData, DISPATCH_METHOD, {Int(0xE000), nothing}, nullptr), S_OK);
  // The named parameter: a variant out of GetAdditionalParam.
  VARIANT name = Text("FileSize");
  // The result is declared as a variant, so its type comes from the value itself: an unsigned
  // 64-bit number, 0 before any data has been sent.
  ASSERT_EQ(Call(m.Get(), mux_dispid::GetAdditionalParam, DISPATCH_METHOD, {name}, &r), S_OK);
  EXPECT_EQ(r.vt, VT_UI8);
  EXPECT_EQ(r.ullVal, 0u);
  ASSERT_EQ(Call(m.Get(), mux_dispid::SetAdditionalParam, DISPATCH_METHOD, {name, Int(5)}, nullptr), S_OK);
  VarClear(&name);
  // The operation's own refusal comes back unchanged, the value kept.
  EXPECT_EQ(Call(m.Get(), mux_dispid::SectorSize, DISPATCH_PROPERTYPUT, {Int(100)}, nullptr), E_INVALIDARG);
  m->get_SectorSize(&sector);
  EXPECT_EQ(sector, 2048);
  // Arguments by name: AddStream(ExtType := 0, StreamID := 0xE001).
  VARIANT named[] = {Int(0), Int(0xE001)};
  // Each entry gives the declared position of the argument at the same index: the value 0 goes to
  // position 1 and 0xE001 to position 0. The names decide the placement, so this array needs no
  // reversal.
  DISPID positions[] = {1, 0};
  DISPPARAMS p{named, positions, 2, 2};
  ASSERT_EQ(m->Invoke(mux_dispid::AddStream, IID_IUnknown, 1033, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
            S_OK);
  int32_t count = 0;
  m->get_StreamsCount(&count);
  // The streams 0xE000 and 0xC000 added earlier, plus 0xE001 from the call by name.
  EXPECT_EQ(count, 3);
  VarClear(&r);
}

// Covers the refusals in groups: members or call forms that do not exist, wrong argument counts,
// values that do not convert, and a name for a position that is not there. The object must come
// through the refused calls without a stream being added.
TEST(MuxerLateBinding, RefusalsNameTheirCause) {
  ComPtr<IQELPSMuxer> m = NewMuxer();
  VARIANT r;
  VarInit(&r);
  // Starts at a value that is no valid index here, so an index written by the call can be
  // recognised.
  uint32_t argError = 99;
  struct {
    const char* what;
    DISPID id;
    uint16_t flags;
    std::vector<VARIANT> args;
    HRESULT expected;
  } const cases[] = {
      {"unknown id", 123456, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {"DVD member", mux_dispid::VOBID, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
      {"put of a read-only property", mux_dispid::StreamsCount, DISPATCH_PROPERTYPUT, {Int(1)}, DISP_E_MEMBERNOTFOUND},
      {"method called as a put", mux_dispid::Reset, DISPATCH_PROPERTYPUT, {Int(2)}, DISP_E_MEMBERNOTFOUND},
      {"too few", mux_dispid::AddStream, DISPATCH_METHOD, {Int(0xE000)}, DISP_E_BADPARAMCOUNT},
      {"too many", mux_dispid::RemoveAllStreams, DISPATCH_METHOD, {Int(1)}, DISP_E_BADPARAMCOUNT},
      {"get with the put's arguments", mux_dispid::MuxRate, DISPATCH_PROPERTYGET, {Int(1)}, DISP_E_BADPARAMCOUNT},
  };
  // A member called in a form it lacks gets the same answer as an unknown identifier: writing
  // StreamsCount and putting to Reset both give DISP_E_MEMBERNOTFOUND.
  for (const auto& c : cases) EXPECT_EQ(Call(m.Get(), c.id, c.flags, c.args, &r), c.expected) << c.what;

  // Arguments that do not convert to the declared type; argError names the rgvarg entry.
  VARIANT word = Text("twelve");
  EXPECT_EQ(Call(m.Get(), mux_dispid::AddStream, DISPATCH_METHOD, {word, Int(0)}, nullptr, &argError),
            DISP_E_TYPEMISMATCH);
  // The index counts in the reversed array, so the first of two declared arguments is entry 1. The
  // later SendData case reports 0 because its bad argument is the last one declared.
  EXPECT_EQ(argError, 1u);
  // 0x10000 is 65536, one more than 16 bits can hold. Cutting it down would silently turn it into
  // stream 0, so it has to be refused.
  EXPECT_EQ(Call(m.Get(), mux_dispid::AddStream, DISPATCH_METHOD, {Int(0x10000), Int(0)}, nullptr, &argError),
            DISP_E_TYPEMISMATCH)
      << "a StreamID beyond 16 bits";
  EXPECT_EQ(Call(m.Get(), mux_dispid::SendData, DISPATCH_METHOD, {Int(0xE000), Int(5)}, nullptr, &argError),
            DISP_E_TYPEMISMATCH)
      << "a number where an object is declared";
  EXPECT_EQ(argError, 0u);
  VarClear(&word);
  // Starting at -1 keeps a getter that wrote nothing from passing as a count of 0.
  int32_t count = -1;
  m->get_StreamsCount(&count);
  EXPECT_EQ(count, 0) << "a refused call changes nothing";
  // A named argument with no such position.
  VARIANT one = Int(1);
  // Reset takes one parameter, at position 0, so position 5 cannot be matched.
  DISPID bad = 5;
  DISPPARAMS p{&one, &bad, 1, 1};
  EXPECT_EQ(m->Invoke(mux_dispid::Reset, IID_IUnknown, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
}

// The derived class must resolve and run its own members as well as the inherited ones through one
// IDispatch. Several results are compared with the early-bound getter instead of a fixed number,
// so the two routes have to agree.
TEST(MuxerLateBinding, DVDMultiplexerReachesItsOwnAndInheritedMembers) {
  ComPtr<IQELDVDMuxer> m;
  ASSERT_EQ(QelCreateInstance(CLSID_QELDVDMuxer, m.Out()), S_OK);
  for (const auto& [name, id] : std::vector<std::pair<const char16_t*, DISPID>>{
           {u"CellAdd", 602100}, {u"put_vobid", 602010}, {u"VOBUStartPTM", 602140}, {u"LastPTM", 602180},
           {u"SectorSize", 601050}, {u"Reset", 600010}, {u"GetAdditionalParam", 603012}})
    EXPECT_EQ(IdOf(m.Get(), name), id);
  VARIANT r;
  VarInit(&r);
  ASSERT_EQ(Call(m.Get(), mux_dispid::VOBID, DISPATCH_PROPERTYPUT, {Int(3)}, nullptr), S_OK);
  int32_t vob = 0;
  m->get_VOBID(&vob);
  EXPECT_EQ(vob, 3);
  ASSERT_EQ(Call(m.Get(), mux_dispid::CELLsCount, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  int32_t cells = -1;
  m->get_CELLsCount(&cells);
  EXPECT_EQ(r.vt, VT_I4);
  EXPECT_EQ(r.lVal, cells);
  // Indexed properties answer what the early-bound ones do, in their declared types.
  ASSERT_EQ(Call(m.Get(), mux_dispid::VOBUStartPTM, DISPATCH_PROPERTYGET, {Int(0), Int(0)}, &r), S_OK);
  // The declared type is 64 bits wide, so the late-bound result must arrive as VT_I8 and not be
  // narrowed.
  int64_t ptm = 0;
  m->get_VOBUStartPTM(0, 0, &ptm);
  EXPECT_EQ(r.vt, VT_I8);
  EXPECT_EQ(r.llVal, ptm);
  EXPECT_EQ(Call(m.Get(), mux_dispid::LastPTM, DISPATCH_PROPERTYGET, {}, &r), DISP_E_MEMBERNOTFOUND)
      << "LastPTM has only a put form";
  // The inherited program stream members run the DVD object's own forms.
  ASSERT_EQ(Call(m.Get(), mux_dispid::SectorSize, DISPATCH_PROPERTYGET, {}, &r), S_OK);
  // This test never sets a sector size, so the value is the one a new DVD object starts with.
  EXPECT_EQ(r.lVal, 2048);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(m->GetTypeInfo(0, 1033, info.Out()), S_OK);
  GUID guid{};
  info->GetGuid(&guid);
  // The type information names the derived interface, not the program stream one it inherits from.
  EXPECT_EQ(guid, IID_IQELDVDMuxer);
  VarClear(&r);
}

// Returns the name of a member, or of the type itself when no identifier is given. A failed lookup
// gives "?", which shows up in the comparison. The library's string is copied before it is freed.
std::string Name(ITypeInfo* info, DISPID id = MEMBERID_NIL) {
  BSTR name = nullptr;
  if (Failed(info->GetDocumentation(id, &name, nullptr))) return "?";
  std::string s = BstrToUtf8(name);
  BstrFree(name);
  return s;
}

// Inspects the default interface's description, steps to its base, and finally makes a real call
// through the description to show that it is usable and not just descriptive.
TEST(MuxerLateBinding, TypeInformationDescribesTheDefaultInterfaceAndItsBase) {
  ComPtr<IQELPSMuxer> m = NewMuxer();
  uint32_t count = 0;
  ASSERT_EQ(m->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  // One description is available, so index 0 is valid and 1 is already out of range.
  EXPECT_EQ(m->GetTypeInfo(1, 1033, info.Out()), DISP_E_BADINDEX);
  ASSERT_EQ(m->GetTypeInfo(0, 1033, info.Out()), S_OK);
  GUID guid{};
  info->GetGuid(&guid);
  EXPECT_EQ(guid, IID_IQELPSMuxer);
  EXPECT_EQ(Name(info.Get()), "IQELPSMuxer");
  EXPECT_EQ(Name(info.Get(), 601140), "MuxRate");
  // Own members in table order: 14 get/put pairs.
  uint32_t funcs = 0;
  info->GetFuncCount(&funcs);
  EXPECT_EQ(funcs, 28u);
  DISPID id = 0;
  uint16_t kind = 0;
  uint32_t params = 0;
  // Each pair lists its get before its put, so function 1 is the put of the first property. Its
  // two parameters are the stream and the new value.
  ASSERT_EQ(info->GetFunc(1, &id, &kind, &params), S_OK);
  EXPECT_EQ(id, 601010);
  EXPECT_EQ(kind, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(params, 2u);
  BSTR pname = nullptr;
  uint16_t vt = 0, flags = 0;
  // Parameter 1 of function 0, the matching get, is its result: an output marked as the return
  // value.
  ASSERT_EQ(info->GetParam(0, 1, &pname, &vt, &flags), S_OK);
  EXPECT_EQ(BstrToUtf8(pname), "pVal");
  EXPECT_EQ(vt, VT_I4);
  EXPECT_EQ(flags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  BstrFree(pname);
  // Functions are numbered 0 to 27, so 28 is the first index past the end.
  EXPECT_EQ(info->GetFunc(28, &id, &kind, &params), DISP_E_BADINDEX);
  // The base interface, and calls through the type information.
  ComPtr<ITypeInfo> base;
  ASSERT_EQ(info->GetImplType(0, nullptr, base.Out()), S_OK);
  EXPECT_EQ(Name(base.Get()), "IQELMuxerTemplate");
  ComPtr<ITypeInfo> none;
  // The chain ends at this base: it reports no implemented interface of its own.
  EXPECT_EQ(base->GetImplType(0, nullptr, none.Out()), DISP_E_BADINDEX);
  const OLECHAR* names[] = {u"AddStream"};
  ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << "inherited members resolve";
  // Built by hand without Call, so the arguments are already last first: ExtType 0, then StreamID
  // 0xE000.
  VARIANT args[] = {Int(0), Int(0xE000)};
  DISPPARAMS p{args, nullptr, 2, 0};
  ASSERT_EQ(info->Invoke(m.Get(), id, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  int32_t streams = 0;
  m->get_StreamsCount(&streams);
  EXPECT_EQ(streams, 1);
}

// Pins the library's identity and the full list of interfaces in order. Clients depend on these
// names and identifiers, so a change in a row here means a change they can see.
TEST(MuxerLateBinding, TypeLibraryHoldsEveryInterfaceOfTheComponent) {
  TQelTypeLibDescription lib{};
  ASSERT_EQ(QelGetTypeLibDescription(&lib), S_OK);
  EXPECT_STREQ(lib.name, "QELPSCore3");
  EXPECT_STREQ(lib.helpString, "QELPSCore3 1.0 Type Library");
  EXPECT_EQ(FormatGuid(lib.libid), "{68843F14-12A5-47AB-A20B-0CB85F4EE3B6}");
  EXPECT_EQ(lib.majorVersion, 1);
  EXPECT_EQ(lib.minorVersion, 0);
  EXPECT_EQ(lib.lcid, 1033u);
  // Every interface of the component, once, with its identifier and its member count.
  struct {
    const char* name;
    const char* iid;
    uint32_t rows;  // a property with get and put counts twice
  } const expected[] = {
      {"IQELMuxerTemplate", "{F20ABBF9-89A1-4B73-B9BD-211F542AD0FF}", 12},
      {"IQELPSMuxer", "{0403A096-1171-42E9-B38F-0854CFBFC351}", 28},
      {"IQELDVDMuxer", "{5918142B-B8E3-4FE4-A9FF-823C182453F2}", 19},
      {"IQELPSMuxerParams", "{3BAE2EF8-F322-4FDF-9A39-4F8D0C9D708F}", 2},
      {"IQELDVDMuxerParams", "{A673CCF9-96BC-4C3A-9489-188D0EBC09EA}", 2},
      {"_IQELDVDMuxerEvents", "{51198C8F-0AE0-4CB6-BD3B-AF94B58F3D12}", 1},
      {"IQELDemuxerTemplate", "{39692938-AF5C-4ADC-B5CE-DE46471962C6}", 12},
      {"IQELPSDemuxer", "{BC8D885D-4A5F-4EFE-A9A1-4A8E31E4B48F}", 6},
      {"IQELm2vDemuxer", "{923FDB94-462A-4523-BA58-E9E898F78ED9}", 4},
      {"IQELPSDemuxerEx", "{7F1AEC3A-5D22-45A3-B0DC-0FA6EF9A3ECD}", 4},
      {"IQELDVDPCIPacket", "{0D158573-D3B1-47C4-AA1C-DEBE037CF973}", 17},
      {"IQELDVDDSIPacket", "{7C2EE984-1B1B-44F6-958C-A6FBE5C7ED2E}", 58},
      {"IQELDVDRDIPacket", "{6565314C-67AA-4350-BA52-3864F11D7F71}", 48},
      {"IQELDVDHighlightPacket", "{DF97CE0E-D83A-419B-88AA-1B9D9F482F0C}", 31},
      {"IQELDVDButtonInfo", "{24ECF52D-8201-4D33-BA23-DE96EFB93BC7}", 22},
  };
  // A fatal check, because the loop below indexes the expected rows up to the library's count.
  ASSERT_EQ(lib.interfaceCount, std::size(expected));
  for (uint32_t i = 0; i < lib.interfaceCount; ++i) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(QelGetTypeLibInterface(i, info.Out()), S_OK);
    EXPECT_EQ(Name(info.Get()), expected[i].name);
    GUID iid{};
    info->GetGuid(&iid);
    EXPECT_EQ(FormatGuid(iid), expected[i].iid) << expected[i].name;
    uint32_t funcs = 0;
    info->GetFuncCount(&funcs);
    EXPECT_EQ(funcs, expected[i].rows) << expected[i].name;
  }
  ComPtr<ITypeInfo> none;
  // The index equal to the count reports the end with S_FALSE, so callers can enumerate until the
  // result is no longer S_OK.
  EXPECT_EQ(QelGetTypeLibInterface(lib.interfaceCount, none.Out()), S_FALSE);
}

// Looks descriptions up by identifier and asks each result for its own, which must be the one
// requested. The list includes a class identifier, so the lookup is not limited to interfaces.
TEST(MuxerLateBinding, TypeLibraryAnswersEveryInterfaceAndClassByGuid) {
  const GUID known[] = {IID_IQELMuxerTemplate, IID_IQELPSMuxer,   IID_IQELDVDMuxer, IID_IQELPSMuxerParams,
                        IID_IQELDVDMuxerParams, IID__IQELDVDMuxerEvents, CLSID_QELPSMuxer};
  for (const GUID& g : known) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(QelGetTypeInfoOfGuid(g, info.Out()), S_OK) << FormatGuid(g);
    GUID back{};
    info->GetGuid(&back);
    EXPECT_EQ(back, g);
  }
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(QelGetTypeInfoOfGuid(GUID_NULL, info.Out()), E_INVALIDARG);
  // The event interface is dispatch-only: described, not callable.
  ASSERT_EQ(QelGetTypeInfoOfGuid(IID__IQELDVDMuxerEvents, info.Out()), S_OK);
  EXPECT_EQ(Name(info.Get(), 1), "OnFinalizeCell");
  ComPtr<IQELPSMuxer> m = NewMuxer();
  // The object passed in is a live multiplexer and the member identifier exists in the
  // description, yet the call is refused with E_NOTIMPL.
  EXPECT_EQ(info->Invoke(m.Get(), 1, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

}  // namespace
}  // namespace qelps
