#include "mux/CPSSpecific.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qelps {

namespace {

constexpr int64_t k27MHz = 27000000;
constexpr int kRateUnit = 50;                // mux_rate / rate_bound unit, bytes per second
constexpr int32_t kMaxHeaderRate = 0x3FFFFF;  // 22-bit field

constexpr int32_t kPrivate2Bound = 2 * 1024;

// One bound entry: stream_id, '11', P-STD_buffer_bound_scale, 13-bit size bound covering
// `bytes` in units of the scale.
int BoundEntry(uint8_t* out, uint8_t streamId, int32_t bytes, int32_t scale) {
  const int64_t units = std::clamp<int64_t>((int64_t{bytes} + scale - 1) / scale, 0, kMaxPstdSize);
  out[0] = streamId;
  out[1] = static_cast<uint8_t>(0xC0 | (scale == kPstdScaleLarge ? 0x20 : 0) | units >> 8);
  out[2] = static_cast<uint8_t>(units);
  return 3;
}

}  // namespace

int WriteTimestamp(uint8_t* out, uint8_t prefix, int64_t value) {
  const uint64_t v = static_cast<uint64_t>(value) & ((1ULL << 33) - 1);
  out[0] = static_cast<uint8_t>(prefix << 4 | ((v >> 30) & 0x07) << 1 | 1);
  out[1] = static_cast<uint8_t>(v >> 22);
  out[2] = static_cast<uint8_t>(((v >> 15) & 0x7F) << 1 | 1);
  out[3] = static_cast<uint8_t>(v >> 7);
  out[4] = static_cast<uint8_t>((v & 0x7F) << 1 | 1);
  return 5;
}

int64_t CPSSpecific::ApplyRate(double rate, int overhead) {
  // A sector no larger than the per-pack overhead cannot carry data; compute as if it could
  // carry one byte so that the figures stay finite.
  const double sector = std::max<double>(SectorSize, overhead + 1);
  const double gross = std::ceil(sector / (sector - overhead) * rate);
  double wanted = std::ceil(gross / kRateUnit);
  if (!(wanted >= 0)) wanted = 0;
  headerRate = static_cast<int32_t>(std::min<double>(wanted, kMaxHeaderRate));
  // A fixed rate below the streams' own total cannot carry them: every unit would arrive late.
  const double needed = std::ceil(std::ceil(sector / (sector - overhead) * static_cast<double>(neededRate)) / kRateUnit);
  muxRateRaised = MuxRate != 0 && muxRateFromHost && MuxRate < needed;
  if (MuxRate != 0 && !muxRateRaised) headerRate = MuxRate;
  // The rate must carry at least one pack per second, else the pack duration is unbounded,
  // and it must fit its 22-bit field.
  const int32_t minimum = static_cast<int32_t>((static_cast<int64_t>(sector) + kRateUnit - 1) / kRateUnit);
  headerRate = std::clamp(headerRate, std::min(minimum, kMaxHeaderRate), kMaxHeaderRate);
  const int64_t packsPerSecond = static_cast<int64_t>(headerRate) * kRateUnit / static_cast<int64_t>(sector);
  ticksPerPack = k27MHz / std::max<int64_t>(packsPerSecond, 1);
  return ticksPerPack;
}

int CPSSpecific::SystemHeaderCommon(uint8_t* out, int total, int audioBound) const {
  std::memcpy(out, kStartCodePrefix, 3);
  out[3] = kSystemHeaderStartCode;
  const int headerLength = total - kPesFixedPrefix;
  out[4] = static_cast<uint8_t>(headerLength >> 8);
  out[5] = static_cast<uint8_t>(headerLength);
  // rate_bound between two marker bits
  out[6] = static_cast<uint8_t>(0x80 | headerRate >> 15);
  out[7] = static_cast<uint8_t>(headerRate >> 7);
  out[8] = static_cast<uint8_t>(headerRate << 1 | 1);
  // audio_bound, fixed_flag 0, CSPS_flag 0
  out[9] = static_cast<uint8_t>(std::clamp(audioBound, 0, kMaxAudioBound) << 2);
  return 10;
}

int CPSSpecific::SystemHeaderBounds(uint8_t* out, bool withPrivate) const {
  int n = 0;
  n += BoundEntry(out + n, kAllVideoStreamsId, videoBufferBound, kPstdScaleLarge);
  n += BoundEntry(out + n, kAllAudioStreamsId, audioBufferBound, kPstdScaleSmall);
  if (withPrivate) {
    n += BoundEntry(out + n, kPrivateStream1, privateBufferBound, kPstdScaleLarge);
    n += BoundEntry(out + n, kPrivateStream2, kPrivate2Bound, kPstdScaleLarge);
  }
  return n;
}

int CPSSpecific::PaddingPacket(uint8_t* out, int n, bool mpeg1Marker) {
  if (n <= 0) return 0;
  std::memset(out, kStuffingByte, static_cast<size_t>(n));
  // A padding packet holds at most kMaxPesPacketLength bytes after its 6-byte prefix; a
  // longer run is written as consecutive packets, none shorter than the minimum.
  int pos = 0;
  while (n - pos >= kPaddingPacketMinimum) {
    int packet = std::min(n - pos, kPesFixedPrefix + kMaxPesPacketLength);
    const int rest = n - pos - packet;
    if (rest > 0 && rest < kPaddingPacketMinimum) packet -= kPaddingPacketMinimum - rest;
    uint8_t* p = out + pos;
    std::memcpy(p, kStartCodePrefix, 3);
    p[3] = kPaddingStreamId;
    const int length = packet - kPesFixedPrefix;
    p[4] = static_cast<uint8_t>(length >> 8);
    p[5] = static_cast<uint8_t>(length);
    if (mpeg1Marker) p[6] = 0x0F;
    pos += packet;
  }
  return n;
}

int CPSSpecific::PesPrefix(uint8_t* out, uint16_t streamId) {
  std::memcpy(out, kStartCodePrefix, 3);
  out[3] = static_cast<uint8_t>(streamId >> 8);
  out[4] = 0;
  out[5] = 0;
  return kPesFixedPrefix;
}

int CPSSpecific::PstdField(uint8_t* out, uint16_t pstdSize, uint16_t pstdScale) {
  const uint16_t size = std::min(pstdSize, kMaxPstdSize);
  out[0] = static_cast<uint8_t>(0x40 | ((pstdScale >> 5) & 0xE0) | (size >> 8));
  out[1] = static_cast<uint8_t>(size);
  return 2;
}

int64_t CPSSpecific::WrapScr(int64_t scr) {
  const int64_t s = scr % kScrWrap;
  return s < 0 ? s + kScrWrap : s;
}

}  // namespace qelps
