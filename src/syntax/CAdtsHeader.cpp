/*
 * Converts the fixed ADTS header between bytes and fields, and looks up sampling rate, channel
 * count and speaker mask from its index fields. Read and Write go through the same fields in the
 * same order, 56 bits in all, so a change to one must be made in the other.
 */
#include "syntax/CAdtsHeader.h"

#include <cstring>

#include "syntax/CSpanBits.h"

namespace qelps {
namespace {

constexpr int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// Not simply the index: configuration 7 means 8 channels.
constexpr int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
constexpr uint32_t kChannelMasks[8] = {0x0, 0x3, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x0};

}  // namespace

bool CAdtsHeader::Read(const uint8_t* p, size_t n, TAdtsHeader& out) {
  if (p == nullptr || n < kBytes) return false;
  CSpanBitReader r(p, n);
  if (r.Read(12) != kSync) return false;
  TAdtsHeader h;
  h.id = r.Read(1);
  h.layer = r.Read(2);
  h.protectionAbsent = r.Read(1);
  h.profile = r.Read(2);
  h.samplingIndex = r.Read(4);
  h.privateBit = r.Read(1);
  h.channelConfig = r.Read(3);
  h.originalCopy = r.Read(1);
  h.home = r.Read(1);
  h.copyrightBit = r.Read(1);
  h.copyrightStart = r.Read(1);
  h.frameLength = r.Read(13);
  h.bufferFullness = r.Read(11);
  h.rawBlocks = r.Read(2);
  // The frame length counts the header, and the CRC when protectionAbsent is 0. Refusing anything
  // shorter means a caller stepping by frameLength always moves past the header.
  const size_t headerBytes = kBytes + (h.protectionAbsent ? 0 : kCrcBytes);
  if (h.layer != 0 || h.samplingIndex >= kFirstReservedSamplingIndex ||
      h.frameLength < headerBytes) {
    return false;
  }
  out = h;
  return true;
}

// Stores the fields unchecked and adds no CRC; p needs room for kBytes.
void CAdtsHeader::Write(uint8_t* p, const TAdtsHeader& h) {
  std::memset(p, 0, kBytes);
  CSpanBitWriter w(p, kBytes);
  w.Write(kSync, 12);
  w.Write(h.id, 1);
  w.Write(h.layer, 2);
  w.Write(h.protectionAbsent, 1);
  w.Write(h.profile, 2);
  w.Write(h.samplingIndex, 4);
  w.Write(h.privateBit, 1);
  w.Write(h.channelConfig, 3);
  w.Write(h.originalCopy, 1);
  w.Write(h.home, 1);
  w.Write(h.copyrightBit, 1);
  w.Write(h.copyrightStart, 1);
  w.Write(h.frameLength, 13);
  w.Write(h.bufferFullness, 11);
  w.Write(h.rawBlocks, 2);
}

// The masks keep any argument inside the tables; sampling indices 13 to 15 give 0, so test before
// dividing by the rate.
int CAdtsHeader::SampleRate(uint32_t samplingIndex) { return kSampleRates[samplingIndex & 15]; }
int CAdtsHeader::Channels(uint32_t channelConfig) { return kChannels[channelConfig & 7]; }
uint32_t CAdtsHeader::ChannelMask(uint32_t channelConfig) { return kChannelMasks[channelConfig & 7]; }

}  // namespace qelps
