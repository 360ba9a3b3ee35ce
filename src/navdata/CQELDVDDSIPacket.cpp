/*
 * Maps the fields of a DVD data search packet onto one flat array of 32-bit cells. Each constant
 * row gives a value's type, stored width, first cell and index range, and the macros further down
 * turn the rows into typed get/put methods. Those methods pass their row straight to GetAs or
 * PutAs, while late binding finds a row by searching kProperties. The object only holds values:
 * nothing here parses a packet or checks one field against another.
 */
#include "navdata/CQELDVDDSIPacket.h"

namespace qelps::nav {

namespace {
using enum ENavType;
using enum ENavAccess;
namespace d = dsi_dispid;

// Indexed properties leave a getter's output untouched for an index out of range.
constexpr TNavProperty kSCR{"SCR", d::SCR, UInt32, Property, 32, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kLBA{"LBA", d::LBA, UInt32, Property, 32, 1, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBUSize{"VOBUSize", d::VOBUSize, UInt32, Property, 32, 2, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRef1EndBlock{"Ref1EndBlock", d::Ref1EndBlock, UInt32, Property, 32, 3, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRef2EndBlock{"Ref2EndBlock", d::Ref2EndBlock, UInt32, Property, 32, 4, 0, 0, false, {"pVal"}};
constexpr TNavProperty kRef3EndBlock{"Ref3EndBlock", d::Ref3EndBlock, UInt32, Property, 32, 5, 0, 0, false, {"pVal"}};
// Passed as a 32-bit integer but cut to 16 bits on store, so putting 70000 keeps 4464 (70000 -
// 65536) and still returns S_OK.
constexpr TNavProperty kVOBNumber{"VOBNumber", d::VOBNumber, Int32, Property, 16, 6, 0, 0, false, {"pVal"}};
// Only the low 8 bits are kept: putting 300 stores 44 (300 - 256). The caller gets no sign of the
// cut.
constexpr TNavProperty kCELLNumber{"CELLNumber", d::CELLNumber, Int32, Property, 8, 7, 0, 0, false, {"pVal"}};
constexpr TNavProperty kCellTime{"CellTime", d::CellTime, UInt32, Property, 32, 8, 0, 0, false, {"pVal"}};
// The 16-bit width matches the accessor's uint16_t, so a typed put loses nothing here; the value
// still occupies a whole 32-bit cell.
constexpr TNavProperty kInterleavedUnitFlag{"InterleavedUnitFlag", d::InterleavedUnitFlag, UInt16, Property, 16, 9, 0, 0, false, {"pVal"}};
constexpr TNavProperty kILVUSize{"ILVUSize", d::ILVUSize, UInt32, Property, 32, 10, 0, 0, false, {"pVal"}};
constexpr TNavProperty kILVUNextOffset{"ILVUNextOffset", d::ILVUNextOffset, UInt32, Property, 32, 11, 0, 0, false, {"pVal"}};
constexpr TNavProperty kILVUNextSize{"ILVUNextSize", d::ILVUNextSize, UInt16, Property, 16, 12, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBStartPTS{"VOBStartPTS", d::VOBStartPTS, UInt32, Property, 32, 13, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBEndPTS{"VOBEndPTS", d::VOBEndPTS, UInt32, Property, 32, 14, 0, 0, false, {"pVal"}};
// First of the indexed rows. Each takes a run of consecutive cells, one per stream, and the next
// row must begin where the run ends: this one starts at 15 and the following one at 23, which
// leaves cells 15 to 22 for streams 0 to 7. Changing a stream count therefore means moving every
// later row and resizing store_.
constexpr TNavProperty kAudioGap1PTS{"AudioGap1PTS", d::AudioGap1PTS, UInt32, Property, 32, 15, kNavAudioStreams, 0, true, {"Stream", "pVal"}};
constexpr TNavProperty kAudioGap2PTS{"AudioGap2PTS", d::AudioGap2PTS, UInt32, Property, 32, 23, kNavAudioStreams, 0, true, {"Stream", "pVal"}};
constexpr TNavProperty kAudioGap1Duration{"AudioGap1Duration", d::AudioGap1Duration, UInt32, Property, 32, 31, kNavAudioStreams, 0, true, {"Stream", "pVal"}};
constexpr TNavProperty kAudioGap2Duration{"AudioGap2Duration", d::AudioGap2Duration, UInt32, Property, 32, 39, kNavAudioStreams, 0, true, {"Stream", "pVal"}};
// The angle rows use a different count from the stream rows: offsets start at 47 and sizes at 56,
// so angles 0 to 8 have cells 47 to 55 here.
constexpr TNavProperty kAngleILVUOffset{"AngleILVUOffset", d::AngleILVUOffset, UInt32, Property, 32, 47, kNavAngles, 0, true, {"Angle", "pVal"}};
// Narrower values are not packed together: each 16-bit size has its own cell, so this run is as
// long as the offsets run before it.
constexpr TNavProperty kAngleILVUSize{"AngleILVUSize", d::AngleILVUSize, UInt16, Property, 16, 56, kNavAngles, 0, true, {"Angle", "pVal"}};
constexpr TNavProperty kNextVOBUVideoOffset{"NextVOBUVideoOffset", d::NextVOBUVideoOffset, UInt32, Property, 32, 65, 0, 0, false, {"pVal"}};
constexpr TNavProperty kPrevVOBUVideoOffset{"PrevVOBUVideoOffset", d::PrevVOBUVideoOffset, UInt32, Property, 32, 66, 0, 0, false, {"pVal"}};
// IndexTime is a position in the list of search steps, not a time value. The forward run fills
// cells 67 to 85 and the backward run starts at 86.
constexpr TNavProperty kNextVOBUOffset{"NextVOBUOffset", d::NextVOBUOffset, UInt32, Property, 32, 67, kNavSearchSteps, 0, true, {"IndexTime", "pVal"}};
constexpr TNavProperty kPrevVOBUOffset{"PrevVOBUOffset", d::PrevVOBUOffset, UInt32, Property, 32, 86, kNavSearchSteps, 0, true, {"IndexTime", "pVal"}};
constexpr TNavProperty kNextVOBUPossibleVideo{"NextVOBUPossibleVideo", d::NextVOBUPossibleVideo, UInt32, Property, 32, 105, 0, 0, false, {"pVal"}};
constexpr TNavProperty kPrevVOBUPossibleVideo{"PrevVOBUPossibleVideo", d::PrevVOBUPossibleVideo, UInt32, Property, 32, 106, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBUAudioOffset{"VOBUAudioOffset", d::VOBUAudioOffset, UInt16, Property, 16, 107, kNavAudioStreams, 0, true, {"Stream", "pVal"}};
// The last run begins at 115 and ends at cell 146, which is what fixes the array length of 147 in
// the class.
constexpr TNavProperty kVOBUSPOffset{"VOBUSPOffset", d::VOBUSPOffset, UInt32, Property, 32, 115, kNavSubpictureStreams, 0, true, {"Stream", "pVal"}};

// Holds copies of the rows above for lookup by name or dispatch id. Its static lifetime matters
// because the base class keeps just a span over it.
constexpr TNavProperty kProperties[] = {
    kSCR, kLBA, kVOBUSize, kRef1EndBlock, kRef2EndBlock, kRef3EndBlock, kVOBNumber, kCELLNumber, kCellTime, kInterleavedUnitFlag, kILVUSize, kILVUNextOffset, kILVUNextSize, kVOBStartPTS, kVOBEndPTS, kAudioGap1PTS, kAudioGap2PTS, kAudioGap1Duration, kAudioGap2Duration, kAngleILVUOffset, kAngleILVUSize, kNextVOBUVideoOffset, kPrevVOBUVideoOffset, kNextVOBUOffset, kPrevVOBUOffset, kNextVOBUPossibleVideo, kPrevVOBUPossibleVideo, kVOBUAudioOffset, kVOBUSPOffset,
};
}  // namespace

// The base class is constructed before store_, so it may only remember where the cells are at this
// point. The cells are zeroed afterwards, and an unset number therefore reads as 0.
CQELDVDDSIPacket::CQELDVDDSIPacket() noexcept : CNavObject(kProperties, store_) {}

std::span<const TNavProperty> CQELDVDDSIPacket::Properties() noexcept { return kProperties; }

void* CQELDVDDSIPacket::FindInterface(const IID& iid) noexcept {
  // IDispatch is reached through IQELDVDDSIPacket, which names the base path for the pointer
  // conversion.
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELDVDDSIPacket, IQELDVDDSIPacket>(),
      InterfaceEntry<CQELDVDDSIPacket, IDispatch, IQELDVDDSIPacket>(),
  };
  return LookupInterface(this, kTable, iid);
}

// Each line relies on a constant named k plus the property name. The type given here must agree
// with the interface signature, while the width in the row decides how many bits survive a put.
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, SCR, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, LBA, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, VOBUSize, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, Ref1EndBlock, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, Ref2EndBlock, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, Ref3EndBlock, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, VOBNumber, int32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, CELLNumber, int32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, CellTime, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, InterleavedUnitFlag, uint16_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, ILVUSize, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, ILVUNextOffset, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, ILVUNextSize, uint16_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, VOBStartPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, VOBEndPTS, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, AudioGap1PTS, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, AudioGap2PTS, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, AudioGap1Duration, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, AudioGap2Duration, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, AngleILVUOffset, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, AngleILVUSize, uint16_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, NextVOBUVideoOffset, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, PrevVOBUVideoOffset, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, NextVOBUOffset, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, PrevVOBUOffset, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, NextVOBUPossibleVideo, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDDSIPacket, PrevVOBUPossibleVideo, uint32_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, VOBUAudioOffset, uint16_t)
QELPS_NAV_INDEXED(CQELDVDDSIPacket, VOBUSPOffset, uint32_t)

HRESULT CreateQELDVDDSIPacket(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELDVDDSIPacket>(outer, iid, out);
}

}  // namespace qelps::nav
