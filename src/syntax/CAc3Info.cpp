/*
 * Converts AC-3 frame headers between bytes and fields, and derives rates, frame length and
 * speaker layout from the fields by table. Read lets only checked fields through, and the rate and
 * length functions repeat the check because a caller may fill a header itself. Decode collects
 * bytes in pending_, takes one frame at a time off the front and updates the running figures.
 */
#include "syntax/CAc3Info.h"

#include <algorithm>
#include <cstring>

#include "syntax/CSpanBits.h"

namespace qelps {
namespace {

// Nominal bit rates (kbit/s) by frmsizecod / 2.
constexpr int kNominalBitRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                      192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int kSampleRates[3] = {48000, 44100, 32000};

// Full-bandwidth channels and speaker mask by acmod.
constexpr int kAcmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint32_t kAcmodMasks[8] = {0x3, 0x4, 0x3, 0x7, 0x103, 0x107, 0x33, 0x37};
constexpr uint32_t kLfeMask = 0x8;

// bsid 9, 10 and 11 halve the rates once per step beyond 8.
constexpr uint32_t kLastFullRateBsid = 8;

// For example bsid 10 gives a shift of 2, turning 48000 Hz into 12000 and 384 kbit/s into 96.
int RateShift(uint32_t bsid) { return bsid > kLastFullRateBsid ? int(bsid - kLastFullRateBsid) : 0; }

// Also keeps the table lookups in range: the highest frmsizecod, 37, halves to 18, the last bit
// rate entry, and fscod 3 would run past the sampling rates.
bool CheckFields(const TAc3Header& h) {
  return h.fscod != CAc3Info::kFscodReserved && h.frmsizecod <= CAc3Info::kMaxFrmsizecod &&
         h.bsid <= CAc3Info::kMaxBsid;
}

}  // namespace

bool CAc3Info::Read(const uint8_t* p, size_t n, TAc3Header& out) {
  if (p == nullptr || n < kCheckBytes) return false;
  CSpanBitReader r(p, n);
  if (r.Read(16) != kSyncWord) return false;
  r.Skip(16);  // crc1
  TAc3Header h;
  h.fscod = r.Read(2);
  h.frmsizecod = r.Read(6);
  h.bsid = r.Read(5);
  h.bsmod = r.Read(3);
  if (!CheckFields(h)) return false;
  // With just the six check bytes the read still succeeds, but acmod and lfeon stay 0, so Channels
  // would answer 2 whatever the stream holds.
  if (n > size_t(kAcmodOffset)) {
    h.acmod = r.Read(3);
    // The optional fields move lfeon: it is the fourth bit of this byte for acmod 1 and the eighth
    // for acmod 7. Write has to keep the same conditions.
    if ((h.acmod & 1) && h.acmod != 1) r.Skip(2);  // cmixlev
    if (h.acmod & 4) r.Skip(2);                    // surmixlev
    if (h.acmod == 2) r.Skip(2);                   // dsurmod
    const uint32_t lfeon = r.Read(1);
    if (!r.Short()) h.lfeon = lfeon;
  }
  out = h;
  return true;
}

void CAc3Info::Write(uint8_t* p, const TAc3Header& h) {
  std::memset(p, 0, kHeaderBytes);
  CSpanBitWriter w(p, kHeaderBytes);
  w.Write(kSyncWord, 16);
  w.Write(0, 16);  // crc1
  w.Write(h.fscod, 2);
  w.Write(h.frmsizecod, 6);
  w.Write(h.bsid, 5);
  w.Write(h.bsmod, 3);
  w.Write(h.acmod, 3);
  if ((h.acmod & 1) && h.acmod != 1) w.Write(0, 2);
  if (h.acmod & 4) w.Write(0, 2);
  if (h.acmod == 2) w.Write(0, 2);
  w.Write(h.lfeon, 1);
}

bool CAc3Info::IsValid(const uint8_t* p, size_t n) {
  TAc3Header h;
  return Read(p, std::min(n, kCheckBytes), h);
}

int CAc3Info::BitRateKbps(const TAc3Header& h) {
  if (!CheckFields(h)) return 0;
  return kNominalBitRates[h.frmsizecod / 2] >> RateShift(h.bsid);
}

int CAc3Info::SampleRate(const TAc3Header& h) {
  if (!CheckFields(h)) return 0;
  return kSampleRates[h.fscod] >> RateShift(h.bsid);
}

// A frame is 1536 samples, 32 ms at 48 kHz, hence 4 bytes per kbit/s: 384 gives 1536 bytes. At
// 44.1 kHz the same rate gives 835 words, 1670 bytes, or 1672 when the low bit of frmsizecod adds
// a word. No shift for bsid is needed, since it halves both rates and the length stays.
int CAc3Info::FrameBytes(const TAc3Header& h) {
  if (!CheckFields(h)) return 0;
  const int t = kNominalBitRates[h.frmsizecod / 2];
  switch (h.fscod) {
    case 0: return 4 * t;
    case 1: return 2 * (t * 320 / 147 + int(h.frmsizecod & 1));
    default: return 6 * t;
  }
}

int CAc3Info::Channels(const TAc3Header& h) { return kAcmodChannels[h.acmod & 7] + int(h.lfeon); }

uint32_t CAc3Info::ChannelMask(const TAc3Header& h) {
  return kAcmodMasks[h.acmod & 7] | (h.lfeon ? kLfeMask : 0);
}

// Takes off at most one frame per call. When a block may hold several, call again with no data
// until the answer is false.
bool CAc3Info::Decode(const uint8_t* data, size_t n) {
  if (data != nullptr && n > 0) pending_.insert(pending_.end(), data, data + n);
  if (pending_.size() < kCheckBytes) return false;
  TAc3Header h;
  if (!Read(pending_.data(), pending_.size(), h)) {
    pending_.clear();
    return false;
  }
  // Set before the frame is complete, so FrameLength can already describe the next frame while
  // Last still holds the previous one.
  frameLength_ = FrameBytes(h);
  if (pending_.size() < size_t(frameLength_)) return false;
  last_ = h;
  const int kbps = BitRateKbps(h);
  if (firstSampleRate_ == 0) firstSampleRate_ = SampleRate(h);
  // 0 can mark "none yet" because the lowest real rate is 32 >> 3 = 4.
  if (minBitRate_ == 0 || kbps < minBitRate_) minBitRate_ = uint16_t(kbps);
  if (kbps > maxBitRate_) maxBitRate_ = uint16_t(kbps);
  pending_.erase(pending_.begin(), pending_.begin() + frameLength_);
  return true;
}

}  // namespace qelps
