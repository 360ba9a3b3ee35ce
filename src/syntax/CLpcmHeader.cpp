/*
 * Converts LPCM sub-stream headers to and from bytes, leaving the leading fields to
 * CPrivateAudioHeader and packing depth, rate and channel count into one format byte.
 */
#include "syntax/CLpcmHeader.h"

namespace qelps {

bool CLpcmHeader::IsSupportedDepth(int bits) { return bits == 16 || bits == 20 || bits == 24; }

bool CLpcmHeader::MakeFormatByte(int bits, int rate, int channels, uint8_t& out) {
  if (!IsSupportedDepth(bits)) return false;
  // For 24 bits, 96000 Hz and 2 channels the depth code is 2, the rate code 1 and the channel code
  // 1, giving 0x80 | 0x10 | 0x01 = 0x91.
  const uint32_t q = uint32_t(bits - kBaseBits) / kBitsPerQuantisationStep;
  // Any rate other than 96000 is coded as 48000.
  const uint32_t f = rate == kHighRate ? kSampling96k : 0;
  out = uint8_t((q << kQuantisationShift) | (f << kSamplingShift) |
                (uint32_t(channels - 1) & kChannelsMask));
  return true;
}

bool CLpcmHeader::ReadFormatByte(uint8_t b, int& bits, int& rate, int& channels) {
  const uint32_t q = (b >> kQuantisationShift) & 3;
  if (q == kQuantisationReserved) return false;
  DecodeFormatByte(b, bits, rate, channels);
  return true;
}

void CLpcmHeader::DecodeFormatByte(uint8_t b, int& bits, int& rate, int& channels) {
  const uint32_t q = (b >> kQuantisationShift) & 3;
  const uint32_t f = (b >> kSamplingShift) & 3;
  bits = kBaseBits + int(q) * kBitsPerQuantisationStep;
  rate = (f & kSampling96k) ? kHighRate : kBaseRate;
  channels = int(b & kChannelsMask) + 1;
}

bool CLpcmHeader::Read(const uint8_t* p, size_t n, TLpcmHeader& out) {
  if (n < kBytes || !CPrivateAudioHeader::Read(p, n, out.common)) return false;
  out.frameNumber = p[kFrameNumberOffset];
  out.dynamicRange = p[kDynamicRangeOffset];
  // When the reserved depth code makes this fail, the fields stored above stay changed in out.
  return ReadFormatByte(p[kFormatOffset], out.bitsPerSample, out.sampleRate, out.channels);
}

bool CLpcmHeader::Write(uint8_t* p, const TLpcmHeader& h) {
  uint8_t format = 0;
  // Built before anything is stored, so a failure leaves p untouched.
  if (!MakeFormatByte(h.bitsPerSample, h.sampleRate, h.channels, format)) return false;
  CPrivateAudioHeader::Write(p, h.common);
  p[kFrameNumberOffset] = h.frameNumber;
  p[kFormatOffset] = format;
  p[kDynamicRangeOffset] = h.dynamicRange;
  return true;
}

}  // namespace qelps
