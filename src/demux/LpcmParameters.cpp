/*
 * Derives all LPCM parameters of a stream from the single format byte in a packet.
 */
#include "demux/LpcmParameters.h"

#include "framing/CPESPacket.h"
#include "syntax/CLpcmHeader.h"

namespace qelps {

namespace {
constexpr int32_t kBitsPerByte = 8;
}  // namespace

bool ReadLpcmParameters(CPESPacket& packet, TLpcmParameters& out) {
  uint8_t format = 0;
  // A failed read returns before out is touched.
  if (packet.ReadBytes(&format, packet.payloadOffset + static_cast<int64_t>(CLpcmHeader::kFormatOffset), 1) != 0)
    return false;
  int bits = 0, rate = 0, channels = 0;
  CLpcmHeader::DecodeFormatByte(format, bits, rate, channels);
  out.bitsPerSample = bits;
  out.samplesPerSec = rate;
  out.channels = channels;
  // For example, 2 channels of 16 bits give 4 bytes, at 48000 Hz 192000 bytes per second.
  out.blockAlign = out.channels * out.bitsPerSample / kBitsPerByte;
  out.avgBytesPerSec = out.blockAlign * out.samplesPerSec;
  return true;
}

}  // namespace qelps
