#include "demux/DemuxStreamKind.h"

#include "qelps/Demuxer.h"

namespace qelps {

int32_t StreamKindOf(uint16_t id) noexcept {
  if (id >= 0xE000 && id <= 0xEFFF) return kStreamKindVideo;
  if (id >= 0xC000 && id <= 0xDFFF) return kStreamKindMpegAudio;
  if (id == 0xBF00) return kStreamKindPci;
  if (id == 0xBF01) return kStreamKindDsi;
  if (id == 0xBF50) return kStreamKindRdi;
  if (id >= 0xBD20 && id <= 0xBD3F) return kStreamKindSubpicture;
  if (id >= 0xBD80 && id <= 0xBD87) return kStreamKindAc3;
  if (id >= 0xBD88 && id <= 0xBD8F) return kStreamKindDts;
  if (id >= 0xBDA0 && id <= 0xBDA7) return kStreamKindLpcm;
  return kStreamKindNone;
}

bool IsAudioKind(int32_t kind) noexcept {
  return kind == kStreamKindMpegAudio || kind == kStreamKindAc3 || kind == kStreamKindDts ||
         kind == kStreamKindLpcm;
}

int32_t MediaTypeOfKind(int32_t kind) noexcept {
  if (kind == kStreamKindVideo || kind == kStreamKindMpeg4Video) return kDemuxMediaTypeVideo;
  if (kind == kStreamKindSubpicture) return kDemuxMediaTypeSubpicture;
  if (IsAudioKind(kind)) return kDemuxMediaTypeAudio;
  return kDemuxMediaTypeNone;
}

}  // namespace qelps
