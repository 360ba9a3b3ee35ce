#include "demux/LpcmParameters.h"

#include "bitstream/CBitStreamFind.h"
#include "demux/CPESPacket.h"
#include "syntax/CLpcmHeader.h"

namespace qelps {

namespace {
constexpr int32_t kQuantisationMask = 0x3;
constexpr int32_t kSamplingMask = 0x3;
constexpr int32_t kBitsPerByte = 8;
}  // namespace

bool ReadLpcmParameters(CPESPacket& packet, TLpcmParameters& out) {
  CBitStreamFind* reader = packet.Reader();
  if (!reader) return false;
  uint8_t format = 0;
  if (reader->SetPosition(0, packet.payloadOffset + static_cast<int64_t>(CLpcmHeader::kFormatOffset)) != 0 ||
      reader->ReadByte(format) != 0)
    return false;
  const int32_t q = (format >> CLpcmHeader::kQuantisationShift) & kQuantisationMask;
  const int32_t f = (format >> CLpcmHeader::kSamplingShift) & kSamplingMask;
  out.bitsPerSample = CLpcmHeader::kBaseBits + q * CLpcmHeader::kBitsPerQuantisationStep;
  out.samplesPerSec = (f & CLpcmHeader::kSampling96k) ? CLpcmHeader::kHighRate : CLpcmHeader::kBaseRate;
  out.channels = (format & CLpcmHeader::kChannelsMask) + 1;
  out.blockAlign = out.channels * out.bitsPerSample / kBitsPerByte;
  out.avgBytesPerSec = out.blockAlign * out.samplesPerSec;
  return true;
}

}  // namespace qelps
