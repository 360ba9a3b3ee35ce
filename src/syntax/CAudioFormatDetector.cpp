#include "syntax/CAudioFormatDetector.h"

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
constexpr uint32_t kMonoMask = 0x4;
constexpr uint32_t kStereoMask = 0x3;

// First bytes of the sync words (ADTS shares the MPEG audio one).
constexpr uint8_t kMpegFirstByte = uint8_t(CMpegAudioHeader::kSyncMask >> 24);
constexpr uint8_t kAc3FirstByte = uint8_t(CAc3Info::kSyncWord >> 8);
constexpr uint8_t kDtsFirstByte = uint8_t(CDtsHeader::kSyncWord >> 24);

using Probe = std::optional<TDetectedAudioFormat> (*)(const uint8_t*, size_t, size_t);

}  // namespace

std::optional<TDetectedAudioFormat> CAudioFormatDetector::DetectMpegAt(const uint8_t* data,
                                                                       size_t size,
                                                                       size_t offset) {
  if (offset + CMpegAudioHeader::kBytes > size) return std::nullopt;
  const CMpegAudioHeader h = CMpegAudioHeader::Read(data + offset);
  if (!h.IsValid()) return std::nullopt;
  const size_t len = size_t(h.FrameBytes());
  const size_t next = offset + len;
  if (len < CMpegAudioHeader::kBytes || next + CMpegAudioHeader::kBytes > size) return std::nullopt;
  const CMpegAudioHeader n = CMpegAudioHeader::Read(data + next);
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
  if (offset >= size) return std::nullopt;
  TAc3Header h;
  if (!CAc3Info::Read(data + offset, size - offset, h)) return std::nullopt;
  const size_t next = offset + size_t(CAc3Info::FrameBytes(h));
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
  if (!CDtsHeader::Read(data + next, size - next, n) || n.sfreq != h.sfreq || n.amode != h.amode) {
    return std::nullopt;
  }
  TDetectedAudioFormat f;
  f.formatTag = kTagDts;
  f.sampleRate = CDtsHeader::SampleRate(h);
  f.channels = CDtsHeader::Channels(h);
  f.channelMask = CDtsHeader::ChannelMask(h);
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
  if (!CAdtsHeader::Read(data + next, size - next, n) || n.samplingIndex != h.samplingIndex ||
      n.channelConfig != h.channelConfig || n.id != h.id || n.profile != h.profile) {
    return std::nullopt;
  }
  TDetectedAudioFormat f;
  f.formatTag = kTagAdts;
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
  Probe order[4] = {DetectMpegAt, DetectAc3At, DetectDtsAt, DetectAdtsAt};
  Probe first = nullptr;
  switch (hintTag) {
    case kTagMpegAudio:
    case kTagMpegLayer3: first = DetectMpegAt; break;
    case kTagAc3: first = DetectAc3At; break;
    case kTagDts: first = DetectDtsAt; break;
    case kTagAdts: first = DetectAdtsAt; break;
    default: break;
  }
  if (first != nullptr) {
    for (auto& p : order) {
      if (p == first) std::swap(p, order[0]);
    }
  }
  for (size_t i = 0; i + CMpegAudioHeader::kBytes <= size; ++i) {
    // Skip bytes that cannot open any of the sync words.
    const uint8_t b = data[i];
    if (b != kMpegFirstByte && b != kAc3FirstByte && b != kDtsFirstByte) continue;
    for (Probe p : order) {
      if (auto f = p(data, size, i)) return f;
    }
  }
  return std::nullopt;
}

}  // namespace qelps
