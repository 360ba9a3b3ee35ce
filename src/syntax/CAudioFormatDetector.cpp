/*
 * Finds the first compressed audio frame in a byte buffer and describes its format. Detect gathers
 * the distinct probes of the codec table, moves the hinted one to the front, then walks the buffer
 * and runs the probes wherever a byte could open a sync word. Each probe parses a header, steps
 * forward by the frame length found there and parses a second header, whose stream-level fields
 * must agree with the first. The description is taken from the first header alone, and no state
 * outlives a call.
 */
#include "syntax/CAudioFormatDetector.h"

#include <algorithm>
#include <utility>

#include "syntax/CAc3Info.h"
#include "syntax/CAdtsHeader.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CMpegAudioHeader.h"

namespace qelps {
namespace {

constexpr int kCompressedBlockAlign = 1;
constexpr int kMpegBitsPerSample = 16;
constexpr int kAdtsBitsPerSample = 16;
// Speaker position bits: front centre for mono, front left and right for stereo.
constexpr uint32_t kMonoMask = 0x4;
constexpr uint32_t kStereoMask = 0x3;

using Probe = std::optional<TDetectedAudioFormat> (*)(const uint8_t*, size_t, size_t);
// One slot per codec row is enough, since a row adds at most one probe and one first byte.
constexpr size_t kMaxProbes = sizeof kAudioCodecs / sizeof kAudioCodecs[0];

}  // namespace

std::optional<TDetectedAudioFormat> CAudioFormatDetector::DetectMpegAt(const uint8_t* data,
                                                                       size_t size,
                                                                       size_t offset) {
  if (offset + CMpegAudioHeader::kBytes > size) return std::nullopt;
  const CMpegAudioHeader h = CMpegAudioHeader::Read(data + offset);
  if (!h.IsValid()) return std::nullopt;
  const size_t len = size_t(h.FrameBytes());
  const size_t next = offset + len;
  // A length below the header size would let the header, or bytes overlapping it, confirm itself.
  // The whole second header must also lie inside the buffer, because the read takes no size.
  if (len < CMpegAudioHeader::kBytes || next + CMpegAudioHeader::kBytes > size) return std::nullopt;
  const CMpegAudioHeader n = CMpegAudioHeader::Read(data + next);
  // Bit rate, padding and channel mode are not compared, so a stream that changes its bit rate
  // from frame to frame is still confirmed.
  if (!n.IsValid() || n.Version() != h.Version() || n.LayerField() != h.LayerField() ||
      n.SamplingIndex() != h.SamplingIndex()) {
    return std::nullopt;
  }
  TDetectedAudioFormat f;
  f.formatTag = h.Layer() == 3 ? kTagMpegLayer3 : kTagMpegAudio;
  f.sampleRate = h.SampleRate();
  f.channels = h.Channels();
  f.channelMask = f.channels == 1 ? kMonoMask : kStereoMask;
  f.bitRate = h.BitRateKbps() * 1000;
  f.blockAlign = kCompressedBlockAlign;
  f.bitsPerSample = kMpegBitsPerSample;
  f.samplesPerFrame = h.SamplesPerFrame();
  f.offset = offset;
  f.frameBytes = int(len);
  return f;
}

std::optional<TDetectedAudioFormat> CAudioFormatDetector::DetectAc3At(const uint8_t* data,
                                                                      size_t size,
                                                                      size_t offset) {
  // Must come first: size - offset is unsigned and would wrap to a huge length for an offset past
  // the end.
  if (offset >= size) return std::nullopt;
  TAc3Header h;
  if (!CAc3Info::Read(data + offset, size - offset, h)) return std::nullopt;
  const size_t next = offset + size_t(CAc3Info::FrameBytes(h));
  // Keeps size - next from wrapping as well; a last frame that ends exactly at the end of the
  // buffer is not reported.
  if (next >= size) return std::nullopt;
  TAc3Header n;
  if (!CAc3Info::Read(data + next, size - next, n) || n.fscod != h.fscod || n.bsid != h.bsid) {
    return std::nullopt;
  }
  TDetectedAudioFormat f;
  f.formatTag = kTagAc3;
  f.sampleRate = CAc3Info::SampleRate(h);
  f.channels = CAc3Info::Channels(h);
  f.channelMask = CAc3Info::ChannelMask(h);
  f.bitRate = CAc3Info::BitRateKbps(h) * 1000;
  f.blockAlign = kCompressedBlockAlign;
  f.bitsPerSample = 0;
  f.samplesPerFrame = CAc3Info::kSamplesPerFrame;
  f.offset = offset;
  f.frameBytes = CAc3Info::FrameBytes(h);
  return f;
}

std::optional<TDetectedAudioFormat> CAudioFormatDetector::DetectDtsAt(const uint8_t* data,
                                                                      size_t size,
                                                                      size_t offset) {
  if (offset >= size) return std::nullopt;
  TDtsHeader h;
  if (!CDtsHeader::Read(data + offset, size - offset, h)) return std::nullopt;
  const size_t next = offset + size_t(CDtsHeader::FrameBytes(h));
  if (next >= size) return std::nullopt;
  TDtsHeader n;
  // Only the sampling frequency and channel arrangement codes have to match; frame size, block
  // count and rate code may differ between frames.
  if (!CDtsHeader::Read(data + next, size - next, n) || n.sfreq != h.sfreq || n.amode != h.amode) {
    return std::nullopt;
  }
  TDetectedAudioFormat f;
  f.formatTag = kTagDts;
  f.sampleRate = CDtsHeader::SampleRate(h);
  f.channels = CDtsHeader::Channels(h);
  f.channelMask = CDtsHeader::ChannelMask(h);
  // Becomes 0 for the rate codes from 29 up, which name no fixed rate.
  f.bitRate = CDtsHeader::BitRate(h);
  f.blockAlign = kCompressedBlockAlign;
  f.bitsPerSample = 0;
  f.samplesPerFrame = CDtsHeader::SamplesPerFrame(h);
  f.offset = offset;
  f.frameBytes = CDtsHeader::FrameBytes(h);
  return f;
}

std::optional<TDetectedAudioFormat> CAudioFormatDetector::DetectAdtsAt(const uint8_t* data,
                                                                       size_t size,
                                                                       size_t offset) {
  if (offset >= size) return std::nullopt;
  TAdtsHeader h;
  if (!CAdtsHeader::Read(data + offset, size - offset, h)) return std::nullopt;
  const size_t next = offset + h.frameLength;
  if (next >= size) return std::nullopt;
  TAdtsHeader n;
  // All four fields describe the stream rather than the frame, so a difference means the second
  // header does not continue the first. The frame length is left out because it varies.
  if (!CAdtsHeader::Read(data + next, size - next, n) || n.samplingIndex != h.samplingIndex ||
      n.channelConfig != h.channelConfig || n.id != h.id || n.profile != h.profile) {
    return std::nullopt;
  }
  TDetectedAudioFormat f;
  f.formatTag = kTagAdts;
  // Also feeds the bit rate estimate below: 512 bytes at 48000 Hz with one raw block give 512 * 8
  // * 48000 / 1024 = 192000. The product is formed in 64 bits because a 13-bit length at a high
  // rate overflows 32.
  f.sampleRate = CAdtsHeader::SampleRate(h.samplingIndex);
  f.channels = CAdtsHeader::Channels(h.channelConfig);
  f.channelMask = CAdtsHeader::ChannelMask(h.channelConfig);
  // ADTS carries no nominal rate; estimate it from this frame.
  f.bitRate = int(int64_t(h.frameLength) * 8 * f.sampleRate / CAdtsHeader::SamplesPerFrame(h));
  f.blockAlign = kCompressedBlockAlign;
  f.bitsPerSample = kAdtsBitsPerSample;
  f.samplesPerFrame = CAdtsHeader::SamplesPerFrame(h);
  f.offset = offset;
  f.frameBytes = int(h.frameLength);
  return f;
}

std::optional<TDetectedAudioFormat> CAudioFormatDetector::Detect(const uint8_t* data, size_t size,
                                                                 uint16_t hintTag) {
  if (data == nullptr) return std::nullopt;
  // Each probe once, in the order of the codec table; the first byte of every sync word.
  Probe order[kMaxProbes] = {};
  uint8_t firstBytes[kMaxProbes] = {};
  size_t probes = 0, syncs = 0;
  for (const TAudioCodec& c : kAudioCodecs) {
    // Rows may share a probe, and running it twice at an offset would be wasted work. A skipped
    // row does not add its first byte either, so rows with the same probe need the same first
    // byte.
    if (c.detectAt == nullptr || std::find(order, order + probes, c.detectAt) != order + probes) continue;
    order[probes++] = c.detectAt;
    if (std::find(firstBytes, firstBytes + syncs, c.SyncFirstByte()) == firstBytes + syncs) {
      firstBytes[syncs++] = c.SyncFirstByte();
    }
  }
  const TAudioCodec* hinted = FindAudioCodec(hintTag);
  if (hinted != nullptr && hinted->detectAt != nullptr) {
    // Probes are unique, so at most one slot matches. The displaced probe takes that slot: A, B, C
    // with C hinted becomes C, B, A.
    for (size_t k = 0; k < probes; ++k) {
      if (order[k] == hinted->detectAt) std::swap(order[k], order[0]);
    }
  }
  // Offsets are the outer loop, so an earlier frame of another kind wins over a later one of the
  // hinted kind. Buffers shorter than an MPEG audio header give no iterations.
  for (size_t i = 0; i + CMpegAudioHeader::kBytes <= size; ++i) {
    // Skip bytes that cannot open any of the sync words.
    if (std::find(firstBytes, firstBytes + syncs, data[i]) == firstBytes + syncs) continue;
    for (size_t k = 0; k < probes; ++k) {
      if (auto f = order[k](data, size, i)) return f;
    }
  }
  return std::nullopt;
}

}  // namespace qelps
