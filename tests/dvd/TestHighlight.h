/*
 * Plain in-memory storage behind the highlight and button interfaces. A test fills the public
 * fields directly and passes the highlight to the multiplexer as an interface pointer, and the
 * getters then hand those values out. The highlight holds references to its buttons and creates
 * one when Button() is first called for an entry, so entries nobody touched stay null. Numbers are
 * kept as given, without cutting them to packet field widths, so tests can send values that are
 * out of range.
 */
#pragma once
// A highlight object of the host's own making (the multiplexer reads any object that answers
// IQELDVDHighlightPacket), with buttons that may be missing.

#include <array>
#include <vector>

#include "platform/CComponent.h"
#include "platform/RefPtr.h"
#include "qelps/NavData.h"
#include "qelps/Variant.h"

namespace qelps::test {

class CTestButton final : public CComponent, public IQELDVDButtonInfo {
 public:
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()
  int32_t v[11] = {};  // ColorTable, StartX, EndX, StartY, EndY, AutoAction, Up, Down, Left, Right
  // May be shorter than a full command: three bytes set here leave get_VMCommand as a three-byte
  // array, with no padding.
  std::vector<uint8_t> command;
// Each use expands to a getter and setter on one entry of v, so the index must match the order
// listed beside v. The comma expression does the assignment first and then yields S_OK.
#define QELPS_TEST_PROP(name, i) \
  HRESULT get_##name(int32_t* p) override { return *p = v[i], S_OK; } \
  HRESULT put_##name(int32_t n) override { return v[i] = n, S_OK; }
  QELPS_TEST_PROP(ColorTable, 0)
  QELPS_TEST_PROP(StartX, 1)
  QELPS_TEST_PROP(EndX, 2)
  QELPS_TEST_PROP(StartY, 3)
  QELPS_TEST_PROP(EndY, 4)
  HRESULT get_AutoAction(VARIANT_BOOL* p) override { return *p = v[5] ? -1 : 0, S_OK; }
  // Stores the number as given; the getter turns any nonzero value into -1, the COM form of true,
  // so 1 reads back as -1.
  HRESULT put_AutoAction(VARIANT_BOOL n) override { return v[5] = n, S_OK; }
  QELPS_TEST_PROP(Up, 6)
  QELPS_TEST_PROP(Down, 7)
  QELPS_TEST_PROP(Left, 8)
  QELPS_TEST_PROP(Right, 9)
#undef QELPS_TEST_PROP
  HRESULT get_VMCommand(SAFEARRAY** p) override {
    *p = command.empty() ? nullptr : SafeArrayFromBytes(command.data(), uint32_t(command.size()));
    // An empty command is a null array with S_OK, so success alone does not mean there is an
    // array.
    return S_OK;
  }
  // Tests assign the command field directly instead.
  HRESULT put_VMCommand(SAFEARRAY*) override { return E_NOTIMPL; }

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CTestButton, IQELDVDButtonInfo>()};
    return LookupInterface(this, kTable, iid);
  }
};

class CTestHighlight final : public CComponent, public IQELDVDHighlightPacket {
 public:
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()
  uint16_t status = 1;
  uint32_t start = 0, end = 0, selectionEnd = 0;
  // count is independent of the buttons that exist: it may be 50 while the array has 36 entries.
  int32_t startButton = 1, count = 0, numeric = 0, forceSelect = 0, forceAction = 0, groups = 1;
  int32_t groupTypes[3] = {};
  int32_t colors[4][3][4] = {};  // selection colour, selection contrast, action colour, action contrast
  // One array shared by the groups: with two groups, the second one's buttons start at entry 18.
  // Null marks a missing button.
  std::array<RefPtr<CTestButton>, 36> buttons;

  // The index must be 0 to 35. Later calls with the same index return the same button, so its
  // fields can be set in steps.
  CTestButton& Button(int i) {
    if (!buttons[size_t(i)]) buttons[size_t(i)] = RefPtr<CTestButton>(new CTestButton);
    return *buttons[size_t(i)];
  }

