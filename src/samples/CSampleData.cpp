/*
 * Makes CSampleData available to the class table through CreateComponent.
 */
#include "samples/CSampleData.h"

#include "samples/SampleClasses.h"

namespace qelps {

HRESULT CreateSampleData(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CSampleData>(outer, iid, out);
}

}  // namespace qelps
