#include "demux/VideoSyntaxProbe.h"

namespace qelps {

namespace {

// Start code identifiers (ISO/IEC 14496-2 table 6-3, ISO/IEC 13818-2 table 6-1).
constexpr uint8_t kVisualObjectSequence = 0xB0;
constexpr uint8_t kVop = 0xB6;
constexpr uint8_t kSequenceHeader = 0xB3;  // GOV in MPEG-4, so decisive only with what follows
constexpr uint8_t kSequenceEnd = 0xB7;
constexpr uint8_t kGroupOfPictures = 0xB8;
constexpr uint8_t kExtension = 0xB5;       // visual object in MPEG-4
constexpr uint8_t kPicture = 0x00;         // video object 0 in MPEG-4
constexpr uint8_t kLastVideoObject = 0x1F;
constexpr uint8_t kFirstLayer = 0x20;
constexpr uint8_t kLastLayer = 0x2F;
constexpr uint8_t kLastSlice = 0xAF;
constexpr int kNone = -1;

}  // namespace

EVideoSyntax ProbeVideoSyntax(const uint8_t* d, size_t n) noexcept {
  if (!d) return EVideoSyntax::Unknown;
  int previous = kNone;
  for (size_t p = 0; p + 4 <= n; ++p) {
    if (d[p] != 0 || d[p + 1] != 0 || d[p + 2] != 1) continue;
    const uint8_t id = d[p + 3];
    p += 3;
    if (id == kVisualObjectSequence || id == kVop) return EVideoSyntax::Mpeg4;
    if (id == kSequenceEnd || id == kGroupOfPictures) return EVideoSyntax::Mpeg12;
    if (id > kLastLayer && id <= kLastSlice) return EVideoSyntax::Mpeg12;
    if (id >= kFirstLayer && id <= kLastLayer && previous != kNone && previous <= kLastVideoObject)
      return EVideoSyntax::Mpeg4;
    if (id != kPicture && id <= kLastSlice && (previous == kPicture || previous == kExtension))
      return EVideoSyntax::Mpeg12;
    // A sequence header (MPEG-1/2) is 0xB3 followed by its fields, a GOV (MPEG-4) as well:
    // they are told apart by what follows, a GOP or picture start in MPEG-1/2.
    if (previous == kSequenceHeader && (id == kGroupOfPictures || id == kPicture)) return EVideoSyntax::Mpeg12;
    previous = id;
  }
  return EVideoSyntax::Unknown;
}

}  // namespace qelps
