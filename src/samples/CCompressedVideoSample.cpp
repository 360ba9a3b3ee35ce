/*
 * Exposes CCompressedVideoSample to the class table through a creator that forwards to
 * CreateComponent.
 */
#include "samples/CCompressedVideoSample.h"

#include "samples/SampleClasses.h"

namespace qelps {

HRESULT CreateCompressedVideoSample(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CCompressedVideoSample>(outer, iid, out);
}

}  // namespace qelps
