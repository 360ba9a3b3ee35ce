#pragma once
// Stream-syntax writer of the multiplexer: pack headers, system headers, PES headers and
// padding, plus the multiplexer's global settings and its clock (SCR and pack duration).
// CMpeg1PS writes ISO/IEC 11172-1 system streams, CMpeg2PS ISO/IEC 13818-1 program streams.

#include <cstdint>

#include "syntax/PackLayerSyntax.h"
#include "syntax/StreamIds.h"

namespace qelps {

// Sizes of the caller-provided buffers and of fixed parts of the layouts (the PES prefix,
// time stamp prefixes and P-STD scales are shared with the readers: syntax/PackLayerSyntax.h).
inline constexpr int kHeaderBufferSize = 32;        // pack and PES headers
inline constexpr int kSystemHeaderBufferSize = 24;  // system header
inline constexpr int kSystemHeaderSize = 18;         // without private stream bounds
inline constexpr int kSystemHeaderPrivateSize = 24;  // with private stream 1 and 2 bounds
inline constexpr int kEndCodeSize = 4;              // 00 00 01 B9
inline constexpr int kPaddingPacketMinimum = 7;     // below this, padding is plain 0xFF bytes
inline constexpr int kMaxPesPacketLength = 0xFFFF;  // 16-bit PES_packet_length

// Largest bound values the system header fields can hold, and the P-STD size field.
inline constexpr int kMaxVideoBound = 31;     // 5 bits
inline constexpr int kMaxAudioBound = 63;     // 6 bits
inline constexpr uint16_t kMaxPstdSize = 8191;  // 13 bits

// Default bounds of the system header (ISO/IEC 13818-1 2.5.3.6), bytes.
inline constexpr int32_t kDefaultVideoBufferBound = 232 * 1024;
inline constexpr int32_t kDefaultAudioBufferBound = 32 * 128;
inline constexpr int32_t kDefaultPrivateBufferBound = 58 * 1024;

// Entries of the default P-STD table, by stream format.
enum EPstdEntry : int {
  kPstdMpeg1Video = 0,
  kPstdMpeg2Video = 1,
  kPstdMpeg4Video = 2,
  kPstdMpegAudio = 3,    // MPEG audio Layer I or II
  kPstdMpegAudioL3 = 4,  // MPEG audio Layer III
  kPstdPrivateAudio = 5, // AC-3, DTS, LPCM
  kPstdEntryCount = 6,
};

struct TPstdDefault {
  uint16_t size;   // in units of scale bytes
  uint16_t scale;  // 128 or 1024
};

// Writes the low 33 bits of value as marker-separated 3+15+15 bits. Returns 5.
int WriteTimestamp(uint8_t* out, uint8_t prefix, int64_t value);

// The 27 MHz system clock wraps together with its 33-bit 90 kHz base.
inline constexpr int64_t kScrWrap = 300LL * (1LL << 33);

class CPSSpecific {
 public:
  virtual ~CPSSpecific() = default;

  // Writers: write into out (caller provides kHeaderBufferSize / kSystemHeaderBufferSize
  // bytes) and return the number of bytes written.
  virtual int SystemHeader(uint8_t* out, int videoBound, int audioBound, bool withPrivate) const = 0;
  virtual int PackHeader(uint8_t* out, int64_t scr) const = 0;
  virtual int PesHeader(uint8_t* out, uint16_t streamId, uint16_t pstdSize, uint16_t pstdScale,
                        int64_t pts, int64_t dts) const = 0;
  // Fills n bytes: a padding packet when n >= 7 (several when n exceeds one packet's
  // length field), plain 0xFF bytes below that.
  virtual int Padding(uint8_t* out, int n) const = 0;
  // Fixes headerRate and ticksPerPack from the sum of the stream rates; returns ticksPerPack.
  virtual int64_t SetRate(int32_t bytesPerSecond) = 0;
  // Adds n (1..kMaxHeaderStuffing) stuffing bytes inside the PES header of length len at
  // header; returns the new length. Used where a packet ends a few bytes short of its
  // sector, so those bytes still belong to the packet.
  virtual int StuffPesHeader(uint8_t* header, int len, int n) const = 0;

  virtual int PackHeaderSize() const = 0;
  virtual bool IsMpeg2() const = 0;

  // Settings (properties of the multiplexer).
  int32_t SectorSize = 2048;
  int32_t PaddingSize = 0;
  int32_t MuxRate = 0;
  // MuxRate was set by the host (not the preset's format figure): a value below what the
  // streams need is raised to what a rate of 0 computes, and muxRateRaised says so.
  bool muxRateFromHost = false;
  bool muxRateRaised = false;
  // Bytes per second the streams carry on average (video measured, not its nominal peak),
  // set by the scheduler before SetRate.
  int64_t neededRate = 0;
  int32_t headerRate = 0;
  int32_t VideoDelay = 360;
  int32_t AudioDelay = 360;
  int32_t PrivateDelay = 360;
  int32_t SectorsDelay = 0;
  bool overload = false;
  int16_t InsertSysPacket = -1;
  int16_t navMode = 0;
  int16_t Original = 0;
  int16_t InsertEndPaket = -1;
  int64_t scr = 0;
  int64_t ticksPerPack = 0;
  TPstdDefault pstdDefaults[kPstdEntryCount] = {};
  // Buffer bounds the system header declares, in bytes: for all video streams, all MPEG
  // audio streams and private stream 1. The scheduler raises them to cover what the streams
  // signal in their packets.
  int32_t videoBufferBound = kDefaultVideoBufferBound;
  int32_t audioBufferBound = kDefaultAudioBufferBound;
  int32_t privateBufferBound = kDefaultPrivateBufferBound;
  // The preset's video buffer size belongs to its format and is not raised for streams
  // that ask for more.
  bool fixedVideoBuffer = false;

 protected:
  // Shared steps 2-5 of SetRate once the form has clamped the rate.
  int64_t ApplyRate(double rate, int overhead);
  // The system header fields common to both forms up to and including the audio_bound byte.
  int SystemHeaderCommon(uint8_t* out, int total, int audioBound) const;
  // Stream bound entries following the flag bytes.
  int SystemHeaderBounds(uint8_t* out, bool withPrivate) const;
  static int PaddingPacket(uint8_t* out, int n, bool mpeg1Marker);
  // 00 00 01 stream_id and a zero PES_packet_length, filled in when the packet closes.
  static int PesPrefix(uint8_t* out, uint16_t streamId);
  // '01', P-STD_buffer_scale, 13-bit P-STD_buffer_size (size clamped to what fits).
  static int PstdField(uint8_t* out, uint16_t pstdSize, uint16_t pstdScale);
  // scr reduced to the 33-bit base range of the clock (negative values wrap as well).
  static int64_t WrapScr(int64_t scr);
};

inline constexpr int kMaxHeaderStuffing = 6;
// Stuffing an already-written header may grow it by this much; it still fits the buffer.
static_assert(22 + kMaxHeaderStuffing <= kHeaderBufferSize);

}  // namespace qelps
