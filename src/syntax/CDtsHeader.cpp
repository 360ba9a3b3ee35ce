/*
 * Parses and writes the DTS core frame header bit by bit, and turns its codes into sample rate,
 * bit rate, channel count and speaker mask through lookup tables. Read and Write must keep the
 * same field order and widths, 87 bits in all. Read accepts only headers with a known sample rate
 * and plausible sizes, while the lookups guard their own indexes and so also take headers filled
 * in by hand.
 */
#include "syntax/CDtsHeader.h"

#include <cstring>

#include "syntax/CSpanBits.h"

namespace qelps {
namespace {

constexpr int kSampleRates[16] = {0, 8000, 16000, 32000, 0, 0, 11025, 22050,
                                  44100, 0, 0, 12000, 24000, 48000, 0, 0};
// Bit rates in bits per second by rate code (codes 29 to 31 are not fixed rates).
constexpr int kBitRates[29] = {32000,   56000,   64000,   96000,   112000,  128000,
                               192000,  224000,  256000,  320000,  384000,  448000,
                               512000,  576000,  640000,  768000,  960000,  1024000,
                               1152000, 1280000, 1344000, 1408000, 1411200, 1472000,
                               1536000, 1920000, 2048000, 3072000, 3840000};
constexpr int kAmodeChannels[16] = {1, 2, 2, 2, 2, 3, 3, 4, 4, 5, 6, 6, 6, 7, 8, 8};
// Only the first ten arrangements have a mask; each has as many bits set as kAmodeChannels counts.
constexpr uint32_t kAmodeMasks[10] = {0x4, 0x3, 0x3, 0x3, 0x3, 0x7, 0x103, 0x107, 0x33, 0x37};
constexpr uint32_t kLfeMask = 0x8;
constexpr uint32_t kAmodeTableSize = 16;

bool HasLfe(const TDtsHeader& h) { return h.lff == 1 || h.lff == 2; }

}  // namespace

bool CDtsHeader::Read(const uint8_t* p, size_t n, TDtsHeader& out) {
  if (p == nullptr || n < kHeaderBytes) return false;
  CSpanBitReader r(p, n);
  if (r.Read(32) != kSyncWord) return false;
  TDtsHeader h;
  h.ftype = r.Read(1);
  h.deficit = r.Read(5);
  h.crcPresent = r.Read(1);
  h.nblks = r.Read(7);
  h.fsize = r.Read(kFsizeBits);
  h.amode = r.Read(6);
  h.sfreq = r.Read(4);
  h.rate = r.Read(5);
  // These skips total 10 bits, the same run that Write fills with zeros; lff is misread if the two
  // differ.
  r.Skip(1);  // reserved
  r.Skip(1);  // dynamic range flag
  r.Skip(1);  // time stamp flag
  r.Skip(1);  // auxiliary data flag
  r.Skip(1);  // HDCD
  r.Skip(3);  // extension audio descriptor
  r.Skip(1);  // extended coding flag
  r.Skip(1);  // audio sync word insertion flag
  h.lff = r.Read(2);
  // The minimum block code 5 means 6 blocks, or 192 samples. The header is assembled locally, so
  // out is unchanged on failure.
  if (r.Short() || h.fsize < kMinFsize || h.nblks < kMinNblks || SampleRate(h) == 0) return false;
  out = h;
  return true;
}

void CDtsHeader::Write(uint8_t* p, const TDtsHeader& h) {
  // The fields fill 87 of the 88 bits, so clearing first gives the last bit a defined value.
  std::memset(p, 0, kHeaderBytes);
  CSpanBitWriter w(p, kHeaderBytes);
  w.Write(kSyncWord, 32);
  w.Write(h.ftype, 1);
  w.Write(h.deficit, 5);
  w.Write(h.crcPresent, 1);
  w.Write(h.nblks, 7);
  w.Write(h.fsize, kFsizeBits);
  w.Write(h.amode, 6);
  w.Write(h.sfreq, 4);
  w.Write(h.rate, 5);
  w.Write(0, 10);  // reserved .. audio sync word insertion flag
  w.Write(h.lff, 2);
}

int CDtsHeader::SampleRate(const TDtsHeader& h) { return kSampleRates[h.sfreq & 15]; }

int CDtsHeader::BitRate(const TDtsHeader& h) {
  return h.rate < kFirstSpecialRate ? kBitRates[h.rate] : 0;
}

int CDtsHeader::Channels(const TDtsHeader& h) {
  const int base = h.amode < kAmodeTableSize ? kAmodeChannels[h.amode] : 0;
  return base + (HasLfe(h) ? 1 : 0);
}

uint32_t CDtsHeader::ChannelMask(const TDtsHeader& h) {
  // Arrangements 10 to 15 have a channel count but no mask. With an LFE channel, arrangement 9
  // gives 0x37 | 0x8 = 0x3F, six speakers.
  if (h.amode >= sizeof(kAmodeMasks) / sizeof(kAmodeMasks[0])) return 0;
  return kAmodeMasks[h.amode] | (HasLfe(h) ? kLfeMask : 0);
}

}  // namespace qelps
