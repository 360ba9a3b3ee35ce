/*
 * Converts an audio format block between its fields and packed little-endian bytes. Write and Read
 * must name the fields in the same order, since the cursors only move forward and no field has an
 * offset of its own; together the fields take 18 bytes. Parse checks the length, while Read and
 * Write leave that to the caller.
 */
#include "samples/TAudioFormatBlock.h"

namespace qelps {

namespace {

// Little-endian field cursor: the block's layout is the order of the calls below.
class CLittleEndianWriter {
 public:
  explicit CLittleEndianWriter(uint8_t* p) noexcept : p_(p) {}
  void U16(uint16_t v) noexcept {
    *p_++ = static_cast<uint8_t>(v);
    *p_++ = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v) noexcept {
    U16(static_cast<uint16_t>(v));
    // Low half first: 0x0000AC44 is written as 44 AC 00 00.
    U16(static_cast<uint16_t>(v >> 16));
  }

 private:
  uint8_t* p_;
};

class CLittleEndianReader {
 public:
  explicit CLittleEndianReader(const uint8_t* p) noexcept : p_(p) {}
  uint16_t U16() noexcept {
    const uint16_t v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
    p_ += 2;
    return v;
  }
  uint32_t U32() noexcept {
    // Read in a statement of its own, because the operands of | have no fixed evaluation order and
    // each U16 call moves p_.
    const uint32_t low = U16();
    return low | (uint32_t{U16()} << 16);
  }

 private:
  const uint8_t* p_;
};

}  // namespace

void TAudioFormatBlock::Write(uint8_t* out) const noexcept {
  CLittleEndianWriter w(out);
  w.U16(formatTag);
  w.U16(channels);
  w.U32(samplesPerSec);
  w.U32(avgBytesPerSec);
  w.U16(blockAlign);
  w.U16(bitsPerSample);
  w.U16(extraSize);
}

TAudioFormatBlock TAudioFormatBlock::Read(const uint8_t* in) noexcept {
  CLittleEndianReader r(in);
  TAudioFormatBlock b;
  b.formatTag = r.U16();
  b.channels = r.U16();
  b.samplesPerSec = r.U32();
  b.avgBytesPerSec = r.U32();
  b.blockAlign = r.U16();
  b.bitsPerSample = r.U16();
  b.extraSize = r.U16();
  return b;
}

bool TAudioFormatBlock::Parse(const uint8_t* data, std::size_t size, TAudioFormatBlock& out) noexcept {
  if (!data || size < kSize) return false;
  const TAudioFormatBlock b = Read(data);
  // The extra size comes from the data itself, so the whole block length can be checked only after
  // the fixed part is read; out stays untouched on failure.
  if (size < b.PayloadOffset()) return false;
  out = b;
  return true;
}

}  // namespace qelps
