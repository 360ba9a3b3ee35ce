/*
 * Packs and unpacks the 32-bit MPEG audio frame header and derives layer, rates and frame length
 * from it. The whole header lives in one word, and the accessors pick fields out of it to index
 * the rate tables. FrameBytes combines these lookups and relies on IsValid to keep zero table
 * entries out of its divisions. The remaining functions search the same tables in reverse, from a
 * rate to its header code.
 */
#include "syntax/CMpegAudioHeader.h"

#include <initializer_list>

namespace qelps {
namespace {

// kbit/s by [table][index]; tables: MPEG-1 Layer I, II, III, then the lower sampling
// frequency tables of ISO/IEC 13818-3 for Layer I and for Layers II/III.
constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Hz by [version field][sampling index].
constexpr int kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},   // MPEG-2.5
    {0, 0, 0, 0},              // reserved
    {22050, 24000, 16000, 0},  // MPEG-2
    {44100, 48000, 32000, 0},  // MPEG-1
};

constexpr int kLayer1SlotBytes = 4;
constexpr int kLayer1SamplesPerFrame = 384;
constexpr int kFullSamplesPerFrame = 1152;
constexpr int kHalfSamplesPerFrame = 576;

}  // namespace

// The caller must supply four readable bytes; neither the pointer nor the header is checked here.
// The first byte becomes the top of the word whatever the host byte order.
CMpegAudioHeader CMpegAudioHeader::Read(const uint8_t* p) {
  return CMpegAudioHeader((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                          uint32_t(p[3]));
}

void CMpegAudioHeader::Write(uint8_t* p) const {
  p[0] = uint8_t(word_ >> 24);
  p[1] = uint8_t(word_ >> 16);
  p[2] = uint8_t(word_ >> 8);
  p[3] = uint8_t(word_);
}

CMpegAudioHeader CMpegAudioHeader::Make(uint32_t version, uint32_t layerField,
                                        uint32_t bitrateIndex, uint32_t samplingIndex,
                                        bool padding, uint32_t mode) {
  // Starts with the sync bits set. Each argument is masked to its field width, so an oversized
  // value cannot spill into a neighbouring field.
  uint32_t w = kSyncMask;
  w |= (version & 3) << kVersionShift;
  w |= (layerField & 3) << kLayerShift;
  w |= 1u << kProtectionShift;  // no CRC
  w |= (bitrateIndex & 15) << kBitrateShift;
  w |= (samplingIndex & 3) << kSamplingShift;
  if (padding) w |= kPaddingBit;
  w |= (mode & 3) << kModeShift;
  return CMpegAudioHeader(w);
}

// Free-format headers are refused although the standard allows them, because their bit rate, and
// so their frame length, cannot be looked up.
bool CMpegAudioHeader::IsValid(uint32_t w) {
  CMpegAudioHeader h(w);
  return (w & kSyncMask) == kSyncMask && h.Version() != kVersionReserved &&
         h.LayerField() != kLayerFieldReserved && h.SamplingIndex() != kSamplingReserved &&
         (w & kEmphasisMask) != kEmphasisReserved && h.BitrateIndex() != kBitrateFree &&
         h.BitrateIndex() != kBitrateBad;
}

int CMpegAudioHeader::Layer() const {
  switch (LayerField()) {
    case kLayerFieldI: return 1;
    case kLayerFieldII: return 2;
    case kLayerFieldIII: return 3;
    default: return 0;
  }
}

int CMpegAudioHeader::BitRateKbps() const {
  const int layer = Layer();
  if (layer == 0 || Version() == kVersionReserved) return 0;
  int table;
  if (Version() == kVersion1) {
    table = layer - 1;
  } else {
    table = layer == 1 ? 3 : 4;
  }
  // MPEG-1 Layer III with index 9 gives 128. Indexes 0 and 15 give 0.
  return kBitRates[table][BitrateIndex()];
}

int CMpegAudioHeader::SampleRate() const { return kSampleRates[Version()][SamplingIndex()]; }

int CMpegAudioHeader::SamplesPerFrame() const {
  switch (Layer()) {
    case 1: return kLayer1SamplesPerFrame;
    case 2: return kFullSamplesPerFrame;
    case 3: return Version() == kVersion1 ? kFullSamplesPerFrame : kHalfSamplesPerFrame;
    default: return 0;
  }
}

int CMpegAudioHeader::FrameBytes() const {
  // A reserved sampling index has rate 0 and would divide by zero below.
  if (!IsValid()) return 0;
  const int64_t bitsPerSecond = int64_t(BitRateKbps()) * 1000;
  const int64_t rate = SampleRate();
  const int pad = Padding() ? 1 : 0;
  // The division truncates to whole slots before the scaling, so padding adds four bytes: 32
  // kbit/s at 44100 Hz gives 8 slots, 32 bytes, or 36 when padded.
  if (Layer() == 1) {
    // 12 slots of 4 bytes per 384/32 samples.
    return int((kLayer1SamplesPerFrame / 32 * bitsPerSecond / rate + pad) * kLayer1SlotBytes);
  }
  // Byte slots: samples per frame / 8 bits.
  const int64_t bytesPerBit = SamplesPerFrame() / 8;
  // Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 when
  // padded.
  return int(bytesPerBit * bitsPerSecond / rate + pad);
}

// Returns the index already shifted into its header position. An unlisted rate gives 0, the same
// result as 44100, whose index is 0.
uint32_t CMpegAudioHeader::Mpeg1SamplingBits(uint32_t rate) {
  for (uint32_t i = 0; i < kSamplingReserved; ++i) {
    if (uint32_t(kSampleRates[kVersion1][i]) == rate) return i << kSamplingShift;
  }
  return 0;
}

uint32_t CMpegAudioHeader::Layer3IndexForByteRate(uint32_t bytesPerSecond) {
  constexpr int kLayer3Table = 2;
  for (uint32_t i = 1; i < kBitrateBad; ++i) {
    // One kbit/s is 125 bytes per second, so 16000 finds 128 kbit/s at index 9. The search starts
    // at 1, which leaves 0 free to mean no match.
    if (uint32_t(kBitRates[kLayer3Table][i]) * 125 == bytesPerSecond) return i;
  }
  return 0;
}

uint32_t CMpegAudioHeader::BitrateIndexForByteRate(uint32_t version, uint32_t layerField,
                                                   uint32_t bytesPerSecond) {
  for (uint32_t i = 1; i < kBitrateBad; ++i) {
    // A trial header lets BitRateKbps choose the table; the sampling index, padding and mode
    // passed here do not affect the bit rate.
    const CMpegAudioHeader h = Make(version, layerField, i, 0, false, 0);
    if (uint32_t(h.BitRateKbps()) * 125 == bytesPerSecond) return i;
  }
  return 0;
}

bool CMpegAudioHeader::VersionOfRate(uint32_t rate, uint32_t& version, uint32_t& samplingIndex) {
  // No rate occurs under two versions, so the search order does not change the result: 22050 is
  // found only under MPEG-2, at index 0. Both outputs stay untouched when nothing matches.
  for (uint32_t v : {kVersion1, kVersion2, kVersion25}) {
    for (uint32_t i = 0; i < kSamplingReserved; ++i) {
      if (uint32_t(kSampleRates[v][i]) == rate) {
        version = v;
        samplingIndex = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace qelps
