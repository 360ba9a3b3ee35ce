#pragma once

#include "demux/CPSDemuxer.h"
#include "module/CQELDemuxerImpl.h"

namespace qelps {

// The program stream demultiplexer component: the demultiplexer template over a CPSDemuxer,
// plus the rest of IQELPSDemuxer and IQELPSDemuxerEx.
class CQELPSDemuxer final : public CQELDemuxerImpl<CQELPSDemuxer, IQELPSDemuxer, CPSDemuxer>,
                            public IQELPSDemuxerEx {
 public:
  CQELPSDemuxer() = default;

  QELPS_COMPONENT_UNKNOWN()
  // Late binding is the template's, whichever interface it is reached through.
  QELPS_COMPONENT_LATE_BINDING(kClassId)

  // IQELPSDemuxer
  HRESULT ReceiveAudio(uint16_t StreamID, double Duration, IUnknown** pData) override;
  HRESULT get_SystemTime(double* pVal) override;
  // IQELPSDemuxerEx
  HRESULT GetStreamParams(uint16_t aStreamID, uint32_t* aData) override;
  HRESULT SetStreamParams(uint16_t aStreamID, uint32_t aData) override;
  HRESULT SetAdditionalParam(BSTR aParamName, VARIANT ParamValue) override;
  HRESULT GetAdditionalParam(BSTR aParamName, VARIANT* ParamValue) override;

  // Backlog figures, for hosts that watch memory.
  TDemuxBacklog Backlog();

 protected:
  void* FindInterface(const IID& iid) noexcept override;

 private:
  ~CQELPSDemuxer() override = default;
};

// Class-table entry of CQELPSDemuxer.
HRESULT CreateQELPSDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