  HRESULT get_HighlightStatus(uint16_t* p) override { return *p = status, S_OK; }
  HRESULT put_HighlightStatus(uint16_t n) override { return status = n, S_OK; }
  HRESULT get_HighlightStartPTS(uint32_t* p) override { return *p = start, S_OK; }
  HRESULT put_HighlightStartPTS(uint32_t n) override { return start = n, S_OK; }
  HRESULT get_HighlightEndPTS(uint32_t* p) override { return *p = end, S_OK; }
  HRESULT put_HighlightEndPTS(uint32_t n) override { return end = n, S_OK; }
  HRESULT get_ButtonSelectionEndPTS(uint32_t* p) override { return *p = selectionEnd, S_OK; }
  HRESULT put_ButtonSelectionEndPTS(uint32_t n) override { return selectionEnd = n, S_OK; }
  HRESULT get_StartButtonNumber(int32_t* p) override { return *p = startButton, S_OK; }
  HRESULT put_StartButtonNumber(int32_t n) override { return startButton = n, S_OK; }
  HRESULT get_ButtonsCount(int32_t* p) override { return *p = count, S_OK; }
  HRESULT put_ButtonsCount(int32_t n) override { return count = n, S_OK; }
  HRESULT get_NumSelectedButtonsCount(int32_t* p) override { return *p = numeric, S_OK; }
  HRESULT put_NumSelectedButtonsCount(int32_t n) override { return numeric = n, S_OK; }
  HRESULT get_ForceSelectButtonNumber(int32_t* p) override { return *p = forceSelect, S_OK; }
  HRESULT put_ForceSelectButtonNumber(int32_t n) override { return forceSelect = n, S_OK; }
  HRESULT get_ForceActionButtonNumber(int32_t* p) override { return *p = forceAction, S_OK; }
  HRESULT put_ForceActionButtonNumber(int32_t n) override { return forceAction = n, S_OK; }
  // The unsigned casts let one comparison reject negative indexes too: -1 becomes 4294967295.
  // Indexes out of range read as 0 with S_OK.
  HRESULT Color(int k, int32_t g, int32_t t, int32_t* p) {
    *p = uint32_t(g) < 3 && uint32_t(t) < 4 ? colors[k][g][t] : 0;
    return S_OK;
  }
  HRESULT GetSelectionColor(int32_t g, int32_t t, int32_t* p) override { return Color(0, g, t, p); }
  HRESULT SetSelectionColor(int32_t g, int32_t t, int32_t n) override { return colors[0][g][t] = n, S_OK; }
  HRESULT GetSelectionContr(int32_t g, int32_t t, int32_t* p) override { return Color(1, g, t, p); }
  HRESULT SetSelectionContr(int32_t g, int32_t t, int32_t n) override { return colors[1][g][t] = n, S_OK; }
  HRESULT GetActionColor(int32_t g, int32_t t, int32_t* p) override { return Color(2, g, t, p); }
  HRESULT SetActionColor(int32_t g, int32_t t, int32_t n) override { return colors[2][g][t] = n, S_OK; }
  HRESULT GetActionContr(int32_t g, int32_t t, int32_t* p) override { return Color(3, g, t, p); }
  HRESULT SetActionContr(int32_t g, int32_t t, int32_t n) override { return colors[3][g][t] = n, S_OK; }
  HRESULT ButtonInfoGetAt(int32_t i, IQELDVDButtonInfo** out) override {
    *out = nullptr;
    // A missing button or an index out of range leaves null with S_OK, so callers must test the
    // pointer. A button handed out gets its own reference, which the caller releases; the array
    // keeps its own.
    if (uint32_t(i) < 36 && buttons[size_t(i)]) {
      *out = buttons[size_t(i)].Get();
      (*out)->AddRef();
    }
    return S_OK;
  }
  HRESULT get_ButtonsGroupCount(int32_t* p) override { return *p = groups, S_OK; }
  HRESULT put_ButtonsGroupCount(int32_t n) override { return groups = n, S_OK; }
  HRESULT ButtonGroupTypeGetAt(int32_t i, int32_t* p) override { return *p = uint32_t(i) < 3 ? groupTypes[i] : 0, S_OK; }
  HRESULT ButtonGroupSetAt(int32_t i, int32_t t) override { return groupTypes[i] = t, S_OK; }

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CTestHighlight, IQELDVDHighlightPacket>()};
    return LookupInterface(this, kTable, iid);
  }
};

}  // namespace qelps::test
