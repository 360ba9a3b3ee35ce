#pragma once

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Creators of the media sample classes for the class table (class-factory rules of
// CreateComponent). Callers inside the library create these objects through
// QelCreateInstance and report a failure as QEL_E_SAMPLE_CREATE.
HRESULT CreateSampleData(IUnknown* outer, const IID& iid, void** out) noexcept;
HRESULT CreateCompressedVideoSample(IUnknown* outer, const IID& iid, void** out) noexcept;
HRESULT CreateCompressedAudioSample(IUnknown* outer, const IID& iid, void** out) noexcept;
HRESULT CreateVideoFormatInfo(IUnknown* outer, const IID& iid, void** out) noexcept;
HRESULT CreateAudioFormatInfo(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
