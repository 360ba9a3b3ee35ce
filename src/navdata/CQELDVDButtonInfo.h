/*
 * Declares the button object, which joins the table-driven storage of CNavObject to the
 * IQELDVDButtonInfo interface. The typed accessors and the IDispatch methods end in the same
 * cells, so a value put one way can be read the other way.
 */
#pragma once

#include <array>

#include "navdata/CNavObject.h"
#include "qelps/NavData.h"

namespace qelps::nav {

// One button of a highlight: rectangle, neighbours, color table, auto action and its 8-byte
// navigation command.
class CQELDVDButtonInfo final : public CNavObject, public IQELDVDButtonInfo {
 public:
  CQELDVDButtonInfo() noexcept;

  // These macros supply the IUnknown and IDispatch overrides in the final class, because
  // CNavObject itself offers only the protected NavGetIDsOfNames and NavInvoke helpers.
  QELPS_COMPONENT_UNKNOWN()
  QELPS_NAV_DISPATCH()
  // Its row of the class table (class information).
  const CLSID* ComponentClassId() const noexcept override { return &CLSID_QELDVDButtonInfo; }

  HRESULT get_ColorTable(int32_t* pVal) override;
  HRESULT put_ColorTable(int32_t newVal) override;
  HRESULT get_StartX(int32_t* pVal) override;
  HRESULT put_StartX(int32_t newVal) override;
  HRESULT get_EndX(int32_t* pVal) override;
  HRESULT put_EndX(int32_t newVal) override;
  HRESULT get_StartY(int32_t* pVal) override;
  HRESULT put_StartY(int32_t newVal) override;
  HRESULT get_EndY(int32_t* pVal) override;
  HRESULT put_EndY(int32_t newVal) override;
  HRESULT get_AutoAction(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoAction(VARIANT_BOOL newVal) override;
  HRESULT get_Up(int32_t* pVal) override;
  HRESULT put_Up(int32_t newVal) override;
  HRESULT get_Down(int32_t* pVal) override;
  HRESULT put_Down(int32_t newVal) override;
  HRESULT get_Left(int32_t* pVal) override;
  HRESULT put_Left(int32_t newVal) override;
  HRESULT get_Right(int32_t* pVal) override;
  HRESULT put_Right(int32_t newVal) override;
  HRESULT get_VMCommand(SAFEARRAY** pVal) override;
  HRESULT put_VMCommand(SAFEARRAY* newVal) override;

  static std::span<const TNavProperty> Properties() noexcept;

 protected:
  void* FindInterface(const IID& iid) noexcept override;

 private:
  // One cell for each numeric row, positions 0 to 9; a further number needs a larger array.
  // VMCommand takes no cell.
  std::array<uint32_t, 10> store_{};
};

// Class-table entry.
HRESULT CreateQELDVDButtonInfo(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps::nav
