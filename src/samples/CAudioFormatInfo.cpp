/*
 * Creates CAudioFormatInfo through the shared CreateComponent helper and returns that helper's
 * result.
 */
#include "samples/CAudioFormatInfo.h"

#include "samples/SampleClasses.h"

namespace qelps {

HRESULT CreateAudioFormatInfo(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CAudioFormatInfo>(outer, iid, out);
}

}  // namespace qelps
