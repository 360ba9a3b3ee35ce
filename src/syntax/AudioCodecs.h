#pragma once
// One description per audio format: its format tag, samples per frame, sync word (pattern and
// mask over the first syncBytes bytes), the reader of a frame's length from its own header
// and the sub-stream header it gets in private stream 1. The multiplexer's audio parsers, the
// demultiplexer's audio framer and the format detector take these facts from here; adding a
// codec is a header class and a row of kAudioCodecs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qelps {

struct TDetectedAudioFormat;

// Format tags of the audio format block.
inline constexpr uint16_t kAudioTagPcm = 0x0001;
inline constexpr uint16_t kAudioTagDts = 0x0008;
inline constexpr uint16_t kAudioTagMpeg = 0x0050;  // MPEG audio layers I and II
inline constexpr uint16_t kAudioTagMpegLayer3 = 0x0055;
inline constexpr uint16_t kAudioTagAc3 = 0x0092;
inline constexpr uint16_t kAudioTagLpcm = 0x674D;
inline constexpr uint16_t kAudioTagAdts = 0xA106;

// Samples a frame of the formats whose header classes do not name it.
inline constexpr int32_t kMpegAudioSamplesPerFrame = 1152;  // Layers II and III at the full rates
inline constexpr int32_t kDtsSamplesPerFrame = 512;           // the usual core frame

// Sync of MPEG-1 and MPEG-2 audio (not 2.5): the 11 sync bits and the upper version bit.
inline constexpr uint32_t kMpegAudioSyncPattern = 0xFFF00000;

struct TAudioCodec {
  uint16_t tag;
  // Samples of one channel in a frame (LPCM: in one multiplexer unit); a format with
  // several frame sizes gives its largest common one.
  int32_t samplesPerFrame;
  // The sync word: bits under mask of the first syncBytes bytes, big-endian, equal pattern.
  // No sync (PCM, LPCM): syncBytes 0.
  uint32_t syncPattern;
  uint32_t syncMask;
  int syncBytes;
  // Length of the frame whose header opens the n bytes at p; -1 when they hold no readable
  // header. Null: frames have no header of their own.
  int64_t (*frameLength)(const uint8_t* p, size_t n);
  // Recognises the format at an offset of a buffer, confirmed by the next frame (the format
  // detector's probe); null for formats that are not detected from their bytes.
  std::optional<TDetectedAudioFormat> (*detectAt)(const uint8_t* data, size_t size, size_t offset);
  // Bytes of the sub-stream header that opens a private stream 1 payload of this format
  // (0: the format is carried in a stream of its own), and its writer for the headers that
  // depend on nothing but the sub-stream id (null: the parser writes it from its format).
  size_t subHeaderBytes;
  void (*writeSubHeader)(uint8_t* out, uint8_t subStreamId);

  // The sync pattern and mask placed in the top bytes of a 32-bit word.
  constexpr uint32_t SyncPattern32() const noexcept { return InTopBytes(syncPattern); }
  constexpr uint32_t SyncMask32() const noexcept { return InTopBytes(syncMask); }
  // First byte of the sync word.
  constexpr uint8_t SyncFirstByte() const noexcept { return static_cast<uint8_t>(SyncPattern32() >> 24); }
  // True when word (the next four bytes, big-endian) opens with the sync word.
  constexpr bool MatchesSync(uint32_t word) const noexcept {
    return syncBytes > 0 && (word & SyncMask32()) == SyncPattern32();
  }

 private:
  constexpr uint32_t InTopBytes(uint32_t v) const noexcept {
    return syncBytes > 0 && syncBytes < 4 ? v << (8 * (4 - syncBytes)) : v;
  }
};

// The longest sub-stream header a writeSubHeader writes.
inline constexpr size_t kMaxSubHeaderBytes = 4;

// Every format, in the order the format detector tries them at one offset.
extern const TAudioCodec kAudioCodecs[7];

// The row of a format tag, or null.
const TAudioCodec* FindAudioCodec(uint16_t tag) noexcept;
// The row of a format tag; must exist.
const TAudioCodec& AudioCodec(uint16_t tag) noexcept;

}  // namespace qelps
