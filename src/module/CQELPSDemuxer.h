#pragma once

#include <memory>

#include "demux/CPSDemuxer.h"
#include "platform/CComponent.h"
#include "platform/CMutex.h"
#include "qelps/Demuxer.h"

namespace qelps {

// The program stream demultiplexer component: IQELPSDemuxer (with IQELDemuxerTemplate) and
// IQELPSDemuxerEx over a CPSDemuxer. Every operation runs under the object's mutex; memory
// exhaustion answers E_OUTOFMEMORY and keeps the state reached.
class CQELPSDemuxer final : public CComponent, public IQELPSDemuxer, public IQELPSDemuxerEx {
 public:
  CQELPSDemuxer();

  QELPS_COMPONENT_UNKNOWN()

  // Late binding reaches the members declared in the class's own interfaces (not those of
  // IQELDemuxerTemplate, which are early-bound only), from the class's row of the type library.
  QELPS_COMPONENT_LATE_BINDING(CLSID_QELPSDemuxer)

  // IQELDemuxerTemplate
  HRESULT Restart() override;
  HRESULT Clear() override;
  HRESULT ClearStream(uint16_t StreamID) override;
  HRESULT SendData(IUnknown* pData, int32_t* pNewStreamsCount) override;
  HRESULT ReceiveData(uint16_t StreamID, IUnknown** pData) override;
  HRESULT get_StreamsCount(int32_t* pVal) override;
  HRESULT StreamIDGetAt(int32_t Index, uint16_t* pVal) override;
  HRESULT StreamPresent(uint16_t StreamID, VARIANT_BOOL* pVal) override;
  HRESULT StreamMediaTypeByID(uint16_t StreamID, int32_t* pVal) override;
  HRESULT StreamSettingByID(uint16_t StreamID, IUnknown** pVal) override;
  HRESULT get_StreamEnabled(uint16_t StreamID, VARIANT_BOOL* pVal) override;
  HRESULT put_StreamEnabled(uint16_t StreamID, VARIANT_BOOL newVal) override;
  // IQELPSDemuxer
  HRESULT get_SearchState(int32_t* pVal) override;
  HRESULT put_SearchState(int32_t newVal) override;
  HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoCorrect(VARIANT_BOOL newVal) override;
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
  ~CQELPSDemuxer() override;

  // Runs fn under the mutex; std::bad_alloc becomes E_OUTOFMEMORY.
  template <class Fn>
  HRESULT Locked(Fn&& fn) noexcept;

  CMutex mutex_;  // created first, closed last
  std::unique_ptr<CPSDemuxer> demuxer_;
};

// Class-table entry of CQELPSDemuxer.
HRESULT CreateQELPSDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
