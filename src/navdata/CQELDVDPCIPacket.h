#pragma once

#include <array>

#include "navdata/CNavObject.h"
#include "platform/RefPtr.h"
#include "qelps/NavData.h"

namespace qelps::nav {

class CQELDVDHighlightPacket;

// Presentation control information. Owns one highlight object, made through the class table
// when the PCI object is made (none when that failed).
class CQELDVDPCIPacket final : public CNavObject, public IQELDVDPCIPacket {
 public:
  CQELDVDPCIPacket() noexcept;

  QELPS_COMPONENT_UNKNOWN()
  QELPS_NAV_DISPATCH()
  // Its row of the class table (class information).
  const CLSID* ComponentClassId() const noexcept override { return &CLSID_QELDVDPCIPacket; }

  HRESULT get_LBA(uint32_t* pVal) override;
  HRESULT put_LBA(uint32_t newVal) override;
  HRESULT put_APSFlags(int16_t newVal) override;
  HRESULT get_APSFlags(int16_t* pVal) override;
  HRESULT get_UserOperationsFlags(uint32_t* pVal) override;
  HRESULT put_UserOperationsFlags(uint32_t newVal) override;
  HRESULT get_VOBUStartPTS(uint32_t* pVal) override;
  HRESULT put_VOBUStartPTS(uint32_t newVal) override;
  HRESULT get_VOBUEndPTS(uint32_t* pVal) override;
  HRESULT put_VOBUEndPTS(uint32_t newVal) override;
  HRESULT get_VOBUEndSeqPTS(uint32_t* pVal) override;
  HRESULT put_VOBUEndSeqPTS(uint32_t newVal) override;
  HRESULT get_CellTime(uint32_t* pVal) override;
  HRESULT put_CellTime(uint32_t newVal) override;
  HRESULT GetNonSeamlessAngleRelativeOffset(int32_t Angle, uint32_t* pVal) override;
  HRESULT SetNonSeamlessAngleRelativeOffset(int32_t Angle, uint32_t nVal) override;
  HRESULT GetDVDHighlightPacket(IQELDVDHighlightPacket** pVal) override;

  // The owned highlight object, or null.
  CQELDVDHighlightPacket* Highlight() const noexcept { return highlightObject_; }

  static std::span<const TNavProperty> Properties() noexcept;

 protected:
  void* FindInterface(const IID& iid) noexcept override;
  HRESULT GetObjectMember(const TNavProperty& p, int32_t i, IDispatch** out) noexcept override;

 private:
  std::array<uint32_t, 16> store_{};
  RefPtr<IQELDVDHighlightPacket> highlight_;
  CQELDVDHighlightPacket* highlightObject_ = nullptr;
};

// Class-table entry.
HRESULT CreateQELDVDPCIPacket(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps::nav
