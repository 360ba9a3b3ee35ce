// The navigation data classes answer late binding from name tables of their own. Their
// tables and the type library are written apart, so each is checked against the other: every
// member the library describes resolves on the object to the same identifier (in its three
// name forms and with its parameter names), is callable with its declared arguments and
// answers the declared type; a value written through the library's call path reads back
// through the object's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/ClassTable.h"
#include "module/LateBinding.h"
#include "module/TypeLibrary.h"
#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Module.h"
#include "qelps/NavData.h"

namespace qelps {
namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

DISPID IdOn(IDispatch* d, const std::string& name, HRESULT* hr = nullptr) {
  const std::u16string w = Wide(name);
  const OLECHAR* names[] = {w.c_str()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT r = d->GetIDsOfNames(IID_IUnknown, names, 1, 1033, &id);
  if (hr) *hr = r;
  return id;
}

// A value of the declared type for an in-argument: index 0, small numbers, an empty array.
VARIANT ArgumentOf(VARTYPE vt) {
  VARIANT v;
  VarInit(&v);
  if (vt == (VT_ARRAY | VT_UI1)) {
    const uint8_t bytes[] = {1, 2, 3};
    v.vt = vt;
    v.parray = SafeArrayFromBytes(bytes, 3);
    return v;
  }
  v.vt = VT_I4;
  v.lVal = 0;
  return v;
}

const CLSID* const kNavClasses[] = {&CLSID_QELDVDPCIPacket, &CLSID_QELDVDDSIPacket, &CLSID_QELDVDRDIPacket,
                                    &CLSID_QELDVDHighlightPacket, &CLSID_QELDVDButtonInfo};

TEST(NavigationDispatch, ObjectTablesAgreeWithTheTypeLibrary) {
  for (const CLSID* clsid : kNavClasses) {
    const TClassEntry* entry = FindClass(*clsid);
    ASSERT_TRUE(entry && entry->coclass) << FormatGuid(*clsid);
    SCOPED_TRACE(entry->name);
    ComPtr<IDispatch> object;
    ASSERT_EQ(QelCreateInstance(*clsid, nullptr, IID_IDispatch, object.OutVoid()), S_OK);
    const TInterfaceInfo& itf = *entry->coclass->interfaces[0].itf;
    ASSERT_FALSE(itf.members.empty());
    for (const TMemberInfo& m : itf.members) {
      SCOPED_TRACE(m.name);
      EXPECT_EQ(IdOn(object.Get(), m.name), m.id);
      if (m.kind != DISPATCH_METHOD) {
        EXPECT_EQ(IdOn(object.Get(), std::string(m.kind == DISPATCH_PROPERTYGET ? "GET_" : "put_") + m.name), m.id);
      } else {
        HRESULT hr = S_OK;
        EXPECT_EQ(IdOn(object.Get(), std::string("get_") + m.name, &hr), DISPID_UNKNOWN);
        EXPECT_EQ(hr, DISP_E_UNKNOWNNAME) << "a method has no get_ form";
      }
      for (uint32_t p = 0; p < m.paramCount; ++p) {
        const std::u16string member = Wide(m.name), param = Wide(m.params[p].name);
        const OLECHAR* names[] = {member.c_str(), param.c_str()};
        DISPID ids[2] = {};
        EXPECT_EQ(object->GetIDsOfNames(IID_IUnknown, names, 2, 1033, ids), S_OK) << m.params[p].name;
        EXPECT_EQ(ids[1], DISPID(p)) << m.params[p].name;
      }
      // Callable with the declared arguments; a get answers the declared type.
      std::vector<VARIANT> args;
      for (uint32_t p = m.InCount(); p-- > 0;) args.push_back(ArgumentOf(m.params[p].type));
      DISPID named = DISPID_PROPERTYPUT;
      const bool put = m.kind == DISPATCH_PROPERTYPUT;
      DISPPARAMS dp{args.data(), put ? &named : nullptr, uint32_t(args.size()), put ? 1u : 0u};
      VARIANT r;
      VarInit(&r);
      EXPECT_EQ(object->Invoke(m.id, IID_IUnknown, 1033, m.kind, &dp, &r, nullptr, nullptr), S_OK);
      if (m.hasRetval) {
        const VARTYPE declared = m.params[m.paramCount - 1].type;
        if (declared == (VT_ARRAY | VT_UI1) && (r.vt == VT_EMPTY || r.vt == VT_NULL)) {
          // an empty byte array comes back as no array
        } else {
          EXPECT_EQ(r.vt, declared);
        }
      }
      VarClear(&r);
      for (VARIANT& a : args) VarClear(&a);
    }
    // Nothing beyond the library's members, and nothing inherited.
    for (const char* outside : {"QueryInterface", "Invoke", "Reset", "Nothing"}) {
      HRESULT hr = S_OK;
      EXPECT_EQ(IdOn(object.Get(), outside, &hr), DISPID_UNKNOWN) << outside;
    }
  }
}

TEST(NavigationDispatch, LibraryCallsAndObjectCallsSeeTheSameValues) {
  // DSI NextVOBUOffset(IndexTime 18) written through the library, read through the object.
  ComPtr<IDispatch> dsi;
  ASSERT_EQ(QelCreateInstance(CLSID_QELDVDDSIPacket, nullptr, IID_IDispatch, dsi.OutVoid()), S_OK);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(QelGetTypeInfoOfGuid(IID_IQELDVDDSIPacket, info.Out()), S_OK);
  VARIANT args[2];
  VarInit(&args[0]);
  VarInit(&args[1]);
  args[0].vt = VT_UI4;
  args[0].ulVal = 0x12345678;  // newVal (last, so first in rgvarg)
  args[1].vt = VT_I4;
  args[1].lVal = 18;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{args, &named, 2, 1};
  ASSERT_EQ(info->Invoke(dsi.Get(), dsi_dispid::NextVOBUOffset, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
            S_OK);
  DISPPARAMS get{&args[1], nullptr, 1, 0};
  VARIANT r;
  VarInit(&r);
  ASSERT_EQ(dsi->Invoke(dsi_dispid::NextVOBUOffset, IID_IUnknown, 1033, DISPATCH_PROPERTYGET, &get, &r, nullptr,
                        nullptr),
            S_OK);
  EXPECT_EQ(r.ulVal, 0x12345678u);
  // The highlight object of a PCI object, as a dispatch pointer, through the library.
  ComPtr<IDispatch> pci;
  ASSERT_EQ(QelCreateInstance(CLSID_QELDVDPCIPacket, nullptr, IID_IDispatch, pci.OutVoid()), S_OK);
  ASSERT_EQ(QelGetTypeInfoOfGuid(IID_IQELDVDPCIPacket, info.Out()), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(info->Invoke(pci.Get(), pci_dispid::GetDVDHighlightPacket, DISPATCH_METHOD, &none, &r, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(r.vt, VT_DISPATCH);
  ASSERT_NE(r.pdispVal, nullptr);
  ComPtr<IQELDVDHighlightPacket> highlight;
  ASSERT_EQ(r.pdispVal->QueryInterface(IID_IQELDVDHighlightPacket, highlight.OutVoid()), S_OK);
  VarClear(&r);
  EXPECT_EQ(highlight->put_ButtonsCount(50), S_OK);
  ComPtr<IQELDVDPCIPacket> early;
  ASSERT_EQ(pci->QueryInterface(IID_IQELDVDPCIPacket, early.OutVoid()), S_OK);
  ComPtr<IQELDVDHighlightPacket> same;
  ASSERT_EQ(early->GetDVDHighlightPacket(same.Out()), S_OK);
  int32_t count = 0;
  same->get_ButtonsCount(&count);
  EXPECT_EQ(count, 50);
}

// The name forms a navigation object takes follow each member's kind: a read-only property has
// no put form, a Get.../Set... method no property forms, and a property's put form also takes
// newVal for its value; case never matters.
TEST(NavigationDispatch, NameFormsFollowTheMembersKind) {
  struct {
    const CLSID* clsid;
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<DISPID> ids;
  } const rows[] = {
      {&CLSID_QELDVDRDIPacket, {u"get_aspectratiox"}, S_OK, {rdi_dispid::AspectRatioX}},
      {&CLSID_QELDVDRDIPacket, {u"put_AspectRatioX"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
      {&CLSID_QELDVDRDIPacket, {u"PUT_ASPECTRATIOMODE"}, S_OK, {rdi_dispid::AspectRatioMode}},
      {&CLSID_QELDVDDSIPacket, {u"put_AudioGap1PTS", u"STREAM", u"NEWVAL"}, S_OK, {dsi_dispid::AudioGap1PTS, 0, 1}},
      {&CLSID_QELDVDDSIPacket, {u"AudioGap1PTS", u"pval", u"Angle"}, DISP_E_UNKNOWNNAME,
       {dsi_dispid::AudioGap1PTS, 1, DISPID_UNKNOWN}},
      {&CLSID_QELDVDHighlightPacket, {u"getselectioncolor", u"Type"}, S_OK, {highlight_dispid::GetSelectionColor, 1}},
      {&CLSID_QELDVDHighlightPacket, {u"get_GetSelectionColor", u"Type"}, DISP_E_UNKNOWNNAME,
       {DISPID_UNKNOWN, DISPID_UNKNOWN}},
      {&CLSID_QELDVDPCIPacket, {u"LBAX"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.names[0].begin(), row.names[0].end()));
    ComPtr<IDispatch> object;
    ASSERT_EQ(QelCreateInstance(*row.clsid, nullptr, IID_IDispatch, object.OutVoid()), S_OK);
    std::vector<const OLECHAR*> names;
    for (const std::u16string& n : row.names) names.push_back(n.c_str());
    std::vector<DISPID> ids(names.size(), 12345);
    EXPECT_EQ(object->GetIDsOfNames(IID_IUnknown, names.data(), uint32_t(names.size()), 1033, ids.data()), row.hr);
    EXPECT_EQ(ids, row.ids);
  }
}

}  // namespace
}  // namespace qelps
