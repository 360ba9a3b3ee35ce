#pragma once

#include <cstdint>

#include "syntax/AudioCodecs.h"

namespace qelps {

// What kind of elementary stream a demultiplexer StreamID names; the kind decides whether
// the stream is demultiplexed and which framer it gets. Audio kinds are the format tags the
// audio framer works with.
enum EDemuxStreamKind : int32_t {
  kStreamKindNone = 0,  // padding, other private stream 2, maps, ...: packets are dropped
  kStreamKindVideo = 1,
  kStreamKindPci = 2,
  kStreamKindDsi = 3,
  kStreamKindRdi = 4,
  kStreamKindSubpicture = 5,
  // MPEG-4 visual in a video stream id, told by a program stream map or by its start codes.
  kStreamKindMpeg4Video = 6,
  kStreamKindDts = kAudioTagDts,
  kStreamKindMpegAudio = kAudioTagMpeg,
  kStreamKindAc3 = kAudioTagAc3,
  kStreamKindLpcm = kAudioTagLpcm,
};

// Kind of a StreamID ((stream_id << 8) | sub-stream id).
int32_t StreamKindOf(uint16_t streamId) noexcept;

bool IsAudioKind(int32_t kind) noexcept;

// Media type code a demultiplexer answers for a stream of this kind.
int32_t MediaTypeOfKind(int32_t kind) noexcept;

}  // namespace qelps
