#include "esparse/ParserFactory.h"

#include "esparse/CAC3Parser.h"
#include "esparse/CDTSParser.h"
#include "esparse/CESPrivateParser.h"
#include "esparse/CMPEG12Parser.h"
#include "esparse/CMPEG4Parser.h"
#include "esparse/CMPParser.h"
#include "esparse/CPCMParser.h"
#include "esparse/CParser.h"

namespace qelps {

namespace {

constexpr uint8_t kVideoIdMask = 0xF0;
constexpr uint8_t kVideoIds = 0xE0;
constexpr uint8_t kVideoNumberMask = 0x0F;
constexpr uint8_t kMpegAudioIdMask = 0xE0;
constexpr uint8_t kMpegAudioIds = 0xC0;
constexpr uint8_t kMpegAudioNumberMask = 0x1F;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kAudioSubMask = 0xF8;
constexpr uint8_t kLpcmSubIds = 0xA0;
constexpr uint8_t kAc3SubIds = 0x80;
constexpr uint8_t kDtsSubIds = 0x88;
constexpr uint8_t kSubpictureSubMask = 0xE0;
constexpr uint8_t kSubpictureSubIds = 0x20;
constexpr uint8_t kSubNumberMask = 0x07;
constexpr int32_t kExtTypeMpegAudioExt = 2;

}  // namespace

TStreamKind ClassifyStream(uint16_t streamId, int32_t extType) {
  const auto id = static_cast<uint8_t>(streamId >> 8);
  const auto sub = static_cast<uint8_t>(streamId & 0xFF);
  const auto kind = [](int32_t cls, int32_t format, uint8_t value, uint8_t mask,
                       EParserKind parser) {
    return TStreamKind{cls, format, static_cast<uint8_t>(value & mask), parser};
  };
  if ((id & kVideoIdMask) == kVideoIds) {
    if (extType != 0) {
      return kind(kStreamClassVideo, kVideoFormatMpeg4, id, kVideoNumberMask,
                  EParserKind::Mpeg4Video);
    }
    return kind(kStreamClassVideo, kVideoFormatMpeg12, id, kVideoNumberMask,
                EParserKind::Mpeg12Video);
  }
  if ((id & kMpegAudioIdMask) == kMpegAudioIds) {
    const int32_t format =
        extType == kExtTypeMpegAudioExt ? kAudioFormatMpegExt : kAudioFormatMpeg;
    return kind(kStreamClassAudio, format, id, kMpegAudioNumberMask, EParserKind::MpegAudio);
  }
  if (id == kPrivateStream1) {
    if ((sub & kAudioSubMask) == kLpcmSubIds) {
      return kind(kStreamClassAudio, kAudioFormatLpcm, sub, kSubNumberMask, EParserKind::Lpcm);
    }
    if ((sub & kAudioSubMask) == kAc3SubIds) {
      return kind(kStreamClassAudio, kAudioFormatAc3, sub, kSubNumberMask, EParserKind::Ac3);
    }
    if ((sub & kAudioSubMask) == kDtsSubIds) {
      return kind(kStreamClassAudio, kAudioFormatDts, sub, kSubNumberMask, EParserKind::Dts);
    }
    if ((sub & kSubpictureSubMask) == kSubpictureSubIds) {
      return kind(kStreamClassOther, 0, sub, kSubNumberMask, EParserKind::Subpicture);
    }
  }
  return {};  // class 3, no parser
}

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
