#include "demux/FramerFactory.h"

#include "demux/CBitStreamQueueFramer.h"
#include "demux/DemuxStreamKind.h"
#include "framing/CBitStreamAudio.h"
#include "framing/CBitStreamMPEG4Video.h"
#include "framing/CBitStreamVideoPullDown.h"

namespace qelps {

namespace {
// Framers working on their packets' payload as one run of bytes have a reader; those working
// on whole packets have none.
constexpr bool kWithReader = true;
constexpr bool kWithoutReader = false;
}  // namespace

std::unique_ptr<CBitStreamFrameParser> CreateFramer(int32_t kind) {
  switch (kind) {
    case kStreamKindVideo: return std::make_unique<CBitStreamVideoPullDown>();
    case kStreamKindMpeg4Video: return std::make_unique<CBitStreamMPEG4Video>();
    case kStreamKindPci: return std::make_unique<CBitStreamQueueFramer>(kWithoutReader);
    case kStreamKindDsi: return std::make_unique<CBitStreamQueueFramer>(kWithoutReader);
    case kStreamKindRdi: return std::make_unique<CBitStreamQueueFramer>(kWithoutReader);
    case kStreamKindSubpicture: return std::make_unique<CBitStreamQueueFramer>(kWithoutReader);
    case kStreamKindMpegAudio: case kStreamKindAc3: case kStreamKindDts: case kStreamKindLpcm: return std::make_unique<CBitStreamAudio>(uint16_t(kind));
    default: return nullptr;
  }
}

}  // namespace qelps
