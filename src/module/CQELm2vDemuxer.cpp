/*
 * Instantiates the shared component-creation template for the raw MPEG video demultiplexer class.
 */
#include "module/CQELm2vDemuxer.h"

namespace qelps {

HRESULT CreateQELm2vDemuxer(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELm2vDemuxer>(outer, iid, out);
}

}  // namespace qelps
