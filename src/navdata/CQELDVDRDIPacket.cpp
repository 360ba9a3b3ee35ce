/*
 * Implements the RDI packet object, in which most properties are plain numbers kept one per word
 * in store_ and reached through descriptors. Two groups differ: the manufacturer properties are
 * byte arrays that go through GetBytes and SetBytes, and the aspect ratio pair is not stored but
 * worked out from AspectRatioMode at each read. Both the typed getters and the DerivedValue hook
 * of the base end in the same two mode switches, so the two routes agree.
 */
#include "navdata/CQELDVDRDIPacket.h"

namespace qelps::nav {

namespace {
using enum ENavType;
using enum ENavAccess;
namespace d = rdi_dispid;

// The number after the bit width is the slot in store_. Numeric properties use slots 0 to 20
// without gaps, which is why the array in the header has 21 words; a new stored number needs a new
// slot and a larger array.
constexpr TNavProperty kVOBUStartPTS{"VOBUStartPTS", d::VOBUStartPTS, UInt32, Property, 32, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBUStartPTSExt{"VOBUStartPTSExt", d::VOBUStartPTSExt, UInt16, Property, 16, 1, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRecordTimeYear{"RecordTimeYear", d::RecordTimeYear, Int32, Property, 32, 2, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRecordTimeMonth{"RecordTimeMonth", d::RecordTimeMonth, Int32, Property, 32, 3, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRecordTimeDay{"RecordTimeDay", d::RecordTimeDay, Int32, Property, 32, 4, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRecordTimeHour{"RecordTimeHour", d::RecordTimeHour, Int32, Property, 32, 5, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRecordTimeMinute{"RecordTimeMinute", d::RecordTimeMinute, Int32, Property, 32, 6, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRecordTimeSecond{"RecordTimeSecond", d::RecordTimeSecond, Int32, Property, 32, 7, 0, 0, false, {"pVal"}};
// Flags are 16 bits wide to match VARIANT_BOOL, whose true value is -1 (0xFFFF) rather than 1.
constexpr TNavProperty kAspectRatioInfoExist{"AspectRatioInfoExist", d::AspectRatioInfoExist, Bool, Property, 16, 8, 0, 0, false, {"pVal"}};
constexpr TNavProperty kSubTitleInfoExist{"SubTitleInfoExist", d::SubTitleInfoExist, Bool, Property, 16, 9, 0, 0, false, {"pVal"}};
constexpr TNavProperty kFilmCameraInfoExist{"FilmCameraInfoExist", d::FilmCameraInfoExist, Bool, Property, 16, 10, 0, 0, false, {"pVal"}};
constexpr TNavProperty kSourceInfoExist{"SourceInfoExist", d::SourceInfoExist, Bool, Property, 16, 11, 0, 0, false, {"pVal"}};
constexpr TNavProperty kAPSInfoExist{"APSInfoExist", d::APSInfoExist, Bool, Property, 16, 12, 0, 0, false, {"pVal"}};
constexpr TNavProperty kCGMSInfoExist{"CGMSInfoExist", d::CGMSInfoExist, Bool, Property, 16, 13, 0, 0, false, {"pVal"}};
constexpr TNavProperty kAspectRatioMode{"AspectRatioMode", d::AspectRatioMode, Int32, Property, 32, 14, 0, 0, false, {"pVal"}};
// Derived entries have width 0 and own no slot; the 0 in the slot position does not refer to
// VOBUStartPTS. Being ReadOnly, they change only when AspectRatioMode is written.
constexpr TNavProperty kAspectRatioX{"AspectRatioX", d::AspectRatioX, Derived, ReadOnly, 0, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kAspectRatioY{"AspectRatioY", d::AspectRatioY, Derived, ReadOnly, 0, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kSubTitleMode{"SubTitleMode", d::SubTitleMode, Int32, Property, 32, 15, 0, 0, false, {"pVal"}};
constexpr TNavProperty kFilmCameraMode{"FilmCameraMode", d::FilmCameraMode, Int32, Property, 32, 16, 0, 0, false, {"pVal"}};
constexpr TNavProperty kCGMSMode{"CGMSMode", d::CGMSMode, Int32, Property, 32, 17, 0, 0, false, {"pVal"}};
constexpr TNavProperty kAPSTBMode{"APSTBMode", d::APSTBMode, Int32, Property, 32, 18, 0, 0, false, {"pVal"}};
constexpr TNavProperty kSourceMode{"SourceMode", d::SourceMode, Int32, Property, 32, 19, 0, 0, false, {"pVal"}};
constexpr TNavProperty kEPNMode{"EPNMode", d::EPNMode, Int32, Property, 32, 20, 0, 0, false, {"pVal"}};
// Byte-array entries are numbered 0 and 1 in a count of their own, since words 0 and 1 of store_
// already belong to the VOBU start properties.
constexpr TNavProperty kManufactureID{"ManufactureID", d::ManufactureID, Bytes, Property, 0, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kManufactureData{"ManufactureData", d::ManufactureData, Bytes, Property, 0, 1, 0, 0, false, {"pVal"}};

// This is the list the base works from. A descriptor defined above but left out here would still
// serve its typed accessors, yet be absent from the table given to CNavObject and returned by
// Properties().
constexpr TNavProperty kProperties[] = {
    kVOBUStartPTS, kVOBUStartPTSExt, kRecordTimeYear, kRecordTimeMonth, kRecordTimeDay, kRecordTimeHour, kRecordTimeMinute, kRecordTimeSecond, kAspectRatioInfoExist, kSubTitleInfoExist, kFilmCameraInfoExist, kSourceInfoExist, kAPSInfoExist, kCGMSInfoExist, kAspectRatioMode, kAspectRatioX, kAspectRatioY, kSubTitleMode, kFilmCameraMode, kCGMSMode, kAPSTBMode, kSourceMode, kEPNMode, kManufactureID, kManufactureData,
};
}  // namespace

// The base takes store_ before the member is initialised; the zeroing in the header runs
// afterwards. A new object therefore starts with every number at 0, which includes aspect ratio
// mode 0 and so reads as 4:3.
CQELDVDRDIPacket::CQELDVDRDIPacket() noexcept : CNavObject(kProperties, store_) {}

std::span<const TNavProperty> CQELDVDRDIPacket::Properties() noexcept { return kProperties; }

void* CQELDVDRDIPacket::FindInterface(const IID& iid) noexcept {
  // IDispatch is reached through IQELDVDRDIPacket, which names the base to use for the conversion.
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELDVDRDIPacket, IQELDVDRDIPacket>(),
      InterfaceEntry<CQELDVDRDIPacket, IDispatch, IQELDVDRDIPacket>(),
  };
  return LookupInterface(this, kTable, iid);
}

// Gives the width part of the ratio. Modes 1, 2, 11 and 13 share 16, and 4, 7 and 8 share 14; mode
// 3, a negative mode or another unlisted one gives 0.
int32_t CQELDVDRDIPacket::AspectX(int32_t mode) noexcept {
  switch (mode) {
    case 0: return 4;
    case 1: case 2: case 11: case 13: return 16;
    case 4: case 7: case 8: return 14;
    default: return 0;
  }
}

// Must list the same modes as AspectX, or a mode would yield half a ratio such as 14:0. With the
// present cases mode 7 gives 14:9 and mode 3 gives 0:0, so callers should test for 0 before
// dividing.
int32_t CQELDVDRDIPacket::AspectY(int32_t mode) noexcept {
  switch (mode) {
    case 0: return 3;
    case 1: case 2: case 11: case 13: case 4: case 7: case 8: return 9;
    default: return 0;
  }
}

// Serves both derived properties: the id picks the width, and any other id gets the height.
// AspectRatioInfoExist is not consulted, so a ratio is returned even when that flag is false.
int32_t CQELDVDRDIPacket::DerivedValue(const TNavProperty& p) const noexcept {
  // The result of GetNumber is not checked; if it leaves mode alone, the starting value 0 leads to
  // 4:3.
  uint32_t mode = 0;
  GetNumber(kAspectRatioMode, 0, 0, mode);
  // The word is unsigned, so the cast restores a negative mode: 0xFFFFFFFF becomes -1 and falls to
  // the default case.
  return p.id == d::AspectRatioX ? AspectX(static_cast<int32_t>(mode)) : AspectY(static_cast<int32_t>(mode));
}

// Each line defines both accessors of one stored property. The derived and byte-array properties
// are written out below because they do not follow this pattern.
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, VOBUStartPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, VOBUStartPTSExt, uint16_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, RecordTimeYear, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, RecordTimeMonth, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, RecordTimeDay, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, RecordTimeHour, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, RecordTimeMinute, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, RecordTimeSecond, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, AspectRatioInfoExist, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, SubTitleInfoExist, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, FilmCameraInfoExist, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, SourceInfoExist, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, APSInfoExist, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, CGMSInfoExist, VARIANT_BOOL)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, AspectRatioMode, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, SubTitleMode, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, FilmCameraMode, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, CGMSMode, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, APSTBMode, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, SourceMode, int32_t)
QELPS_NAV_PROPERTY(CQELDVDRDIPacket, EPNMode, int32_t)
HRESULT CQELDVDRDIPacket::get_ManufactureID(SAFEARRAY** pVal) { return GetBytes(kManufactureID, pVal); }
HRESULT CQELDVDRDIPacket::put_ManufactureID(SAFEARRAY* newVal) { return SetBytes(kManufactureID, newVal); }
HRESULT CQELDVDRDIPacket::get_ManufactureData(SAFEARRAY** pVal) { return GetBytes(kManufactureData, pVal); }
HRESULT CQELDVDRDIPacket::put_ManufactureData(SAFEARRAY* newVal) { return SetBytes(kManufactureData, newVal); }

// Uses DerivedValue directly instead of a stored number, so a preceding put_AspectRatioMode(1)
// makes this return 16 at once, with no cached value to refresh.
HRESULT CQELDVDRDIPacket::get_AspectRatioX(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = DerivedValue(kAspectRatioX);
  return S_OK;
}

HRESULT CQELDVDRDIPacket::get_AspectRatioY(int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = DerivedValue(kAspectRatioY);
  return S_OK;
}

// The arguments are passed on unchanged, so aggregation and interface lookup follow the rules of
// CreateComponent.
HRESULT CreateQELDVDRDIPacket(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELDVDRDIPacket>(outer, iid, out);
}

}  // namespace qelps::nav
