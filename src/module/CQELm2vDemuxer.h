#pragma once

#include "framing/CRawVideoDemuxer.h"
#include "platform/CComponent.h"
#include "platform/CMutex.h"
#include "qelps/Demuxer.h"

namespace qelps {

// The raw MPEG video demultiplexer component: the host pushes an MPEG-1/2 video elementary
// stream in pieces of any size with SendData and pulls one whole frame per ReceiveData. One
// stream, StreamID 0. Every operation runs under the object's own mutex.
class CQELm2vDemuxer final : public CComponent, public IQELm2vDemuxer {
 public:
  CQELm2vDemuxer();

  QELPS_COMPONENT_UNKNOWN()

  // Late binding reaches the members declared in the class's own interfaces (not those of
  // IQELDemuxerTemplate, which are early-bound only), from the class's row of the type library.
  QELPS_COMPONENT_LATE_BINDING(CLSID_QELm2vDemuxer)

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
  // IQELm2vDemuxer
  HRESULT get_SearchState(int32_t* pVal) override;
  HRESULT put_SearchState(int32_t newVal) override;
  HRESULT get_AutoCorrect(VARIANT_BOOL* pVal) override;
  HRESULT put_AutoCorrect(VARIANT_BOOL newVal) override;

 protected:
  ~CQELm2vDemuxer() override;
  void* FindInterface(const IID& iid) noexcept override;

 private:
  // Runs an operation under the object's lock; memory exhaustion ends it with E_OUTOFMEMORY.
  template <class Fn>
  HRESULT Locked(Fn&& fn) noexcept;

  CMutex mutex_;
  CRawVideoDemuxer demuxer_;
};

// Class-table creator (class-factory rules of CreateComponent).
HRESULT CreateQELm2vDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
