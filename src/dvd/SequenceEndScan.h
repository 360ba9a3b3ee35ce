#pragma once
// Whether a video packet's payload holds an MPEG-1/2 sequence end code (00 00 01 B7), also one
// that begins in the last bytes of the stream's previous packet.

#include <cstddef>
#include <cstdint>

namespace qelps {

// Bytes of the previous packet that a code ending in this one can begin in.
inline constexpr size_t kSequenceEndTail = 3;

// tail: the last kSequenceEndTail bytes of the previous packet (0xFF where there were none).
bool ContainsSequenceEnd(const uint8_t (&tail)[kSequenceEndTail], const uint8_t* payload, size_t size);

// The same answer byte by byte, the reference the search is tested against.
bool ContainsSequenceEndPlain(const uint8_t (&tail)[kSequenceEndTail], const uint8_t* payload, size_t size);

}  // namespace qelps
