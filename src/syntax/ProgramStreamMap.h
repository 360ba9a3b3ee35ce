#pragma once
// The program stream map (ISO/IEC 13818-1 2.5.4): written by the MPEG-4 video parser ahead
// of each of its PES packets, read by the demultiplexer to learn the stream types.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "syntax/StreamIds.h"

namespace qelps {

inline constexpr uint8_t kStreamTypeMpeg1Video = 0x01;
inline constexpr uint8_t kStreamTypeMpeg2Video = 0x02;
inline constexpr uint8_t kStreamTypeMpeg4Visual = 0x10;  // ISO/IEC 14496-2 visual
// Bytes of a map with one elementary stream entry and no descriptors.
inline constexpr size_t kSingleStreamMapBytes = 20;

// A map naming one stream (stream type and elementary_stream_id), version 0, current, no
// descriptors, with its CRC_32.
void WriteSingleStreamMap(uint8_t streamType, uint8_t streamId, uint8_t (&out)[kSingleStreamMapBytes]);

// Reads a whole map packet (from its 00 00 01 BC start code) and calls `entry` for each
// elementary stream it names. False when the packet is cut short, its lengths do not fit or
// its CRC_32 is wrong (nothing is reported then).
bool ReadProgramStreamMap(const uint8_t* data, size_t size,
                          const std::function<void(uint8_t streamType, uint8_t streamId)>& entry);

}  // namespace qelps
