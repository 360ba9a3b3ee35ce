/*
 * Turns a stream kind into a newly made framer, which the caller owns.
 */
#include "demux/FramerFactory.h"

#include "demux/DemuxStreamKind.h"
#include "framing/CBitStreamAudio.h"
#include "framing/CBitStreamDVDDSI.h"
#include "framing/CBitStreamDVDPCI.h"
#include "framing/CBitStreamDVDRDI.h"
#include "framing/CBitStreamMPEG4Video.h"
#include "framing/CBitStreamSP.h"
#include "framing/CBitStreamVideoPullDown.h"

namespace qelps {

std::unique_ptr<CBitStreamFrameParser> CreateFramer(int32_t kind) {
  switch (kind) {
    case kStreamKindVideo: return std::make_unique<CBitStreamVideoPullDown>();
    case kStreamKindMpeg4Video: return std::make_unique<CBitStreamMPEG4Video>();
    case kStreamKindPci: return std::make_unique<CBitStreamDVDPCI>();
    case kStreamKindDsi: return std::make_unique<CBitStreamDVDDSI>();
    case kStreamKindRdi: return std::make_unique<CBitStreamDVDRDI>();
    case kStreamKindSubpicture: return std::make_unique<CBitStreamSP>();
    // The audio kinds are the format tags themselves, so one class serves all four and learns the
    // format from the kind passed on.
    case kStreamKindMpegAudio: case kStreamKindAc3: case kStreamKindDts: case kStreamKindLpcm: return std::make_unique<CBitStreamAudio>(uint16_t(kind));
    // Reached by kStreamKindNone and by any number without a case above, so callers must be ready
    // for null.
    default: return nullptr;
  }
}

}  // namespace qelps
