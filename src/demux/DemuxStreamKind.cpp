/*
 * Splits a StreamID into its two id bytes, matches them against the syntax tables to get a stream
 * kind, and folds kinds into media types; no state is kept between calls.
 */
#include "demux/DemuxStreamKind.h"

#include "qelps/Demuxer.h"
#include "syntax/StreamIds.h"

namespace qelps {

int32_t StreamKindOf(uint16_t streamId) noexcept {
  const uint8_t id = StreamIdByte(streamId);
  const uint8_t sub = SubStreamIdByte(streamId);
  if (kVideoStreamIds.Contains(id)) return kStreamKindVideo;
  if (kMpegAudioStreamIds.Contains(id)) return kStreamKindMpegAudio;
  // The sub id counts only for the two private streams; one that matches nothing here leaves the
  // chain and ends as kStreamKindNone.
  if (id == kPrivateStream2) {
    if (sub == kPciSubId) return kStreamKindPci;
    if (sub == kDsiSubId) return kStreamKindDsi;
    if (sub == kRdiSubId) return kStreamKindRdi;
  } else if (id == kPrivateStream1) {
    if (kSubpictureSubIds.Contains(sub)) return kStreamKindSubpicture;
    if (kAc3SubIds.Contains(sub)) return kStreamKindAc3;
    if (kDtsSubIds.Contains(sub)) return kStreamKindDts;
    if (kLpcmSubIds.Contains(sub)) return kStreamKindLpcm;
  }
  return kStreamKindNone;
}

bool IsAudioKind(int32_t kind) noexcept {
  return kind == kStreamKindMpegAudio || kind == kStreamKindAc3 || kind == kStreamKindDts ||
         kind == kStreamKindLpcm;
}

int32_t MediaTypeOfKind(int32_t kind) noexcept {
  // StreamKindOf never returns kStreamKindMpeg4Video, so that kind has to come from the caller.
  if (kind == kStreamKindVideo || kind == kStreamKindMpeg4Video) return kDemuxMediaTypeVideo;
  if (kind == kStreamKindSubpicture) return kDemuxMediaTypeSubpicture;
  if (IsAudioKind(kind)) return kDemuxMediaTypeAudio;
  // PCI, DSI and RDI end here too, although their kinds are not None.
  return kDemuxMediaTypeNone;
}

}  // namespace qelps
