#pragma once
// The 32-bit MPEG audio frame header (ISO/IEC 11172-3 2.4.1.3, ISO/IEC 13818-3 2.4.2.3),
// read and written in field order. Used by the multiplexer's MPEG audio parser, the
// demultiplexer's audio framer and the audio probe.

#include <cstddef>
#include <cstdint>

namespace qelps {

class CMpegAudioHeader {
 public:
  static constexpr int kBytes = 4;

  // Field layout, most significant bit first.
  static constexpr uint32_t kSyncMask = 0xFFE00000;  // 11 sync bits
  static constexpr int kVersionShift = 19;            // 2 bits
  static constexpr int kLayerShift = 17;              // 2 bits
  static constexpr int kProtectionShift = 16;         // 1 bit, 0 = CRC follows
  static constexpr int kBitrateShift = 12;            // 4 bits
  static constexpr int kSamplingShift = 10;           // 2 bits
  static constexpr int kPaddingShift = 9;             // 1 bit
  static constexpr int kPrivateShift = 8;             // 1 bit
  static constexpr int kModeShift = 6;                // 2 bits
  static constexpr int kModeExtensionShift = 4;       // 2 bits
  static constexpr int kCopyrightShift = 3;           // 1 bit
  static constexpr int kOriginalShift = 2;            // 1 bit
  static constexpr uint32_t kEmphasisMask = 0x3;      // 2 bits

  static constexpr uint32_t kVersionMask = 0x3u << kVersionShift;
  static constexpr uint32_t kLayerMask = 0x3u << kLayerShift;
  static constexpr uint32_t kBitrateMask = 0xFu << kBitrateShift;
  static constexpr uint32_t kSamplingMask = 0x3u << kSamplingShift;
  static constexpr uint32_t kPaddingBit = 0x1u << kPaddingShift;

  // Version field values.
  static constexpr uint32_t kVersion25 = 0;  // MPEG-2.5 (unofficial low rates)
  static constexpr uint32_t kVersionReserved = 1;
  static constexpr uint32_t kVersion2 = 2;  // ISO/IEC 13818-3 lower sampling frequencies
  static constexpr uint32_t kVersion1 = 3;  // ISO/IEC 11172-3

  // Layer field values.
  static constexpr uint32_t kLayerFieldReserved = 0;
  static constexpr uint32_t kLayerFieldIII = 1;
  static constexpr uint32_t kLayerFieldII = 2;
  static constexpr uint32_t kLayerFieldI = 3;

  static constexpr uint32_t kModeSingleChannel = 3;
  static constexpr uint32_t kBitrateFree = 0;
  static constexpr uint32_t kBitrateBad = 15;
  static constexpr uint32_t kSamplingReserved = 3;
  static constexpr uint32_t kEmphasisReserved = 2;

  // Sync and version bits of an MPEG-1 header, and the layer field of Layers II and III in
  // place: the stems of the multiplexer's unit patterns.
  static constexpr uint32_t kMpeg1Sync = kSyncMask | (kVersion1 << kVersionShift);
  static constexpr uint32_t kLayerIIBits = kLayerFieldII << kLayerShift;
  static constexpr uint32_t kLayerIIIBits = kLayerFieldIII << kLayerShift;

  CMpegAudioHeader() = default;
  explicit CMpegAudioHeader(uint32_t word) : word_(word) {}

  // Reads the big-endian header word at p (4 bytes).
  static CMpegAudioHeader Read(const uint8_t* p);
  // Writes the header word big-endian to p (4 bytes).
  void Write(uint8_t* p) const;
  // Builds a header from its fields (sync set, no CRC, no private/copyright/original bits).
  static CMpegAudioHeader Make(uint32_t version, uint32_t layerField, uint32_t bitrateIndex,
                               uint32_t samplingIndex, bool padding, uint32_t mode);

  // True when the word is a usable header: sync, known version, layer, rate and sampling
  // frequency, no reserved emphasis, and not free format.
  static bool IsValid(uint32_t word);
  bool IsValid() const { return IsValid(word_); }

  uint32_t Word() const { return word_; }
  uint32_t Version() const { return (word_ & kVersionMask) >> kVersionShift; }
  uint32_t LayerField() const { return (word_ & kLayerMask) >> kLayerShift; }
  // 1, 2 or 3; 0 for the reserved field value.
  int Layer() const;
  uint32_t BitrateIndex() const { return (word_ & kBitrateMask) >> kBitrateShift; }
  uint32_t SamplingIndex() const { return (word_ & kSamplingMask) >> kSamplingShift; }
  bool Padding() const { return (word_ & kPaddingBit) != 0; }
  uint32_t Mode() const { return (word_ >> kModeShift) & 0x3; }
  bool HasCrc() const { return ((word_ >> kProtectionShift) & 1) == 0; }

  // Nominal bit rate in kbit/s from the version, layer and index tables; 0 when unknown.
  int BitRateKbps() const;
  // Sampling frequency in Hz; 0 when unknown.
  int SampleRate() const;
  int Channels() const { return Mode() == kModeSingleChannel ? 1 : 2; }
  // Samples per channel in one frame: 384 (Layer I), 1152 (Layer II, MPEG-1 Layer III),
  // 576 (Layer III at the lower sampling frequencies).
  int SamplesPerFrame() const;
  // Exact frame length in bytes including the header and any padding slot; 0 when invalid.
  int FrameBytes() const;

  // The sampling frequency bits of an MPEG-1 header for a rate (0 for 44100 and any rate
  // that is not an MPEG-1 rate).
  static uint32_t Mpeg1SamplingBits(uint32_t rate);
  // The MPEG-1 Layer III bit rate index whose rate is exactly the given byte rate, or 0.
  static uint32_t Layer3IndexForByteRate(uint32_t bytesPerSecond);
  // The bit rate index of a byte rate in the table of a version and layer, or 0.
  static uint32_t BitrateIndexForByteRate(uint32_t version, uint32_t layerField, uint32_t bytesPerSecond);
  // The version field and sampling index of a sampling frequency; false for a rate of no
  // version.
  static bool VersionOfRate(uint32_t rate, uint32_t& version, uint32_t& samplingIndex);

 private:
  uint32_t word_ = 0;
};

}  // namespace qelps
