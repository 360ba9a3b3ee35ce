#pragma once
// AC-3 synchronisation information and the head of the bit stream information (ATSC A/52
// 5.3.1, 5.3.2), read and written in field order; plus an accumulating decoder that is fed
// byte blocks and keeps figures across all frames decoded.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelps {

// The fields of one AC-3 frame header that anything here uses.
struct TAc3Header {
  uint32_t fscod = 0;       // 2 bits: 0 48 kHz, 1 44.1 kHz, 2 32 kHz, 3 reserved
  uint32_t frmsizecod = 0;  // 6 bits
  uint32_t bsid = 0;        // 5 bits
  uint32_t bsmod = 0;       // 3 bits
  uint32_t acmod = 0;       // 3 bits: audio coding mode
  uint32_t lfeon = 0;       // 1 bit
};

class CAc3Info {
 public:
  static constexpr uint16_t kSyncWord = 0x0B77;
  // syncword (2), crc1 (2), fscod/frmsizecod (1), bsid/bsmod (1): enough for the length
  // and the validity check.
  static constexpr size_t kCheckBytes = 6;
  // Bytes that hold every field of TAc3Header in the worst case.
  static constexpr size_t kHeaderBytes = 8;
  static constexpr int kFscodOffset = 4;  // byte holding fscod (top 2 bits) and frmsizecod
  static constexpr int kBsidOffset = 5;   // byte holding bsid (top 5 bits) and bsmod
  static constexpr int kAcmodOffset = 6;  // byte holding acmod in its top 3 bits
  static constexpr uint32_t kFscodReserved = 3;
  static constexpr uint32_t kMaxFrmsizecod = 37;
  static constexpr uint32_t kMaxBsid = 11;  // bsid 12 and above is not AC-3
  static constexpr uint32_t kAcmodDualMono = 0;
  static constexpr int kSamplesPerFrame = 1536;

  // Reads the header at p; false when fewer than the needed bytes are present or the header
  // fails the check (sync word, fscod, frmsizecod, bsid).
  static bool Read(const uint8_t* p, size_t n, TAc3Header& out);
  // Writes syncinfo and the head of bsi (kHeaderBytes bytes; crc1 = 0, no mix levels
  // beyond the defaults, dialnorm 0).
  static void Write(uint8_t* p, const TAc3Header& h);

  // True when the first kCheckBytes bytes at p form a valid header.
  static bool IsValid(const uint8_t* p, size_t n);
  // Nominal bit rate in kbit/s (shifted for bsid 9..11); 0 when invalid.
  static int BitRateKbps(const TAc3Header& h);
  // Sampling rate in Hz (shifted for bsid 9..11); 0 when invalid.
  static int SampleRate(const TAc3Header& h);
  // Frame length in bytes; 0 when invalid.
  static int FrameBytes(const TAc3Header& h);
  // Full-bandwidth channels by acmod, plus the LFE channel.
  static int Channels(const TAc3Header& h);
  // Speaker mask (front left 0x1, front right 0x2, centre 0x4, LFE 0x8, back left 0x10,
  // back right 0x20, back centre 0x100).
  static uint32_t ChannelMask(const TAc3Header& h);

  // Accumulating decoder: appends the bytes; once the bytes held form a whole frame, decodes
  // its header, drops the frame's bytes and answers true. A block that does not start with
  // a valid header is dropped (answer false).
  bool Decode(const uint8_t* data, size_t n);
  // Forgets bytes held towards an incomplete frame (the figures stay).
  void DropPending() { pending_.clear(); }

  int FrameLength() const { return frameLength_; }  // bytes, last decoded header
  int FirstSampleRate() const { return firstSampleRate_; }
  int MinBitRate() const { return minBitRate_; }  // kbit/s
  int MaxBitRate() const { return maxBitRate_; }
  const TAc3Header& Last() const { return last_; }

 private:
  std::vector<uint8_t> pending_;
  TAc3Header last_;
  int frameLength_ = 0;
  int firstSampleRate_ = 0;
  uint16_t minBitRate_ = 0;
  uint16_t maxBitRate_ = 0;
};

}  // namespace qelps
