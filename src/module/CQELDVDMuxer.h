#pragma once
// Component class of the DVD-Video multiplexer: the program stream multiplexer's interfaces
// with the DVD preset, plus IQELDVDMuxer (cells, VOBU records, navigation pack settings),
// IQELDVDMuxerParams and the event source _IQELDVDMuxerEvents behind a connection point.

#include "dvd/CDVDMuxer.h"
#include "module/CQELPSMuxer.h"
#include "platform/CConnectionPoint.h"
#include "qelps/ConnectionPoint.h"

namespace qelps {

class CQELDVDMuxer final : public CQELPSMuxerImpl<CQELDVDMuxer, IQELDVDMuxer>,
                           public IQELDVDMuxerParams,
                           public IConnectionPointContainer {
  using Base = CQELPSMuxerImpl<CQELDVDMuxer, IQELDVDMuxer>;

 public:
  CQELDVDMuxer();

  QELPS_COMPONENT_UNKNOWN()
  // Late binding is the template's, whichever interface it is reached through.
  QELPS_COMPONENT_LATE_BINDING(kClassId)

  // IQELMuxerTemplate: the DVD forms.
  HRESULT Reset(int32_t StreamPreset) override;
  HRESULT ReceiveData(int32_t Mode, IUnknown** pData) override;
  HRESULT SendData(uint16_t StreamID, IUnknown* pData) override;

  // A navigation pack fills 2048 bytes: the sector must hold it and the padding.
  HRESULT put_SectorSize(int32_t newVal) override;
  HRESULT put_PaddingSize(int32_t newVal) override;

  // IQELDVDMuxer
  HRESULT get_VOBID(int32_t* pVal) override;
  HRESULT put_VOBID(int32_t newVal) override;
  HRESULT get_CELLID(int32_t* pVal) override;
  HRESULT put_CELLID(int32_t newVal) override;
  HRESULT get_CurrentSector(int32_t* pVal) override;
  HRESULT put_CurrentSector(int32_t newVal) override;
  HRESULT get_AnalogProtectionSystem(int32_t* pVal) override;
  HRESULT put_AnalogProtectionSystem(int32_t newVal) override;
  HRESULT get_UserOperationMask(int32_t* pVal) override;
  HRESULT put_UserOperationMask(int32_t newVal) override;
  HRESULT CellAdd(int32_t VOBID, int32_t CELLID) override;
  HRESULT FinalizeCell(VARIANT_BOOL Discontinuity, VARIANT_BOOL* Finalized) override;
  HRESULT get_CELLsCount(int32_t* pVal) override;
  HRESULT get_VOBUsCount(int32_t CellIndex, int32_t* pVal) override;
  HRESULT get_VOBUStartPTM(int32_t CellIndex, int32_t VobuIndex, int64_t* pVal) override;
  HRESULT get_VOBUStartSector(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) override;
  HRESULT get_VOBUSectorsCount(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) override;
  HRESULT get_VOBUFramesCount(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) override;
  HRESULT put_LastPTM(int32_t newVal) override;

  // IQELPSMuxerParams and IQELDVDMuxerParams
  HRESULT SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) override;
  HRESULT GetAdditionalParam(BSTR ParamName, VARIANT* ParamValue) override {
    return Base::GetAdditionalParam(ParamName, ParamValue);
  }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) override;

 protected:
  void* FindInterface(const IID& iid) noexcept override;

 private:
  ~CQELDVDMuxer() override;

  template <class F>
  HRESULT VobuValue(int32_t cell, int32_t vobu, int32_t* out, F&& field) noexcept {
    return lock_.Get(out, [&]() -> int32_t {
      const TVobuRecord* r = dvd.Vobu(cell, vobu);
      return r ? field(*r) : -1;
    });
  }

  CDVDMuxer dvd;
  CConnectionPoint events;
};

// Class table entry: creates a CQELDVDMuxer under the class-factory rules.
HRESULT CreateQELDVDMuxer(IUnknown* outer, const IID& iid, void** out);

}  // namespace qelps
