#pragma once
// Tells MPEG-4 visual from MPEG-1/2 video by the start codes in a piece of a video stream,
// for a program stream that names neither in a program stream map.

#include <cstddef>
#include <cstdint>

namespace qelps {

enum class EVideoSyntax { Unknown, Mpeg12, Mpeg4 };

// The first start code that only one of the two syntaxes uses decides: a visual object
// sequence or VOP start, or a video object followed by a VOL, say MPEG-4; a sequence header,
// GOP, sequence end, slice beyond the VOL range, or a slice directly after a picture or an
// extension start code say MPEG-1/2. Unknown when none is present.
EVideoSyntax ProbeVideoSyntax(const uint8_t* data, size_t size) noexcept;

}  // namespace qelps
