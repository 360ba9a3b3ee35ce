#pragma once
// The audio probe: recognises MPEG audio (layers I to III, every version), AC-3, DTS and AAC
// in ADTS framing from the bytes of a compressed audio sample and reports the format of the
// first frame it can confirm by the frame that follows it.
//
// Examine answers S_OK with an output sample (the input's audio from the first confirmed
// frame on, behind a format block describing it) and makes the result readable through
// get_Format; S_FALSE with no output when nothing can be confirmed (too little data, an
// unknown stream, a sample shorter than its format block). The result of the last
// successful Examine stays readable.

#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Creator for the class table (class-factory rules).
HRESULT CreateAudioProbe(IUnknown* outer, const IID& iid, void** out) noexcept;

}  // namespace qelps
