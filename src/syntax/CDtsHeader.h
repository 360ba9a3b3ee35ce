#pragma once
// The DTS core frame header (ETSI TS 102 114 5.3.1) in its 16-bit big-endian form, read and
// written in field order up to the low-frequency effects flag.

#include <cstddef>
#include <cstdint>

namespace qelps {

struct TDtsHeader {
  uint32_t ftype = 1;   // 1 bit: 1 = normal frame
  uint32_t deficit = 31;  // 5 bits: deficit sample count (31 for a normal frame)
  uint32_t crcPresent = 0;  // 1 bit
  uint32_t nblks = 15;  // 7 bits: PCM sample blocks per frame minus 1
  uint32_t fsize = 0;   // 14 bits: frame bytes minus 1
  uint32_t amode = 2;   // 6 bits: channel arrangement
  uint32_t sfreq = 13;  // 4 bits: core sampling frequency code
  uint32_t rate = 0;    // 5 bits: transmission bit rate code
  uint32_t lff = 0;     // 2 bits: low-frequency effects flag (1 or 2 = present)
};

class CDtsHeader {
 public:
  static constexpr uint32_t kSyncWord = 0x7FFE8001;
  static constexpr size_t kSyncBytes = 4;
  // Sync word through the low-frequency effects flag: 87 bits.
  static constexpr size_t kHeaderBytes = 11;
  // Bits between the sync word and the frame size field (frame type, deficit samples, CRC
  // flag, number of blocks) and the bits that follow it up to the next byte boundary
  // (the top of the channel arrangement).
  static constexpr int kBitsBeforeFsize = 14;
  static constexpr int kFsizeBits = 14;
  static constexpr int kBitsAfterFsize = 4;
  static constexpr uint32_t kMinFsize = 95;  // frames are at least 96 bytes
  static constexpr uint32_t kMinNblks = 5;
  static constexpr uint32_t kFirstSpecialRate = 29;  // open, variable, lossless
  static constexpr int kSamplesPerBlock = 32;

  // Reads the header at p; false when it is short or not a usable core header.
  static bool Read(const uint8_t* p, size_t n, TDtsHeader& out);
  // Writes kHeaderBytes bytes (the flags not in TDtsHeader are 0).
  static void Write(uint8_t* p, const TDtsHeader& h);

  static int FrameBytes(const TDtsHeader& h) { return int(h.fsize) + 1; }
  static int SamplesPerFrame(const TDtsHeader& h) { return int(h.nblks + 1) * kSamplesPerBlock; }
  static int SampleRate(const TDtsHeader& h);   // Hz, 0 when reserved
  static int BitRate(const TDtsHeader& h);      // bits per second, 0 when not a fixed rate
  static int Channels(const TDtsHeader& h);     // including the LFE channel
  static uint32_t ChannelMask(const TDtsHeader& h);  // 0 for user-defined arrangements
};

}  // namespace qelps
