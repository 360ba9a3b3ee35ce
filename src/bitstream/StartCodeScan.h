#pragma once

#include <cstdint>

namespace qelps {

// The first p + k (p <= p + k <= last) that begins the start code prefix 00 00 01; the two
// bytes after `last` must be readable. Null when there is none.
//
// Wide form: with SSE2 each byte is loaded once, 64 at a time, and tested for 00 in vector
// compares; the 01 test runs only where two zeros follow each other. Elsewhere sixteen
// candidates are compared at a time in shifted loads.
const uint8_t* FindStartCodePrefix(const uint8_t* p, const uint8_t* last);

// Byte-at-a-time form with the same answer; kept as the reference the wide one is tested
// against.
const uint8_t* FindStartCodePrefixPlain(const uint8_t* p, const uint8_t* last);

}  // namespace qelps
