/*
 * Holds the highlight data of a DVD menu: plain numbers, color and contrast grids, button group
 * types and a fixed set of button objects. Numbers follow the table path into store_ through GetAs
 * and PutAs. The buttons are created once in the constructor and then handed out, through
 * ButtonInfoGetAt for typed callers and GetObjectMember for late binding. Internal code can reach
 * the concrete button class through Button.
 */
#include "navdata/CQELDVDHighlightPacket.h"

#include "navdata/CQELDVDButtonInfo.h"
#include "qelps/Factory.h"

namespace qelps::nav {

namespace {
using enum ENavType;
using enum ENavAccess;
namespace d = highlight_dispid;

// The two grid dimensions, shared by all the color and contrast rows: the first index runs over
// the groups, the second over the value types.
constexpr uint8_t kGroups = kNavColorTables;
constexpr uint8_t kTypes = kNavColorValues;

constexpr TNavProperty kHighlightStatus{"HighlightStatus", d::HighlightStatus, UInt16, Property, 16, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kHighlightStartPTS{"HighlightStartPTS", d::HighlightStartPTS, UInt32, Property, 32, 1, 0, 0, false, {"pVal"}};
constexpr TNavProperty kHighlightEndPTS{"HighlightEndPTS", d::HighlightEndPTS, UInt32, Property, 32, 2, 0, 0, false, {"pVal"}};
constexpr TNavProperty kButtonSelectionEndPTS{"ButtonSelectionEndPTS", d::ButtonSelectionEndPTS, UInt32, Property, 32, 3, 0, 0, false, {"pVal"}};
constexpr TNavProperty kStartButtonNumber{"StartButtonNumber", d::StartButtonNumber, Int32, Property, 32, 4, 0, 0, false, {"pVal"}};
constexpr TNavProperty kButtonsCount{"ButtonsCount", d::ButtonsCount, Int32, Property, 32, 5, 0, 0, false, {"pVal"}};
constexpr TNavProperty kNumSelectedButtonsCount{"NumSelectedButtonsCount", d::NumSelectedButtonsCount, Int32, Property, 32, 6, 0, 0, false, {"pVal"}};
constexpr TNavProperty kForceSelectButtonNumber{"ForceSelectButtonNumber", d::ForceSelectButtonNumber, Int32, Property, 32, 7, 0, 0, false, {"pVal"}};
constexpr TNavProperty kForceActionButtonNumber{"ForceActionButtonNumber", d::ForceActionButtonNumber, Int32, Property, 32, 8, 0, 0, false, {"pVal"}};
// A getter and its setter are separate rows with separate dispatch ids, but both name first cell
// 9, which is how a value set by one is seen by the other. The two must keep the same start, width
// and dimensions.
constexpr TNavProperty kGetSelectionColor{"GetSelectionColor", d::GetSelectionColor, Int32, Getter, 32, 9, kGroups, kTypes, false, {"BTNGroup", "Type", "pVal"}};
constexpr TNavProperty kSetSelectionColor{"SetSelectionColor", d::SetSelectionColor, Int32, Setter, 32, 9, kGroups, kTypes, false, {"BTNGroup", "Type", "nVal"}};
// The grids stand 12 cells apart, at 9, 21, 33 and 45, and the last ends just before
// ButtonsGroupCount at 57. A change to either dimension moves all of them.
constexpr TNavProperty kGetSelectionContr{"GetSelectionContr", d::GetSelectionContr, Int32, Getter, 32, 21, kGroups, kTypes, false, {"BTNGroup", "Type", "pVal"}};
constexpr TNavProperty kSetSelectionContr{"SetSelectionContr", d::SetSelectionContr, Int32, Setter, 32, 21, kGroups, kTypes, false, {"BTNGroup", "Type", "nVal"}};
constexpr TNavProperty kGetActionColor{"GetActionColor", d::GetActionColor, Int32, Getter, 32, 33, kGroups, kTypes, false, {"BTNGroup", "Type", "pVal"}};
constexpr TNavProperty kSetActionColor{"SetActionColor", d::SetActionColor, Int32, Setter, 32, 33, kGroups, kTypes, false, {"BTNGroup", "Type", "nVal"}};
constexpr TNavProperty kGetActionContr{"GetActionContr", d::GetActionContr, Int32, Getter, 32, 45, kGroups, kTypes, false, {"BTNGroup", "Type", "pVal"}};
constexpr TNavProperty kSetActionContr{"SetActionContr", d::SetActionContr, Int32, Setter, 32, 45, kGroups, kTypes, false, {"BTNGroup", "Type", "nVal"}};
// The only object row. It has no width and uses no cell of store_; its 0 is not a reference to
// HighlightStatus, since reads go to GetObjectMember.
constexpr TNavProperty kButtonInfoGetAt{"ButtonInfoGetAt", d::ButtonInfoGetAt, Object, Getter, 0, 0, kNavButtons, 0, false, {"nIndex", "ppButton"}};
constexpr TNavProperty kButtonsGroupCount{"ButtonsGroupCount", d::ButtonsGroupCount, Int32, Property, 32, 57, 0, 0, false, {"pVal"}};
// Shares its cells with ButtonGroupSetAt, beginning at 58, directly after the group count. Setting
// a type does not update that count, which is a value of its own.
constexpr TNavProperty kButtonGroupTypeGetAt{"ButtonGroupTypeGetAt", d::ButtonGroupTypeGetAt, Int32, Getter, 32, 58, kNavButtonGroups, 0, false, {"nIndex", "pVal"}};
constexpr TNavProperty kButtonGroupSetAt{"ButtonGroupSetAt", d::ButtonGroupSetAt, Int32, Setter, 32, 58, kNavButtonGroups, 0, false, {"nIndex", "Type"}};

constexpr TNavProperty kProperties[] = {
    kHighlightStatus, kHighlightStartPTS, kHighlightEndPTS, kButtonSelectionEndPTS, kStartButtonNumber,
    kButtonsCount, kNumSelectedButtonsCount, kForceSelectButtonNumber, kForceActionButtonNumber,
    kGetSelectionColor, kSetSelectionColor, kGetSelectionContr, kSetSelectionContr, kGetActionColor,
    kSetActionColor, kGetActionContr, kSetActionContr, kButtonInfoGetAt, kButtonsGroupCount,
    kButtonGroupTypeGetAt, kButtonGroupSetAt,
};
}  // namespace

CQELDVDHighlightPacket::CQELDVDHighlightPacket() noexcept : CNavObject(kProperties, store_) {
  // A button that cannot be created is skipped and construction goes on, because a constructor
  // that is noexcept has no way to report the failure. Users of a button must therefore allow for
  // null.
  for (int32_t i = 0; i < kNavButtons; ++i) {
    RefPtr<IQELDVDButtonInfo> button;
    if (Failed(QelCreateInstance(CLSID_QELDVDButtonInfo, button.Out())) || !button) continue;
    // The concrete pointer has to be taken before the move on the next line, which empties button.
    // It adds no reference and stays valid because buttons_ holds one for the life of the packet.
    buttonObjects_[i] = dynamic_cast<CQELDVDButtonInfo*>(button.Get());
    buttons_[i] = std::move(button);
  }
}

std::span<const TNavProperty> CQELDVDHighlightPacket::Properties() noexcept { return kProperties; }

void* CQELDVDHighlightPacket::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELDVDHighlightPacket, IQELDVDHighlightPacket>(),
      InterfaceEntry<CQELDVDHighlightPacket, IDispatch, IQELDVDHighlightPacket>(),
  };
  return LookupInterface(this, kTable, iid);
}

