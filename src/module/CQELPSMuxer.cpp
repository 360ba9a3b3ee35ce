/*
 * Creates the multiplexer component, whose operations are implemented in the header's template.
 */
#include "module/CQELPSMuxer.h"

namespace qelps {

HRESULT CreateQELPSMuxer(IUnknown* outer, const IID& iid, void** out) {
  return CreateComponent<CQELPSMuxer>(outer, iid, out);
}

}  // namespace qelps
