/*
 * Declares the COM object for the RDI data of a recorded disc, with typed accessors over an array
 * of 32-bit words and a property table for the CNavObject base. Most properties are stored and
 * come as get/put pairs. The aspect ratio is the exception: it has getters only and is computed
 * from the stored mode, through the same static functions that C++ code can call directly. Byte
 * arrays for the manufacturer's data travel as SAFEARRAYs.
 */
#pragma once

#include <array>

#include "navdata/CNavObject.h"
#include "qelps/NavData.h"

namespace qelps::nav {

// Real-time data information: VOBU start, recording time, display and copy information and
// the manufacturer's bytes.
class CQELDVDRDIPacket final : public CNavObject, public IQELDVDRDIPacket {
 public:
  CQELDVDRDIPacket() noexcept;

  QELPS_COMPONENT_UNKNOWN()
  QELPS_NAV_DISPATCH()
  // Its row of the class table (class information).
  const CLSID* ComponentClassId() const noexcept override { return &CLSID_QELDVDRDIPacket; }

  HRESULT get_VOBUStartPTS(uint32_t* pVal) override;
  HRESULT put_VOBUStartPTS(uint32_t newVal) override;
  // Kept apart from VOBUStartPTS as a 16-bit value in its own word; writing one does not touch the
  // other.
  HRESULT get_VOBUStartPTSExt(uint16_t* pVal) override;
  HRESULT put_VOBUStartPTSExt(uint16_t newVal) override;
  HRESULT get_RecordTimeYear(int32_t* pVal) override;
  HRESULT put_RecordTimeYear(int32_t newVal) override;
  HRESULT get_RecordTimeMonth(int32_t* pVal) override;
  HRESULT put_RecordTimeMonth(int32_t newVal) override;
  HRESULT get_RecordTimeDay(int32_t* pVal) override;
  HRESULT put_RecordTimeDay(int32_t newVal) override;
  HRESULT get_RecordTimeHour(int32_t* pVal) override;
  HRESULT put_RecordTimeHour(int32_t newVal) override;
  HRESULT get_RecordTimeMinute(int32_t* pVal) override;
  HRESULT put_RecordTimeMinute(int32_t newVal) override;
  HRESULT get_RecordTimeSecond(int32_t* pVal) override;
  HRESULT put_RecordTimeSecond(int32_t newVal) override;
  // The exist flags are independent of the mode values below. Setting a mode does not raise its
  // flag, and clearing a flag does not reset the mode, so code that fills the object must set
  // both.
  HRESULT get_AspectRatioInfoExist(VARIANT_BOOL* pVal) override;
  HRESULT put_AspectRatioInfoExist(VARIANT_BOOL newVal) override;
  HRESULT get_SubTitleInfoExist(VARIANT_BOOL* pVal) override;
  HRESULT put_SubTitleInfoExist(VARIANT_BOOL newVal) override;
  HRESULT get_FilmCameraInfoExist(VARIANT_BOOL* pVal) override;
  HRESULT put_FilmCameraInfoExist(VARIANT_BOOL newVal) override;
  HRESULT get_SourceInfoExist(VARIANT_BOOL* pVal) override;
  HRESULT put_SourceInfoExist(VARIANT_BOOL newVal) override;
  HRESULT get_APSInfoExist(VARIANT_BOOL* pVal) override;
  HRESULT put_APSInfoExist(VARIANT_BOOL newVal) override;
  HRESULT get_CGMSInfoExist(VARIANT_BOOL* pVal) override;
  HRESULT put_CGMSInfoExist(VARIANT_BOOL newVal) override;
  HRESULT get_AspectRatioMode(int32_t* pVal) override;
  HRESULT put_AspectRatioMode(int32_t newVal) override;
  // There is no put for X or Y; to change them, write AspectRatioMode. Both return E_POINTER for a
  // null argument.
  HRESULT get_AspectRatioX(int32_t* pVal) override;
  HRESULT get_AspectRatioY(int32_t* pVal) override;
  HRESULT get_SubTitleMode(int32_t* pVal) override;
  HRESULT put_SubTitleMode(int32_t newVal) override;
  HRESULT get_FilmCameraMode(int32_t* pVal) override;
  HRESULT put_FilmCameraMode(int32_t newVal) override;
  HRESULT get_CGMSMode(int32_t* pVal) override;
  HRESULT put_CGMSMode(int32_t newVal) override;
  HRESULT get_APSTBMode(int32_t* pVal) override;
  HRESULT put_APSTBMode(int32_t newVal) override;
  HRESULT get_SourceMode(int32_t* pVal) override;
  HRESULT put_SourceMode(int32_t newVal) override;
  HRESULT get_EPNMode(int32_t* pVal) override;
  HRESULT put_EPNMode(int32_t newVal) override;
  // The two manufacturer properties do not live in store_, so resizing or copying that array does
  // not affect them.
  HRESULT get_ManufactureID(SAFEARRAY** pVal) override;
  HRESULT put_ManufactureID(SAFEARRAY* newVal) override;
  HRESULT get_ManufactureData(SAFEARRAY** pVal) override;
  HRESULT put_ManufactureData(SAFEARRAY* newVal) override;

  // Display aspect ratio of an aspect ratio mode (0:0 for modes without one).
  static int32_t AspectX(int32_t mode) noexcept;
  // Static like AspectX, so a mode can be turned into a ratio without a packet object; pass the
  // same mode to both.
  static int32_t AspectY(int32_t mode) noexcept;

  // Returns a view of a constant table with static lifetime, so the span may be kept.
  static std::span<const TNavProperty> Properties() noexcept;

 protected:
  void* FindInterface(const IID& iid) noexcept override;
  // Lets the base answer for properties of type Derived, which have no word of their own to read.
  int32_t DerivedValue(const TNavProperty& p) const noexcept override;

 private:
  // One word for each stored number, 21 in all; the slot numbers in the property descriptors index
  // this array and must stay below its size.
  std::array<uint32_t, 21> store_{};
};

// Class-table entry.
HRESULT CreateQELDVDRDIPacket(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps::nav
