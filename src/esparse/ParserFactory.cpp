/*
 * Turns a stream identifier into a parser in two steps. ClassifyStream compares the identifier's
 * bytes with the known id ranges and yields a class, format, number and parser kind; CreateParser
 * then builds the parser for that kind. An identifier outside the ranges passes through as
 * EParserKind::None and ends as a null pointer, so the caller has to check the result.
 */
#include "esparse/ParserFactory.h"

#include "esparse/CAC3Parser.h"
#include "esparse/CDTSParser.h"
#include "esparse/CESPrivateParser.h"
#include "esparse/CMPEG12Parser.h"
#include "esparse/CMPEG4Parser.h"
#include "esparse/CMPParser.h"
#include "esparse/CPCMParser.h"
#include "esparse/CParser.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

// Subpicture streams are numbered by the low three bits, like the audio sub-streams.
constexpr uint8_t kSubpictureNumberMask = 0x07;
constexpr int32_t kExtTypeMpegAudioExt = 2;

}  // namespace

TStreamKind ClassifyStream(uint16_t streamId, int32_t extType) {
  const uint8_t id = StreamIdByte(streamId);
  const uint8_t sub = SubStreamIdByte(streamId);
  const auto kind = [](int32_t cls, int32_t format, uint8_t number, EParserKind parser) {
    return TStreamKind{cls, format, number, parser};
  };
  // For video any nonzero extType selects MPEG-4, whereas for MPEG audio only the value 2 matters,
  // and it changes the format code but not the parser.
  if (kVideoStreamIds.Contains(id)) {
    if (extType != 0) {
      return kind(kStreamClassVideo, kVideoFormatMpeg4, kVideoStreamIds.Number(id),
                  EParserKind::Mpeg4Video);
    }
    return kind(kStreamClassVideo, kVideoFormatMpeg12, kVideoStreamIds.Number(id),
                EParserKind::Mpeg12Video);
  }
  if (kMpegAudioStreamIds.Contains(id)) {
    const int32_t format =
        extType == kExtTypeMpegAudioExt ? kAudioFormatMpegExt : kAudioFormatMpeg;
    return kind(kStreamClassAudio, format, kMpegAudioStreamIds.Number(id), EParserKind::MpegAudio);
  }
  // The sub-stream byte is consulted only under this id; for the other streams it has no effect on
  // the result.
  if (id == kPrivateStream1) {
    if (kLpcmSubIds.Contains(sub)) {
      return kind(kStreamClassAudio, kAudioFormatLpcm, kLpcmSubIds.Number(sub),
                  EParserKind::Lpcm);
    }
    if (kAc3SubIds.Contains(sub)) {
      return kind(kStreamClassAudio, kAudioFormatAc3, kAc3SubIds.Number(sub),
                  EParserKind::Ac3);
    }
    if (kDtsSubIds.Contains(sub)) {
      return kind(kStreamClassAudio, kAudioFormatDts, kDtsSubIds.Number(sub),
                  EParserKind::Dts);
    }
    if (kSubpictureSubIds.Contains(sub)) {
      // The mask makes numbers repeat every eight ids: 0x23 and 0x2B both give 3.
      return kind(kStreamClassOther, 0, static_cast<uint8_t>(sub & kSubpictureNumberMask),
                  EParserKind::Subpicture);
    }
  }
  return {};  // class 3, no parser
}

// The caller owns the parser. CParser keeps a reference to the host, not a copy, so the host must
// outlive it, and it must already answer ParserSettings because the constructor calls that.
std::unique_ptr<CParser> CreateParser(EParserKind kind, IParserHost& host) {
  switch (kind) {
    case EParserKind::Mpeg12Video: return std::make_unique<CMPEG12Parser>(host);
    case EParserKind::Mpeg4Video: return std::make_unique<CMPEG4Parser>(host);
    case EParserKind::MpegAudio: return std::make_unique<CMPParser>(host);
    case EParserKind::Lpcm: return std::make_unique<CPCMParser>(host);
    case EParserKind::Ac3: return std::make_unique<CAC3Parser>(host);
    case EParserKind::Dts: return std::make_unique<CDTSParser>(host);
    case EParserKind::Subpicture: return std::make_unique<CESPrivateParser>(host);
    case EParserKind::None: break;
  }
  return nullptr;
}

}  // namespace qelps
