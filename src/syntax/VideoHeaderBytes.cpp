/*
 * Lets the header readers that work on a CBitStream parse a plain span of bytes. Each wrapper
 * passes its span to OverBytes, which copies it into a temporary storage, runs one reader over it
 * and returns that reader's answer, while the parsed fields go to out. StartCodeAt stands apart:
 * it looks at four bytes in place and copies nothing.
 */
#include "syntax/VideoHeaderBytes.h"

#include <algorithm>
#include <limits>

#include "bitstream/CBitStream.h"
#include "platform/CRefCounted.h"
#include "storage/CStreamStorage.h"

namespace qelps {

namespace {

template <class Read>
auto OverBytes(const uint8_t* p, size_t n, Read read) {
  RefPtr<CStreamStorage> storage = MakeRef<CStreamStorage>();
  // A null or empty span still runs the reader, over an empty storage, so the reader itself
  // decides the answer.
  if (p != nullptr && n > 0) {
    // Append takes an int32_t count, so a longer span is cut to 2^31 - 1 bytes.
    const size_t bytes = std::min<size_t>(n, std::numeric_limits<int32_t>::max());
    storage->Append(p, static_cast<int32_t>(bytes));
  }
  CBitStream reader(storage.Get());
  return read(reader);
}

}  // namespace

uint32_t StartCodeAt(const uint8_t* p, size_t n) noexcept {
  if (p == nullptr || n < size_t(mpeg12::kStartCodeBytes)) return 0;
  const uint32_t w = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  // 00 00 01 B3 gives 0x000001B3; 0 is free to mean no code because the prefix holds a 1.
  return (w & mpeg12::kStartCodePrefixMask) == mpeg12::kStartCodePrefix ? w : 0;
}

bool ReadSequenceHeaderBytes(const uint8_t* p, size_t n, mpeg12::TSequenceHeader& out) {
  return OverBytes(p, n, [&](CBitStream& r) { return mpeg12::ReadSequenceHeader(r, out); });
}

bool ReadPictureHeaderBytes(const uint8_t* p, size_t n, mpeg12::TPictureHeader& out) {
  return OverBytes(p, n, [&](CBitStream& r) { return mpeg12::ReadPictureHeader(r, out); });
}

mpeg4::EVolResult ReadVideoObjectLayerBytes(const uint8_t* p, size_t n, mpeg4::TVideoObjectLayer& out) {
  return OverBytes(p, n, [&](CBitStream& r) { return mpeg4::ReadVideoObjectLayer(r, out); });
}

bool ReadGroupOfVopBytes(const uint8_t* p, size_t n, mpeg4::TGroupOfVop& out) {
  return OverBytes(p, n, [&](CBitStream& r) { return mpeg4::ReadGroupOfVop(r, out); });
}

bool ReadVopHeaderBytes(const uint8_t* p, size_t n, int timeIncrementBits, mpeg4::TVopHeader& out) {
  return OverBytes(p, n, [&](CBitStream& r) { return mpeg4::ReadVopHeader(r, timeIncrementBits, out); });
}

}  // namespace qelps
