/*
 * Lets the class table create CVideoFormatInfo objects by forwarding to CreateComponent.
 */
#include "samples/CVideoFormatInfo.h"

#include "samples/SampleClasses.h"

namespace qelps {

HRESULT CreateVideoFormatInfo(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CVideoFormatInfo>(outer, iid, out);
}

}  // namespace qelps
