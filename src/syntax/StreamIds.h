#pragma once
// System start codes and stream id ranges of program and system streams (ISO/IEC 13818-1
// 2.5.3, table 2-18), with the sub-stream ids that DVD-Video uses inside private streams 1
// and 2. The multiplexer's writers and scheduler, its parser factory, the pack parser and the
// demultiplexer's stream kinds all read them from here. Video start codes live with their
// syntax (MPEG12VideoSyntax.h, MPEG4VideoSyntax.h).

#include <cstdint>

namespace qelps {

// The three bytes before every start code.
inline constexpr uint8_t kStartCodePrefix[3] = {0x00, 0x00, 0x01};

// Start code values: the byte after 00 00 01.
inline constexpr uint8_t kProgramEndCode = 0xB9;
// In a system header's bound entries the two values before the pack start code stand for all
// audio and all video streams.
inline constexpr uint8_t kAllAudioStreamsId = 0xB8;
inline constexpr uint8_t kAllVideoStreamsId = 0xB9;
inline constexpr uint8_t kPackStartCode = 0xBA;
inline constexpr uint8_t kSystemHeaderStartCode = 0xBB;
inline constexpr uint8_t kProgramStreamMapId = 0xBC;
inline constexpr uint8_t kPrivateStream1 = 0xBD;
inline constexpr uint8_t kPaddingStreamId = 0xBE;
inline constexpr uint8_t kPrivateStream2 = 0xBF;
inline constexpr uint8_t kEcmStreamId = 0xF0;
inline constexpr uint8_t kEmmStreamId = 0xF1;
inline constexpr uint8_t kDsmccStreamId = 0xF2;
inline constexpr uint8_t kH2221TypeEStreamId = 0xF8;
inline constexpr uint8_t kProgramStreamDirectoryId = 0xFF;

// A set of ids sharing their top bits: value is what the bits under mask read, the remaining
// low bits number the stream.
struct TStreamIdRange {
  uint8_t value;
  uint8_t mask;

  constexpr bool Contains(uint8_t id) const noexcept { return (id & mask) == value; }
  constexpr uint8_t Number(uint8_t id) const noexcept { return static_cast<uint8_t>(id & ~mask); }
  constexpr uint8_t First() const noexcept { return value; }
  constexpr uint8_t Last() const noexcept { return static_cast<uint8_t>(value | ~mask); }
};

// stream_id ranges.
inline constexpr TStreamIdRange kMpegAudioStreamIds{0xC0, 0xE0};  // 0xC0-0xDF
inline constexpr TStreamIdRange kVideoStreamIds{0xE0, 0xF0};      // 0xE0-0xEF

// Sub-stream ids: the first payload byte of a private stream 1 packet.
inline constexpr TStreamIdRange kSubpictureSubIds{0x20, 0xE0};  // 0x20-0x3F
inline constexpr TStreamIdRange kAc3SubIds{0x80, 0xF8};         // 0x80-0x87
inline constexpr TStreamIdRange kDtsSubIds{0x88, 0xF8};         // 0x88-0x8F
inline constexpr TStreamIdRange kLpcmSubIds{0xA0, 0xF8};        // 0xA0-0xA7

// The wider blocks a reader of private stream 1 skips a sub-stream header for: AC-3 and DTS
// 0x80-0x8F share the common audio header, LPCM 0xA0-0xAF has its own.
inline constexpr TStreamIdRange kAc3DtsSubIdBlock{0x80, 0xF0};
inline constexpr TStreamIdRange kLpcmSubIdBlock{0xA0, 0xF0};

// Sub-stream ids of the DVD navigation packets in private stream 2.
inline constexpr uint8_t kPciSubId = 0x00;
inline constexpr uint8_t kDsiSubId = 0x01;
inline constexpr uint8_t kRdiSubId = 0x50;

// The byte after 00 00 01 of a 32-bit start code (video start codes are kept whole in
// MPEG12VideoSyntax.h and MPEG4VideoSyntax.h).
constexpr uint8_t StartCodeValue(uint32_t startCode) noexcept { return static_cast<uint8_t>(startCode & 0xFF); }

// A 16-bit StreamID as the library's interfaces carry it: (stream_id << 8) | sub-stream id.
constexpr uint16_t MakeStreamId(uint8_t id, uint8_t sub = 0) noexcept {
  return static_cast<uint16_t>(id << 8 | sub);
}
constexpr uint8_t StreamIdByte(uint16_t streamId) noexcept { return static_cast<uint8_t>(streamId >> 8); }
constexpr uint8_t SubStreamIdByte(uint16_t streamId) noexcept { return static_cast<uint8_t>(streamId & 0xFF); }

}  // namespace qelps
