#include "demux/VideoSyntaxProbe.h"

#include "syntax/MPEG12VideoSyntax.h"
#include "syntax/MPEG4VideoSyntax.h"
#include "syntax/StreamIds.h"

namespace qelps {

namespace {

// Start code identifiers (ISO/IEC 14496-2 table 6-3, ISO/IEC 13818-2 table 6-1).
constexpr uint8_t kVisualObjectSequence = StartCodeValue(mpeg4::kVisualObjectSequenceStart);
constexpr uint8_t kVop = StartCodeValue(mpeg4::kVopStart);
// GOV in MPEG-4, so decisive only with what follows
constexpr uint8_t kSequenceHeader = StartCodeValue(mpeg12::kSequenceHeaderCode);
constexpr uint8_t kSequenceEnd = StartCodeValue(mpeg12::kSequenceEndCode);
constexpr uint8_t kGroupOfPictures = StartCodeValue(mpeg12::kGroupStartCode);
constexpr uint8_t kExtension = StartCodeValue(mpeg12::kExtensionStartCode);  // visual object in MPEG-4
constexpr uint8_t kPicture = StartCodeValue(mpeg12::kPictureStartCode);      // video object 0 in MPEG-4
constexpr uint8_t kLastVideoObject = StartCodeValue(mpeg4::kVideoObjectLast);
constexpr uint8_t kFirstLayer = StartCodeValue(mpeg4::kVideoObjectLayerFirst);
constexpr uint8_t kLastLayer = StartCodeValue(mpeg4::kVideoObjectLayerLast);
constexpr uint8_t kLastSlice = StartCodeValue(mpeg12::kSliceStartCodeLast);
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
