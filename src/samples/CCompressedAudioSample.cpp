/*
 * Creates CCompressedAudioSample through the shared CreateComponent helper, returning that
 * helper's result.
 */
#include "samples/CCompressedAudioSample.h"

#include "samples/SampleClasses.h"

namespace qelps {

HRESULT CreateCompressedAudioSample(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CCompressedAudioSample>(outer, iid, out);
}

}  // namespace qelps
