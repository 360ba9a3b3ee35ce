/*
 * Writes MPEG-2 program stream headers into caller buffers, returning the bytes used. The
 * constructor provides sector size, delays and buffer defaults; SetRate settles the rate that
 * later pack headers carry, so it comes before the first pack. A packet header is built front to
 * back with its data length patched in last, and StuffPesHeader may then lengthen it, adjusting
 * that same length byte.
 */
#include "mux/CMpeg2PS.h"

#include <algorithm>
#include <cstring>

namespace qelps {

namespace {

constexpr double kMinimumRate = 1260000;     // bytes per second
constexpr double kHighRateThreshold = 1500000;
constexpr double kHighRate = 4500000;

// PES header flag bytes.
constexpr uint8_t kMarker10 = 0x80;          // '10', scrambling 00, priority 0, alignment 0, copyright 0
constexpr uint8_t kOriginalOrCopy = 0x01;
constexpr uint8_t kPtsFlag = 0x80;           // PTS_DTS_flags '10'
constexpr uint8_t kPtsDtsFlags = 0xC0;       // PTS_DTS_flags '11'
constexpr uint8_t kExtensionFlag = 0x01;     // PES_extension_flag
constexpr uint8_t kExtensionPstdOnly = 0x1E; // only P-STD_buffer_flag, reserved '111'
constexpr int kHeaderDataLengthOffset = 8;
constexpr int kFixedHeaderSize = 9;

// Private stream 1 headers are stuffed to a fixed size so that sub-stream headers line up.
constexpr int kPrivateHeaderSize = 18;
constexpr int kLpcmHeaderSize = 19;

// Pack header bits.
constexpr uint8_t kPackMarker01 = 0x40;
constexpr uint8_t kMarkerBit2 = 0x04;
constexpr uint8_t kPackStuffingNone = 0xF8;  // reserved '11111', pack_stuffing_length 0

bool IsLpcmSubstream(uint8_t sub) { return kLpcmSubIds.Contains(sub); }

}  // namespace

CMpeg2PS::CMpeg2PS() {
  SectorSize = 2048;
  VideoDelay = AudioDelay = PrivateDelay = 360;
  // 112 units of 1024 bytes make a 114688-byte video buffer.
  pstdDefaults[kPstdMpeg1Video] = {112, 1024};
  pstdDefaults[kPstdMpeg2Video] = {112, 1024};
  pstdDefaults[kPstdMpeg4Video] = {112, 1024};
  pstdDefaults[kPstdMpegAudio] = {32, 128};
  pstdDefaults[kPstdMpegAudioL3] = {256, 128};  // audio stream ids take 128-byte units
  pstdDefaults[kPstdPrivateAudio] = {32, 1024};
}

int CMpeg2PS::PackHeader(uint8_t* out, int64_t scrValue) const {
  const int64_t s = WrapScr(scrValue);
  // The 27 MHz clock splits into a 90 kHz base and a remainder of 0 to 299. A clock of 27000100
  // gives base 90000 and ext 100, and bytes 4 to 9 become 44 00 16 FC 84 C9 in hex, marker bits
  // included.
  const uint64_t base = static_cast<uint64_t>(s / 300);
  const uint32_t ext = static_cast<uint32_t>(s % 300);
  std::memcpy(out, kStartCodePrefix, 3);
  out[3] = kPackStartCode;
  out[4] = static_cast<uint8_t>(kPackMarker01 | ((base >> 30) & 0x07) << 3 | kMarkerBit2 | ((base >> 28) & 0x03));
  out[5] = static_cast<uint8_t>(base >> 20);
  out[6] = static_cast<uint8_t>(((base >> 15) & 0x1F) << 3 | kMarkerBit2 | ((base >> 13) & 0x03));
  out[7] = static_cast<uint8_t>(base >> 5);
  out[8] = static_cast<uint8_t>((base & 0x1F) << 3 | kMarkerBit2 | ((ext >> 7) & 0x03));
  out[9] = static_cast<uint8_t>((ext & 0x7F) << 1 | 1);
  // program_mux_rate followed by two marker bits
  out[10] = static_cast<uint8_t>(headerRate >> 14);
  out[11] = static_cast<uint8_t>(headerRate >> 6);
  out[12] = static_cast<uint8_t>(headerRate << 2 | 3);
  out[13] = kPackStuffingNone;
  return kPackHeaderSize;
}

int CMpeg2PS::SystemHeader(uint8_t* out, int videoBound, int audioBound, bool withPrivate) const {
  const int total = withPrivate ? kSystemHeaderPrivateSize : kSystemHeaderSize;
  int n = SystemHeaderCommon(out, total, audioBound);
  // both lock flags 0, marker 1, video_bound
  out[n++] = static_cast<uint8_t>(0x20 | std::clamp(videoBound, 0, kMaxVideoBound));
  out[n++] = 0x7F;  // packet_rate_restriction_flag 0, reserved bits
  n += SystemHeaderBounds(out + n, withPrivate);
  return n;
}

int CMpeg2PS::PesHeader(uint8_t* out, uint16_t streamId, uint16_t pstdSize, uint16_t pstdScale,
                        int64_t pts, int64_t dts) const {
  int n = PesPrefix(out, streamId);
  const bool hasPts = pts != -1;
  // A DTS is written only beside a PTS and only when it differs; with pts at -1 a given dts is
  // ignored.
  const bool hasDts = hasPts && dts != -1 && dts != pts;
  out[n++] = static_cast<uint8_t>(kMarker10 | (Original ? kOriginalOrCopy : 0));
  out[n++] = static_cast<uint8_t>((hasDts ? kPtsDtsFlags : hasPts ? kPtsFlag : 0) |
                                  (pstdSize != 0 ? kExtensionFlag : 0));
  out[n++] = 0;  // PES_header_data_length, set below
  if (hasPts) n += WriteTimestamp(out + n, hasDts ? kPrefixPtsWithDts : kPrefixPtsOnly, pts);
  if (hasDts) n += WriteTimestamp(out + n, kPrefixDts, dts);
  if (pstdSize != 0) {
    out[n++] = kExtensionPstdOnly;
    n += PstdField(out + n, pstdSize, pstdScale);
  }
  // For private stream 1 the high byte of streamId is the stream id and the low byte the
  // sub-stream. A header with PTS and buffer field is 9 + 5 + 3 = 17 bytes, so it gets one
  // stuffing byte, or two for LPCM. With a DTS as well it is 22 bytes, already past both sizes,
  // and gets none.
  if ((streamId >> 8) == kPrivateStream1) {
    const int size = IsLpcmSubstream(static_cast<uint8_t>(streamId)) ? kLpcmHeaderSize : kPrivateHeaderSize;
    if (n < size) {
      std::memset(out + n, kStuffingByte, static_cast<size_t>(size - n));
      n = size;
    }
  }
  // Must follow the stuffing above, which counts in the length: an 18-byte header stores 9.
  out[kHeaderDataLengthOffset] = static_cast<uint8_t>(n - kFixedHeaderSize);
  return n;
}

int CMpeg2PS::StuffPesHeader(uint8_t* header, int len, int n) const {
  // MPEG-2 stuffing bytes end the header and count in PES_header_data_length.
  std::memset(header + len, kStuffingByte, static_cast<size_t>(n));
  // The length is a single byte, so the old value plus n has to stay within 255.
  header[kHeaderDataLengthOffset] = static_cast<uint8_t>(header[kHeaderDataLengthOffset] + n);
  return len + n;
}

int CMpeg2PS::Padding(uint8_t* out, int n) const { return PaddingPacket(out, n, false); }

int64_t CMpeg2PS::SetRate(int32_t bytesPerSecond) {
  double r = bytesPerSecond;
  if (r < kMinimumRate) r = kMinimumRate;
  // Rates above the threshold are not kept but replaced: 1500000 stays as it is, while 1500001
  // becomes 4500000.
  if (r > kHighRateThreshold) r = kHighRate;
  return ApplyRate(r, kRateOverhead);
}

}  // namespace qelps
