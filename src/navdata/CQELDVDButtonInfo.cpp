/*
 * Describes each value of a DVD button object by one constant table row and builds the typed
 * get/put methods from the same rows. A call such as put_StartX goes through PutAs to the base
 * class's SetNumber, which writes the cell of store_ that the row names; late-bound calls reach
 * the same cells by searching kProperties. The command bytes take the separate GetBytes/SetBytes
 * path.
 */
#include "navdata/CQELDVDButtonInfo.h"

namespace qelps::nav {

namespace {
using enum ENavType;
using enum ENavAccess;
namespace d = button_dispid;

constexpr TNavProperty kColorTable{"ColorTable", d::ColorTable, Int32, Property, 32, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kStartX{"StartX", d::StartX, Int32, Property, 32, 1, 0, 0, false, {"pVal"}};
constexpr TNavProperty kEndX{"EndX", d::EndX, Int32, Property, 32, 2, 0, 0, false, {"pVal"}};
constexpr TNavProperty kStartY{"StartY", d::StartY, Int32, Property, 32, 3, 0, 0, false, {"pVal"}};
constexpr TNavProperty kEndY{"EndY", d::EndY, Int32, Property, 32, 4, 0, 0, false, {"pVal"}};
// Any nonzero value is normalised on store: putting 1 keeps 0xFFFF, which reads back through
// VARIANT_BOOL as -1.
constexpr TNavProperty kAutoAction{"AutoAction", d::AutoAction, Bool, Property, 16, 5, 0, 0, false, {"pVal"}};
constexpr TNavProperty kUp{"Up", d::Up, Int32, Property, 32, 6, 0, 0, false, {"pVal"}};
constexpr TNavProperty kDown{"Down", d::Down, Int32, Property, 32, 7, 0, 0, false, {"pVal"}};
constexpr TNavProperty kLeft{"Left", d::Left, Int32, Property, 32, 8, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRight{"Right", d::Right, Int32, Property, 32, 9, 0, 0, false, {"pVal"}};
// A byte property lives in the base class's SAFEARRAY slots, so its position 0 does not collide
// with ColorTable, which has cell 0 of store_.
constexpr TNavProperty kVMCommand{"VMCommand", d::VMCommand, Bytes, Property, 0, 0, 0, 0, false, {"pVal"}};

// A constant left out of this list would still work through its typed accessors, but late binding
// could not find it.
constexpr TNavProperty kProperties[] = {kColorTable, kStartX, kEndX, kStartY, kEndY, kAutoAction,
                                        kUp, kDown, kLeft, kRight, kVMCommand};
}  // namespace

CQELDVDButtonInfo::CQELDVDButtonInfo() noexcept : CNavObject(kProperties, store_) {}

std::span<const TNavProperty> CQELDVDButtonInfo::Properties() noexcept { return kProperties; }

void* CQELDVDButtonInfo::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELDVDButtonInfo, IQELDVDButtonInfo>(),
      InterfaceEntry<CQELDVDButtonInfo, IDispatch, IQELDVDButtonInfo>(),
  };
  return LookupInterface(this, kTable, iid);
}

QELPS_NAV_PROPERTY(CQELDVDButtonInfo, ColorTable, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, StartX, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, EndX, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, StartY, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, EndY, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, AutoAction, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, Up, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, Down, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, Left, int32_t)
QELPS_NAV_PROPERTY(CQELDVDButtonInfo, Right, int32_t)

HRESULT CQELDVDButtonInfo::get_VMCommand(SAFEARRAY** pVal) { return GetBytes(kVMCommand, pVal); }
// The object keeps its own copy, so the caller still owns newVal.
HRESULT CQELDVDButtonInfo::put_VMCommand(SAFEARRAY* newVal) { return SetBytes(kVMCommand, newVal); }

HRESULT CreateQELDVDButtonInfo(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELDVDButtonInfo>(outer, iid, out);
}

}  // namespace qelps::nav
