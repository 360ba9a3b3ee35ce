/*
 * Cuts an MPEG audio byte stream into frames by matching header bits. DetectFormat must succeed
 * first: it takes a valid header from FindSync, and SetFormat turns that header's figures into
 * expectedHeader and headerMask. From then on FindUnitEnd and ScanForMatch compare against this
 * pair instead of testing general validity, so a header of another layer or sampling rate starts
 * no unit. The searches share one reader and step it back when the data runs short, so that the
 * next call can retry.
 */
#include "esparse/CMPParser.h"

#include "bitstream/CBitStream.h"
#include "syntax/CMpegAudioHeader.h"

namespace qelps {

namespace {
constexpr double kTicksPerSecond = 90000.0;
constexpr double kLayer3PeriodNumerator = 103680000.0;  // 1152 x 90000
}  // namespace

// The register restarts at zero on every call, so the bytes stepped back over are read again.
// After ten bytes without a header the reader stands on the seventh; after only three it returns
// to where it began.
uint32_t CMPParser::FindSync() {
  header = 0;
  int64_t shifted = 0;
  uint8_t b = 0;
  bool found = false;
  while (HasBytes(1) && ReadU8(b)) {
    header = (header << 8) | b;
    ++shifted;
    if (shifted >= CMpegAudioHeader::kBytes && CMpegAudioHeader::IsValid(header)) {
      found = true;
      break;
    }
  }
  // Back onto the header, or far enough that a header split over two samples is found on
  // the next call.
  StepBack(shifted < CMpegAudioHeader::kBytes ? shifted : CMpegAudioHeader::kBytes);
  return found ? header : 0;
}

bool CMPParser::DetectFormat() {
  const uint32_t h = FindSync();
  if (h == 0) return false;
  const CMpegAudioHeader hdr(h);
  // SetFormat picks the tag, period and mask by layerFormat, so this has to be set before that
  // call.
  layerFormat = hdr.Layer() == 3 ? kLayerFormatIII : kLayerFormatI_II;
  SetFormat(hdr.BitRateKbps(), hdr.SampleRate(), hdr.Channels(), kBitsPerSample);
  formatKnown = true;
  synced = true;
  unitStart = ReaderPosition();
  return true;
}

void CMPParser::SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) {
  const uint16_t tag = layerFormat == kLayerFormatIII ? kTagLayer3 : kTagLayer12;
  WriteCommonFormat(tag, kbps, rate, channels, bitsPerSample);
  samplesPerFrame = int32_t(kSamplesPerUnit);
  const uint32_t base = CMpegAudioHeader::kMpeg1Sync | CMpegAudioHeader::Mpeg1SamplingBits(uint32_t(rate));
  if (layerFormat == kLayerFormatIII) {
    // At 48000 Hz this gives 103680000 / 48000 = 2160 ticks; a rate of 0 gives a period of 0
    // instead of a division by zero.
    framePeriod = rate > 0 ? kLayer3PeriodNumerator / rate : 0;
    // Reads the format block back, so it must come after WriteCommonFormat.
    const uint32_t index = CMpegAudioHeader::Layer3IndexForByteRate(Format().avgBytesPerSec);
    expectedHeader = base | CMpegAudioHeader::kLayerIIIBits | (index << CMpegAudioHeader::kBitrateShift);
    headerMask = kLayer3Mask;
    host.ApplyDefaultPstd(EPstdDefault::MpegAudioL3);
  } else {
    framePeriod = rate > 0 ? double(kSamplesPerUnit) / rate * kTicksPerSecond : 0;
    expectedHeader = base | CMpegAudioHeader::kLayerIIBits;
    headerMask = kLayer12Mask;
    host.ApplyDefaultPstd(EPstdDefault::MpegAudio);
  }
}

uint32_t CMPParser::ScanForMatch() {
  header = 0;
  int64_t shifted = 0;
  uint8_t b = 0;
  bool found = false;
  while (HasBytes(1) && ReadU8(b)) {
    header = (header << 8) | b;
    ++shifted;
    if (shifted >= CMpegAudioHeader::kBytes && Matches(header)) {
      found = true;
      break;
    }
  }
  StepBack(shifted < CMpegAudioHeader::kBytes ? shifted : CMpegAudioHeader::kBytes);
  return found ? header : 0;
}

uint32_t CMPParser::FindUnitEnd() {
  const int64_t s = ReaderPosition();
  uint32_t h = 0;
  if (!HasBytes(CMpegAudioHeader::kBytes) || !ReadU32(h)) return 0;
  if (Matches(h)) {
    // Length from the live format block; a block without a rate leaves the frame's own.
    uint32_t length = UnitLengthFromFormat(kSamplesPerUnit);
    int64_t skip = 0;
    if (length != 0) {
      const uint32_t version = CMpegAudioHeader(h).Version();
      if (version == CMpegAudioHeader::kVersion25 || version == CMpegAudioHeader::kVersion2) {
        length /= 2;
      }
      // The header's four bytes are already read: an unpadded 576-byte frame leaves 572 to skip.
      skip = int64_t(length) + (CMpegAudioHeader(h).Padding() ? 1 : 0) - CMpegAudioHeader::kBytes;
    } else {
      length = uint32_t(CMpegAudioHeader(h).FrameBytes());
      skip = int64_t(length) - CMpegAudioHeader::kBytes;
    }
    if (length != 0) {
      if (skip >= 0) {
        if (!HasBytes(skip)) {
          SeekTo(s);
          return 0;
        }
        reader->SkipBytes(skip);
        uint32_t next = 0;
        if (PeekU32(next) && Matches(next)) return h;
        if (!HasBytes(1)) {
          // The data ends where the frame does: when its own header gives the same length it
          // is whole, so the last frame of a stream is not held back for a header that never
          // comes.
          if (CMpegAudioHeader(h).FrameBytes() == skip + CMpegAudioHeader::kBytes) return h;
          SeekTo(s);
          return 0;
        }
        // A next header one byte past the computed length is accepted too.
        reader->SkipBytes(1);
        if (PeekU32(next) && Matches(next)) return h;
      }
    }
    // No header follows where one was expected. The scan resumes behind this frame's own header,
    // which would otherwise match again at once.
    SeekTo(s + CMpegAudioHeader::kBytes);
  } else {
    SeekTo(s);
    if (s == unitStart) return SkipToNextUnit();
  }
  return ScanForMatch();
}


}  // namespace qelps
