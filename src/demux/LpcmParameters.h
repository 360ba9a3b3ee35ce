#pragma once

#include "framing/IDemuxAudioFramer.h"

namespace qelps {

class CPESPacket;

// Reads the LPCM format from the sub-stream header of a private stream 1 packet (its format
// byte). Quantisation codes are taken as they stand (code q gives q x 4 + 16 bits). False when
// the packet's bytes do not reach the format byte.
bool ReadLpcmParameters(CPESPacket& packet, TLpcmParameters& out);

}  // namespace qelps
