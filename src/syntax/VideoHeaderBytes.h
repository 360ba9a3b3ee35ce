#pragma once
// The video header readers over a byte span, for hosts that hold a header's bytes rather than
// a bit stream: each takes the bytes right after the header's start code and reads them with
// the one reader of that layout (MPEG12VideoSyntax.h, MPEG4VideoSyntax.h). The bytes are
// copied into a private storage; may throw std::bad_alloc.

#include <cstddef>
#include <cstdint>

#include "syntax/MPEG12VideoSyntax.h"
#include "syntax/MPEG4VideoSyntax.h"

namespace qelps {

bool ReadSequenceHeaderBytes(const uint8_t* p, size_t n, mpeg12::TSequenceHeader& out);
bool ReadPictureHeaderBytes(const uint8_t* p, size_t n, mpeg12::TPictureHeader& out);
mpeg4::EVolResult ReadVideoObjectLayerBytes(const uint8_t* p, size_t n, mpeg4::TVideoObjectLayer& out);
bool ReadGroupOfVopBytes(const uint8_t* p, size_t n, mpeg4::TGroupOfVop& out);
bool ReadVopHeaderBytes(const uint8_t* p, size_t n, int timeIncrementBits, mpeg4::TVopHeader& out);

// The 32-bit start code (00 00 01 xx) opening p, or 0 when p opens none.
uint32_t StartCodeAt(const uint8_t* p, size_t n) noexcept;

}  // namespace qelps
