/*
 * Writes MPEG-1 program stream headers into buffers the caller provides, each writer returning the
 * number of bytes used. The constructor sets the sector size, delays and default buffer sizes that
 * the stream objects later copy. SetRate has to run before the first pack, because the pack header
 * reads the stored headerRate. Packet headers place stuffing first, then the buffer field, then
 * the timestamps, and later stuffing keeps that order.
 */
#include "mux/CMpeg1PS.h"

#include <algorithm>
#include <cstring>

namespace qelps {

namespace {

constexpr double kMinimumRate = 1260000;  // bytes per second
constexpr uint8_t kNoTimestamps = 0x0F;   // '0000 1111' when neither PTS nor DTS follows

// Leading stuffing bytes of the fixed-size header forms.
constexpr int kStuffNoStamps = 9;
constexpr int kStuffPtsOnly = 4;
constexpr int kStuffPtsEqualsDts = 5;

}  // namespace

CMpeg1PS::CMpeg1PS() {
  SectorSize = 2324;
  VideoDelay = AudioDelay = PrivateDelay = 364;
  // Size and unit multiply to bytes: 46 * 1024 = 47104 for video, 32 * 128 = 4096 for MPEG audio.
  pstdDefaults[kPstdMpeg1Video] = {46, 1024};
  pstdDefaults[kPstdMpeg2Video] = {46, 1024};
  pstdDefaults[kPstdMpeg4Video] = {46, 1024};
  pstdDefaults[kPstdMpegAudio] = {32, 128};
  pstdDefaults[kPstdMpegAudioL3] = {256, 128};  // audio stream ids take 128-byte units
  pstdDefaults[kPstdPrivateAudio] = {32, 1024};
}

int CMpeg1PS::PackHeader(uint8_t* out, int64_t scrValue) const {
  // The clock runs at 27 MHz; an MPEG-1 pack stores only the 90 kHz part, so the remainder of the
  // division is dropped.
  const int64_t base = WrapScr(scrValue) / 300;
  std::memcpy(out, kStartCodePrefix, 3);
  out[3] = kPackStartCode;
  WriteTimestamp(out + 4, kPrefixPtsOnly, base);
  // mux_rate between two marker bits
  out[9] = static_cast<uint8_t>(0x80 | headerRate >> 15);
  // The 22-bit rate is split 7, 8 and 7 bits: 3520 gives 0x80, 0x1B, 0x81.
  out[10] = static_cast<uint8_t>(headerRate >> 7);
  out[11] = static_cast<uint8_t>(headerRate << 1 | 1);
  return kPackHeaderSize;
}

int CMpeg1PS::SystemHeader(uint8_t* out, int videoBound, int audioBound, bool withPrivate) const {
  const int total = withPrivate ? kSystemHeaderPrivateSize : kSystemHeaderSize;
  int n = SystemHeaderCommon(out, total, audioBound);
  // system_audio_lock_flag 1, system_video_lock_flag 1, marker 1, video_bound
  out[n++] = static_cast<uint8_t>(0xE0 | std::clamp(videoBound, 0, kMaxVideoBound));
  out[n++] = 0xFF;  // reserved_byte
  n += SystemHeaderBounds(out + n, withPrivate);
  return n;
}

int CMpeg1PS::PesHeader(uint8_t* out, uint16_t streamId, uint16_t pstdSize, uint16_t pstdScale,
                        int64_t pts, int64_t dts) const {
  int n = PesPrefix(out, streamId);
  auto stuff = [&](int count) {
    std::memset(out + n, kStuffingByte, static_cast<size_t>(count));
    n += count;
  };
  // Without a buffer size, two stuffing bytes take the place of the two-byte field, so the header
  // length does not depend on it.
  auto pstd = [&] {
    if (pstdSize != 0) {
      n += PstdField(out + n, pstdSize, pstdScale);
    } else {
      stuff(2);
    }
  };
  if (pts == -1) {
    stuff(kStuffNoStamps);
    pstd();
    out[n++] = kNoTimestamps;
  } else if (dts == -1) {
    stuff(kStuffPtsOnly);
    pstd();
    n += WriteTimestamp(out + n, kPrefixPtsOnly, pts);
  } else if (dts == pts) {
    // 5 + 2 + 5 = 12 bytes, the same as the two-timestamp form with 2 + 5 + 5.
    stuff(kStuffPtsEqualsDts);
    pstd();
    n += WriteTimestamp(out + n, kPrefixPtsOnly, pts);
  } else {
    pstd();
    n += WriteTimestamp(out + n, kPrefixPtsWithDts, pts);
    n += WriteTimestamp(out + n, kPrefixDts, dts);
  }
  return n;
}

int CMpeg1PS::StuffPesHeader(uint8_t* header, int len, int n) const {
  // MPEG-1 stuffing bytes lead the header, right after PES_packet_length.
  std::memmove(header + kPesFixedPrefix + n, header + kPesFixedPrefix,
               static_cast<size_t>(len - kPesFixedPrefix));
  // The gap opened by memmove is filled here; the buffer needs n spare bytes past len, and
  // PES_packet_length is left unchanged.
  std::memset(header + kPesFixedPrefix, kStuffingByte, static_cast<size_t>(n));
  return len + n;
}

int CMpeg1PS::Padding(uint8_t* out, int n) const { return PaddingPacket(out, n, true); }

int64_t CMpeg1PS::SetRate(int32_t bytesPerSecond) {
  double r = bytesPerSecond;
  if (r < kMinimumRate) r = kMinimumRate;
  return ApplyRate(r, kRateOverhead);
}

}  // namespace qelps