CQELDVDButtonInfo* CQELDVDHighlightPacket::Button(int32_t index) const noexcept {
  // The unsigned comparison covers both ends of the range at once: -1 becomes 4294967295 and fails
  // it. The result is borrowed, so the caller must not release it.
  return uint32_t(index) < uint32_t(kNavButtons) ? buttonObjects_[index] : nullptr;
}

// Answers late-bound reads of a button. The row is ignored because the table has a single object
// member, and the index alone selects the result.
HRESULT CQELDVDHighlightPacket::GetObjectMember(const TNavProperty&, int32_t i, IDispatch** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An index out of range or a button that was never created leaves the null written above and is
  // still reported as S_OK. Otherwise the caller receives a reference of its own to release.
  if (uint32_t(i) < uint32_t(kNavButtons) && buttons_[i]) {
    *out = buttons_[i].Get();
    (*out)->AddRef();
  }
  return S_OK;
}

// Plain numbers are stored independently: putting ButtonsCount, for example, neither creates
// buttons nor limits the index accepted by ButtonInfoGetAt.
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, HighlightStatus, uint16_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, HighlightStartPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, HighlightEndPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, ButtonSelectionEndPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, StartButtonNumber, int32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, ButtonsCount, int32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, NumSelectedButtonsCount, int32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, ForceSelectButtonNumber, int32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, ForceActionButtonNumber, int32_t)
QELPS_NAV_PROPERTY(CQELDVDHighlightPacket, ButtonsGroupCount, int32_t)

#define QELPS_NAV_COLOR(Name)                                                                          \
  HRESULT CQELDVDHighlightPacket::Get##Name(int32_t BTNGroup, int32_t Type, int32_t* pVal) {           \
    return GetAs(kGet##Name, pVal, BTNGroup, Type);                                                    \
  }                                                                                                    \
  HRESULT CQELDVDHighlightPacket::Set##Name(int32_t BTNGroup, int32_t Type, int32_t nVal) {            \
    return PutAs(kSet##Name, nVal, BTNGroup, Type);                                                    \
  }
QELPS_NAV_COLOR(SelectionColor)
QELPS_NAV_COLOR(SelectionContr)
QELPS_NAV_COLOR(ActionColor)
QELPS_NAV_COLOR(ActionContr)
#undef QELPS_NAV_COLOR

HRESULT CQELDVDHighlightPacket::ButtonInfoGetAt(int32_t nIndex, IQELDVDButtonInfo** ppButton) {
  if (!ppButton) return E_POINTER;
  *ppButton = nullptr;
  // The limit is the fixed capacity kNavButtons, not the current ButtonsCount. Beyond it the
  // caller gets S_OK with a null pointer, so the pointer has to be tested as well as the result.
  if (uint32_t(nIndex) < uint32_t(kNavButtons)) return buttons_[nIndex].CopyTo(ppButton);
  return S_OK;
}

// For an index out of range this writes 0 to pVal and returns S_OK, since the row does not ask to
// keep the output; 0 alone does not prove that a group exists.
HRESULT CQELDVDHighlightPacket::ButtonGroupTypeGetAt(int32_t nIndex, int32_t* pVal) {
  return GetAs(kButtonGroupTypeGetAt, pVal, nIndex);
}

// An index out of range is dropped without an error, and Type is stored as given, with no check of
// its meaning.
HRESULT CQELDVDHighlightPacket::ButtonGroupSetAt(int32_t nIndex, int32_t Type) {
  return PutAs(kButtonGroupSetAt, Type, nIndex);
}

HRESULT CreateQELDVDHighlightPacket(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELDVDHighlightPacket>(outer, iid, out);
}

}  // namespace qelps::nav
