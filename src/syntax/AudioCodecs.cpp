/*
 * Holds what the program needs to know about each audio format as one table row, looked up by
 * format tag. The small functions ahead of the table bring the different header classes to one
 * signature, bytes in and frame length out, with -1 when the header cannot be read. FindAudioCodec
 * scans the rows, and AudioCodec builds on it for callers that need a reference.
 */
#include "syntax/AudioCodecs.h"

#include "syntax/CAc3Info.h"
#include "syntax/CAdtsHeader.h"
#include "syntax/CAudioFormatDetector.h"
#include "syntax/CDtsHeader.h"
#include "syntax/CLpcmHeader.h"
#include "syntax/CMpegAudioHeader.h"
#include "syntax/CPrivateAudioHeader.h"

namespace qelps {

namespace {

// ADTS: 12 sync bits and layer 0, for MPEG-2 and MPEG-4 identifiers alike.
constexpr uint32_t kAdtsPattern = 0xFFF00000;
// Leaves out the identifier bit and the protection bit but keeps both layer bits: 0xFFF1 and
// 0xFFF9 match, while 0xFFFB (layer bits 01) does not.
constexpr uint32_t kAdtsMask = 0xFFF60000;
constexpr uint32_t kWholeWord = 0xFFFFFFFF;
constexpr uint32_t kWholeHalfWord = 0xFFFF;

int64_t MpegFrameLength(const uint8_t* p, size_t n) {
  // The header reader is given no size, so the bytes must be counted before the call.
  return n >= size_t(CMpegAudioHeader::kBytes) ? CMpegAudioHeader::Read(p).FrameBytes() : -1;
}

int64_t Ac3FrameLength(const uint8_t* p, size_t n) {
  TAc3Header h;
  // Read has already checked the fields, so the 0 that FrameBytes gives for an invalid header
  // cannot come out here.
  return CAc3Info::Read(p, n, h) ? CAc3Info::FrameBytes(h) : -1;
}

int64_t DtsFrameLength(const uint8_t* p, size_t n) {
  TDtsHeader h;
  return CDtsHeader::Read(p, n, h) ? CDtsHeader::FrameBytes(h) : -1;
}

int64_t AdtsFrameLength(const uint8_t* p, size_t n) {
  TAdtsHeader h;
  return CAdtsHeader::Read(p, n, h) ? int64_t(h.frameLength) : -1;
}

// AC-3 and DTS: the common audio sub-stream header, no frame counted yet.
void WritePrivateAudioSubHeader(uint8_t* out, uint8_t subStreamId) {
  CPrivateAudioHeader::Write(out, {subStreamId, 0, 0});
}

}  // namespace

// Row 0 is also what AudioCodec falls back to, so moving rows changes that too. A sync match alone
// does not settle the format: a word starting 0xFFF1 fits the ADTS row and also the twelve bits of
// kMpegAudioSyncPattern in the first row.
const TAudioCodec kAudioCodecs[7] = {
    {kAudioTagMpeg, kMpegAudioSamplesPerFrame, kMpegAudioSyncPattern, kMpegAudioSyncPattern, 4, MpegFrameLength,
     CAudioFormatDetector::DetectMpegAt, 0, nullptr},
    {kAudioTagMpegLayer3, kMpegAudioSamplesPerFrame, CMpegAudioHeader::kSyncMask, CMpegAudioHeader::kSyncMask, 4,
     MpegFrameLength, CAudioFormatDetector::DetectMpegAt, 0, nullptr},
    {kAudioTagAc3, CAc3Info::kSamplesPerFrame, CAc3Info::kSyncWord, kWholeHalfWord, 2, Ac3FrameLength,
     CAudioFormatDetector::DetectAc3At, CPrivateAudioHeader::kBytes, WritePrivateAudioSubHeader},
    {kAudioTagDts, kDtsSamplesPerFrame, CDtsHeader::kSyncWord, kWholeWord, 4, DtsFrameLength,
     CAudioFormatDetector::DetectDtsAt, CPrivateAudioHeader::kBytes, WritePrivateAudioSubHeader},
    {kAudioTagAdts, CAdtsHeader::kSamplesPerRawBlock, kAdtsPattern, kAdtsMask, 4, AdtsFrameLength,
     CAudioFormatDetector::DetectAdtsAt, 0, nullptr},
    {kAudioTagLpcm, CLpcmHeader::kSamplesPerUnit, 0, 0, 0, nullptr, nullptr, CLpcmHeader::kBytes, nullptr},
    {kAudioTagPcm, CLpcmHeader::kSamplesPerUnit, 0, 0, 0, nullptr, nullptr, 0, nullptr},
};

const TAudioCodec* FindAudioCodec(uint16_t tag) noexcept {
  for (const TAudioCodec& c : kAudioCodecs) {
    if (c.tag == tag) return &c;
  }
  return nullptr;
}

// An unknown tag gets the MPEG audio row, not a failure. Where the tag may be unknown, call
// FindAudioCodec and test for null.
const TAudioCodec& AudioCodec(uint16_t tag) noexcept {
  const TAudioCodec* c = FindAudioCodec(tag);
  return c ? *c : kAudioCodecs[0];
}

}  // namespace qelps
