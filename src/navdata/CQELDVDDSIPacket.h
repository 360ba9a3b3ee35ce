/*
 * Declares the data search packet object: a typed interface laid over the numeric storage of
 * CNavObject. Plain accessors reach one cell, and those with a Stream, Angle or IndexTime argument
 * select a cell within a run. IDispatch calls are answered from the same rows and cells.
 */
#pragma once

#include <array>

#include "navdata/CNavObject.h"
#include "qelps/NavData.h"

namespace qelps::nav {

// Data search information: addresses of this VOBU and its neighbours, interleaving, audio gaps,
// angles, search offsets and synchronisation offsets.
class CQELDVDDSIPacket final : public CNavObject, public IQELDVDDSIPacket {
 public:
  // Leaves every number at zero until it is put.
  CQELDVDDSIPacket() noexcept;

  QELPS_COMPONENT_UNKNOWN()
  QELPS_NAV_DISPATCH()
  // Its row of the class table (class information).
  const CLSID* ComponentClassId() const noexcept override { return &CLSID_QELDVDDSIPacket; }

  HRESULT get_SCR(uint32_t* pVal) override;
  HRESULT put_SCR(uint32_t newVal) override;
  HRESULT get_LBA(uint32_t* pVal) override;
  HRESULT put_LBA(uint32_t newVal) override;
  HRESULT get_VOBUSize(uint32_t* pVal) override;
  HRESULT put_VOBUSize(uint32_t newVal) override;
  HRESULT get_Ref1EndBlock(uint32_t* pVal) override;
  HRESULT put_Ref1EndBlock(uint32_t newVal) override;
  HRESULT get_Ref2EndBlock(uint32_t* pVal) override;
  HRESULT put_Ref2EndBlock(uint32_t newVal) override;
  HRESULT get_Ref3EndBlock(uint32_t* pVal) override;
  HRESULT put_Ref3EndBlock(uint32_t newVal) override;
  // The signed 32-bit parameter is wider than what is stored: the put keeps 16 bits here and 8
  // bits for CELLNumber, so larger values come back reduced.
  HRESULT get_VOBNumber(int32_t* pVal) override;
  HRESULT put_VOBNumber(int32_t newVal) override;
  HRESULT get_CELLNumber(int32_t* pVal) override;
  HRESULT put_CELLNumber(int32_t newVal) override;
  HRESULT get_CellTime(uint32_t* pVal) override;
  HRESULT put_CellTime(uint32_t newVal) override;
  HRESULT get_InterleavedUnitFlag(uint16_t* pVal) override;
  HRESULT put_InterleavedUnitFlag(uint16_t newVal) override;
  HRESULT get_ILVUSize(uint32_t* pVal) override;
  HRESULT put_ILVUSize(uint32_t newVal) override;
  HRESULT get_ILVUNextOffset(uint32_t* pVal) override;
  HRESULT put_ILVUNextOffset(uint32_t newVal) override;
  HRESULT get_ILVUNextSize(uint16_t* pVal) override;
  HRESULT put_ILVUNextSize(uint16_t newVal) override;
  HRESULT get_VOBStartPTS(uint32_t* pVal) override;
  HRESULT put_VOBStartPTS(uint32_t newVal) override;
  HRESULT get_VOBEndPTS(uint32_t* pVal) override;
  HRESULT put_VOBEndPTS(uint32_t newVal) override;
  // The indexed getters return S_OK even when the index is out of range, and then do not write to
  // pVal. A caller that reads stream 8 of 0 to 7 keeps whatever its variable held before, so it
  // should be initialised first.
  HRESULT get_AudioGap1PTS(int32_t Stream, uint32_t* pVal) override;
  // An index out of range makes the put do nothing, again with S_OK; the result code cannot be
  // used to find the valid range.
  HRESULT put_AudioGap1PTS(int32_t Stream, uint32_t newVal) override;
  HRESULT get_AudioGap2PTS(int32_t Stream, uint32_t* pVal) override;
  HRESULT put_AudioGap2PTS(int32_t Stream, uint32_t newVal) override;
  HRESULT get_AudioGap1Duration(int32_t Stream, uint32_t* pVal) override;
  HRESULT put_AudioGap1Duration(int32_t Stream, uint32_t newVal) override;
  HRESULT get_AudioGap2Duration(int32_t Stream, uint32_t* pVal) override;
  HRESULT put_AudioGap2Duration(int32_t Stream, uint32_t newVal) override;
  // Angle counts from zero, so the first angle is 0.
  HRESULT get_AngleILVUOffset(int32_t Angle, uint32_t* pVal) override;
  HRESULT put_AngleILVUOffset(int32_t Angle, uint32_t newVal) override;
  HRESULT get_AngleILVUSize(int32_t Angle, uint16_t* pVal) override;
  HRESULT put_AngleILVUSize(int32_t Angle, uint16_t newVal) override;
  HRESULT get_NextVOBUVideoOffset(uint32_t* pVal) override;
  HRESULT put_NextVOBUVideoOffset(uint32_t newVal) override;
  HRESULT get_PrevVOBUVideoOffset(uint32_t* pVal) override;
  HRESULT put_PrevVOBUVideoOffset(uint32_t newVal) override;
  HRESULT get_NextVOBUOffset(int32_t IndexTime, uint32_t* pVal) override;
  HRESULT put_NextVOBUOffset(int32_t IndexTime, uint32_t newVal) override;
  HRESULT get_PrevVOBUOffset(int32_t IndexTime, uint32_t* pVal) override;
  HRESULT put_PrevVOBUOffset(int32_t IndexTime, uint32_t newVal) override;
  HRESULT get_NextVOBUPossibleVideo(uint32_t* pVal) override;
  HRESULT put_NextVOBUPossibleVideo(uint32_t newVal) override;
  HRESULT get_PrevVOBUPossibleVideo(uint32_t* pVal) override;
  HRESULT put_PrevVOBUPossibleVideo(uint32_t newVal) override;
  HRESULT get_VOBUAudioOffset(int32_t Stream, uint16_t* pVal) override;
  HRESULT put_VOBUAudioOffset(int32_t Stream, uint16_t newVal) override;
  HRESULT get_VOBUSPOffset(int32_t Stream, uint32_t* pVal) override;
  HRESULT put_VOBUSPOffset(int32_t Stream, uint32_t newVal) override;

  // Static, so the rows can be read without creating a packet object.
  static std::span<const TNavProperty> Properties() noexcept;

 protected:
  void* FindInterface(const IID& iid) noexcept override;

 private:
  // The length is the end of the last run in the property table: VOBUSPOffset starts at cell 115
  // and takes 32 cells, 115 + 32 = 147. The base class works on a span of this member, so it must
  // match the table whenever a row is added or a count changes.
  std::array<uint32_t, 147> store_{};
};

// Class-table entry.
HRESULT CreateQELDVDDSIPacket(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps::nav
