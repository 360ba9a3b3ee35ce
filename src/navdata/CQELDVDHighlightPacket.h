/*
 * Declares the COM object that holds the button highlight data of a PCI packet: a block of 32-bit
 * words for the numbers and a fixed set of button objects. Typed get/put methods serve C++ and COM
 * callers, while a TNavProperty table describes the properties for the CNavObject base. The
 * buttons are kept in two arrays of equal length, one of counted interface references and one of
 * raw class pointers. CQELDVDPCIPacket creates this object by class id and keeps it as its
 * highlight.
 */
#pragma once

#include <array>

#include "navdata/CNavObject.h"
#include "platform/RefPtr.h"
#include "qelps/NavData.h"

namespace qelps::nav {

// A forward declaration is enough because this header only handles pointers to the class; code
// that calls a button's own methods has to include its header.
class CQELDVDButtonInfo;

// Highlight information of a PCI packet. Owns 36 button objects, made through the class table
// when the highlight is made; a slot whose creation failed stays empty.
class CQELDVDHighlightPacket final : public CNavObject, public IQELDVDHighlightPacket {
 public:
  CQELDVDHighlightPacket() noexcept;

  QELPS_COMPONENT_UNKNOWN()
  QELPS_NAV_DISPATCH()
  // Its row of the class table (class information).
  const CLSID* ComponentClassId() const noexcept override { return &CLSID_QELDVDHighlightPacket; }

  HRESULT get_HighlightStatus(uint16_t* pVal) override;
  HRESULT put_HighlightStatus(uint16_t newVal) override;
  HRESULT get_HighlightStartPTS(uint32_t* pVal) override;
  HRESULT put_HighlightStartPTS(uint32_t newVal) override;
  HRESULT get_HighlightEndPTS(uint32_t* pVal) override;
  HRESULT put_HighlightEndPTS(uint32_t newVal) override;
  HRESULT get_ButtonSelectionEndPTS(uint32_t* pVal) override;
  HRESULT put_ButtonSelectionEndPTS(uint32_t newVal) override;
  HRESULT get_StartButtonNumber(int32_t* pVal) override;
  HRESULT put_StartButtonNumber(int32_t newVal) override;
  HRESULT get_ButtonsCount(int32_t* pVal) override;
  HRESULT put_ButtonsCount(int32_t newVal) override;
  HRESULT get_NumSelectedButtonsCount(int32_t* pVal) override;
  HRESULT put_NumSelectedButtonsCount(int32_t newVal) override;
  HRESULT get_ForceSelectButtonNumber(int32_t* pVal) override;
  HRESULT put_ForceSelectButtonNumber(int32_t newVal) override;
  HRESULT get_ForceActionButtonNumber(int32_t* pVal) override;
  HRESULT put_ForceActionButtonNumber(int32_t newVal) override;
  // The colour and contrast pairs share one index order, group first and type second. Both are
  // int32_t, so swapped arguments still compile.
  HRESULT GetSelectionColor(int32_t BTNGroup, int32_t Type, int32_t* pVal) override;
  HRESULT SetSelectionColor(int32_t BTNGroup, int32_t Type, int32_t nVal) override;
  HRESULT GetSelectionContr(int32_t BTNGroup, int32_t Type, int32_t* pVal) override;
  HRESULT SetSelectionContr(int32_t BTNGroup, int32_t Type, int32_t nVal) override;
  HRESULT GetActionColor(int32_t BTNGroup, int32_t Type, int32_t* pVal) override;
  HRESULT SetActionColor(int32_t BTNGroup, int32_t Type, int32_t nVal) override;
  HRESULT GetActionContr(int32_t BTNGroup, int32_t Type, int32_t* pVal) override;
  HRESULT SetActionContr(int32_t BTNGroup, int32_t Type, int32_t nVal) override;
  // Hands the button out as an interface through a COM out parameter, unlike Button(), whose plain
  // class pointer carries no reference.
  HRESULT ButtonInfoGetAt(int32_t nIndex, IQELDVDButtonInfo** ppButton) override;
  HRESULT get_ButtonsGroupCount(int32_t* pVal) override;
  HRESULT put_ButtonsGroupCount(int32_t newVal) override;
  HRESULT ButtonGroupTypeGetAt(int32_t nIndex, int32_t* pVal) override;
  HRESULT ButtonGroupSetAt(int32_t nIndex, int32_t Type) override;

  // Button `index` (0-35), or null (index out of range, or its creation failed).
  CQELDVDButtonInfo* Button(int32_t index) const noexcept;

  // Static, so the property table can be read without creating a highlight and its buttons.
  static std::span<const TNavProperty> Properties() noexcept;

 protected:
  void* FindInterface(const IID& iid) noexcept override;
  HRESULT GetObjectMember(const TNavProperty& p, int32_t i, IDispatch** out) noexcept override;

 private:
  std::array<uint32_t, 61> store_{};
  std::array<RefPtr<IQELDVDButtonInfo>, kNavButtons> buttons_;
  // These raw pointers hold no reference: an entry is usable only while its button is kept alive
  // by the owner in buttons_, so the two arrays must change together.
  std::array<CQELDVDButtonInfo*, kNavButtons> buttonObjects_{};
};

// Class-table entry.
HRESULT CreateQELDVDHighlightPacket(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps::nav
