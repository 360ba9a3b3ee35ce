#include "esparse/CPCMParser.h"

#include "bitstream/CBitStream.h"
#include "syntax/CLpcmHeader.h"
#include "esparse/CPrivateStreamHeaderWriter.h"
#include "esparse/TPacketBody.h"

namespace qelps {

bool CPCMParser::DetectFormat() {
  SetFormat(0, kDefaultRate, kDefaultChannels, kDefaultBits);
  return true;
}

void CPCMParser::SetFormat(int32_t, int32_t rate, int32_t channels, int32_t bits) {
  TAudioFormatBlock block = Format();
  if (block.formatTag == 0) {
    // No block came with the samples: describe them as the arguments say.
    block.formatTag = kTag;
    block.channels = uint16_t(channels);
    block.samplesPerSec = uint32_t(rate);
    block.bitsPerSample = uint16_t(bits);
    block.blockAlign = uint16_t(bits * channels / 8);
    block.avgBytesPerSec = uint32_t(int64_t(bits) * rate * channels / 8);
    block.extraSize = 0;
    WriteFormat(block);
  }
  samplesPerFrame = CLpcmHeader::kSamplesPerUnit;
  // The samples' own rate when their block gives one: a 96 kHz unit lasts half as long.
  const double unitRate = block.samplesPerSec != 0 ? double(block.samplesPerSec) : double(rate);
  framePeriod = unitRate > 0 ? kPeriodNumerator / unitRate : 0;
  expectedHeader = 0;
  headerMask = 0;
  host.ApplyDefaultPstd(EPstdDefault::PrivateAudio);
  formatKnown = true;
  synced = false;
}

int64_t CPCMParser::UnitBytes() const {
  const TAudioFormatBlock f = Format();
  if (!CLpcmHeader::IsSupportedDepth(f.bitsPerSample)) return 0;
  return int64_t(f.channels) * CLpcmHeader::kSamplesPerUnit * f.bitsPerSample / 8;
}

uint32_t CPCMParser::FindSync() {
  if (UnitBytes() == 0) {
    // A depth the header cannot describe (or no channels): nothing can be sent; drop the
    // bytes so that they do not pile up.
    reader->SeekToEnd();
    return 0;
  }
  return HasBytes(Format().bitsPerSample / 8) ? 1 : 0;
}

uint32_t CPCMParser::FindUnitEnd() {
  const int64_t length = UnitBytes();
  if (length == 0 || !HasBytes(length)) return 0;
  reader->SkipBytes(length);
  return 1;
}

void CPCMParser::WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked) {
  if (CPrivateStreamHeaderWriter::NeedsHeader(packet.payload)) {
    const TAudioFormatBlock f = Format();
    TLpcmHeader h;
    h.common.subStreamId = uint8_t(host.ParserSettings().streamId & 0xFF);
    h.frameNumber = frameCounter;
    h.bitsPerSample = f.bitsPerSample;
    h.sampleRate = int(f.samplesPerSec);
    h.channels = f.channels;
    uint8_t header[CLpcmHeader::kBytes] = {};
    CLpcmHeader::Write(header, h);
    CPrivateStreamHeaderWriter::Place(packet.payload, packet.left, header, sizeof header);
  }
  if (bytesAlreadyPacked == 0) {
    CPrivateStreamHeaderWriter::CountUnit(packet.payload);
    frameCounter = uint8_t((frameCounter + 1) % CLpcmHeader::kFrameNumberModulo);
  }
}

}  // namespace qelps
