#pragma once
// Recognises a compressed audio stream from its first bytes: MPEG audio (layers I to III,
// MPEG-1, MPEG-2 and MPEG-2.5), AC-3, DTS and AAC in ADTS framing. A format is reported only
// when a valid header is followed, at exactly its frame length, by a second valid header of
// the same stream.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "syntax/AudioCodecs.h"

namespace qelps {

struct TDetectedAudioFormat {
  uint16_t formatTag = 0;  // 0x0050, 0x0055, 0x0092, 0x0008, 0xA106
  int sampleRate = 0;      // Hz
  int channels = 0;
  uint32_t channelMask = 0;
  int bitRate = 0;          // bits per second of the first frame, 0 when not fixed
  int blockAlign = 0;
  int bitsPerSample = 0;
  int samplesPerFrame = 0;
  size_t offset = 0;      // where the first confirmed frame starts
  int frameBytes = 0;     // length of that frame
};

class CAudioFormatDetector {
 public:
  static constexpr uint16_t kTagMpegAudio = kAudioTagMpeg;
  static constexpr uint16_t kTagMpegLayer3 = kAudioTagMpegLayer3;
  static constexpr uint16_t kTagAc3 = kAudioTagAc3;
  static constexpr uint16_t kTagDts = kAudioTagDts;
  static constexpr uint16_t kTagAdts = kAudioTagAdts;

  // Scans from the first byte; at each offset the kind named by `hintTag` is tried first.
  static std::optional<TDetectedAudioFormat> Detect(const uint8_t* data, size_t size,
                                                    uint16_t hintTag = 0);

  // Each kind at one offset; nothing unless confirmed by the next frame.
  static std::optional<TDetectedAudioFormat> DetectMpegAt(const uint8_t* data, size_t size,
                                                          size_t offset);
  static std::optional<TDetectedAudioFormat> DetectAc3At(const uint8_t* data, size_t size,
                                                         size_t offset);
  static std::optional<TDetectedAudioFormat> DetectDtsAt(const uint8_t* data, size_t size,
                                                         size_t offset);
  static std::optional<TDetectedAudioFormat> DetectAdtsAt(const uint8_t* data, size_t size,
                                                          size_t offset);
};

}  // namespace qelps
