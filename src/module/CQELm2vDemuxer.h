#pragma once

#include "module/CQELDemuxerImpl.h"
#include "module/CRawVideoEngine.h"

namespace qelps {

// The raw MPEG video demultiplexer component: the host pushes an MPEG-1/2 video elementary
// stream in pieces of any size with SendData and pulls one whole frame per ReceiveData. One
// stream, StreamID 0. All of it is the demultiplexer template over CRawVideoEngine.
class CQELm2vDemuxer final : public CQELDemuxerImpl<CQELm2vDemuxer, IQELm2vDemuxer, CRawVideoEngine> {
 public:
  CQELm2vDemuxer() = default;

 private:
  ~CQELm2vDemuxer() override = default;
};

// Class-table creator (class-factory rules of CreateComponent).
HRESULT CreateQELm2vDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
