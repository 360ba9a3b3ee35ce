#pragma once

#include <cstdint>
#include <cstring>

#include "bitstream/CStreamReader.h"
#include "platform/CMutex.h"

namespace qelps {

// Reads bits (most significant first), bytes and big-endian integers from a storage, peeks at
// the same without moving, skips, seeks, aligns and overwrites bytes in place.
//
// Results: 0 done; 1 the data needed is not there (end of data, a position outside the data,
// a block that cannot be located); a storage failure (3) is passed on. A read or peek that
// answers nonzero changes neither the position nor its destination, so the same call
// succeeds once more data has been appended; consuming the last bytes of the data answers 0.
// Positioning operations (and WriteByte/WriteBit, which end with a skip) that land exactly
// on the end of the data answer 1 but do move there; a target beyond the end, or in data
// already discarded, changes nothing.
//
// Reads inside the current block take the inline paths below; only block crossings go
// through the storage. Not safe for concurrent use; Lock/Unlock offer the reader's mutex.
//
// Every read and peek (not ReadBytes) also records its result in LastResult, so that a
// series of reads can be checked once at the end.
class CBitStream : public CStreamReader {
 public:
  // Attaches to storage, or to a new empty storage when none is given. Throws std::bad_alloc.
  // Also usable as a plain value (on the stack or as a member) when nobody takes a reference.
  ~CBitStream() override = default;
  explicit CBitStream(CStreamStorage* storage = nullptr) : CStreamReader(storage) {}
  static RefPtr<CBitStream> Create(CStreamStorage* storage = nullptr) {
    return MakeRef<CBitStream>(storage);
  }

  // --- state --------------------------------------------------------------------------
  int64_t GetSize() const noexcept { return storage_->GetSize(); }
  int64_t GetRemaining() const noexcept { return storage_->GetSize() - bytePosition_; }
  int64_t GetBytePosition() const noexcept { return bytePosition_; }
  int32_t GetBitOffset() const noexcept { return bitOffset_; }
  void GetPosition(int64_t& bytePosition, int32_t& bitOffset) const noexcept {
    bytePosition = bytePosition_;
    bitOffset = bitOffset_;
  }
  // 0 when the current block holds at least n more bytes; otherwise 1 when the data ends
  // within n bytes (position + n >= size), else 0.
  int32_t IsEndWithin(int32_t n);
  // 1 when position + n >= size, else 0.
  int32_t IsEndWithin(int64_t n) noexcept {
    return bytePosition_ + n >= storage_->GetSize() ? 1 : 0;
  }
  int32_t GetLastResult() const noexcept { return lastResult_; }
  void SetLastResult(int32_t result) noexcept { lastResult_ = result; }

  int32_t Lock();
  int32_t Unlock();

  // --- reads (n from 0 to 64 bits; the destination gets the low bits) ---------------------
  int32_t ReadBits(int32_t n, uint64_t& value) { return lastResult_ = Bits(n, true, value); }
  int32_t ReadBits(int32_t n, uint32_t& value) { return Narrow<&CBitStream::ReadBits>(n, value); }
  int32_t ReadBits(int32_t n, uint16_t& value) { return Narrow<&CBitStream::ReadBits>(n, value); }
  int32_t ReadBits(int32_t n, uint8_t& value) { return Narrow<&CBitStream::ReadBits>(n, value); }
  int32_t ReadBits(int32_t n, int32_t& value) { return Narrow<&CBitStream::ReadBits>(n, value); }
  int32_t ReadBit(int32_t& value) {
    if (available_ > 0) {
      value = (*cursor_ >> (7 - bitOffset_)) & 1;
      if (++bitOffset_ == 8) {
        bitOffset_ = 0;
        AdvanceBytes(1);
      }
      return lastResult_ = 0;
    }
    return lastResult_ = SlowBit(true, value);
  }
  int32_t ReadByte(uint8_t& value) {
    if (available_ > 0) {
      value = *cursor_;
      AdvanceBytes(1);
      return lastResult_ = 0;
    }
    return lastResult_ = SlowValue(1, true, value);
  }
  // Copies up to length bytes; count receives how many. Reaching the end of data in the
  // middle is not an error (0 with a short count); 1 when nothing could be copied.
  int32_t ReadBytes(void* destination, int32_t length, int32_t& count);
  int32_t ReadUInt16(uint16_t& value) { return lastResult_ = Fixed<2>(true, value); }
  int32_t ReadUInt24(uint32_t& value) { return lastResult_ = Fixed<3>(true, value); }
  int32_t ReadUInt32(uint32_t& value) { return lastResult_ = Fixed<4>(true, value); }
  int32_t ReadUInt64(uint64_t& value) { return lastResult_ = Fixed<8>(true, value); }

  // --- peeks: as the reads, without moving --------------------------------------------
  int32_t PeekBits(int32_t n, uint64_t& value) { return lastResult_ = Bits(n, false, value); }
  int32_t PeekBits(int32_t n, uint32_t& value) { return Narrow<&CBitStream::PeekBits>(n, value); }
  int32_t PeekBits(int32_t n, uint16_t& value) { return Narrow<&CBitStream::PeekBits>(n, value); }
  int32_t PeekBits(int32_t n, uint8_t& value) { return Narrow<&CBitStream::PeekBits>(n, value); }
  int32_t PeekBits(int32_t n, int32_t& value) { return Narrow<&CBitStream::PeekBits>(n, value); }
  int32_t PeekBit(int32_t& value) {
    if (available_ > 0) {
      value = (*cursor_ >> (7 - bitOffset_)) & 1;
      return lastResult_ = 0;
    }
    return lastResult_ = SlowBit(false, value);
  }
  int32_t PeekByte(uint8_t& value) {
    if (available_ > 0) {
      value = *cursor_;
      return lastResult_ = 0;
    }
    return lastResult_ = SlowValue(1, false, value);
  }
  int32_t PeekUInt16(uint16_t& value) { return lastResult_ = Fixed<2>(false, value); }
  int32_t PeekUInt24(uint32_t& value) { return lastResult_ = Fixed<3>(false, value); }
  int32_t PeekUInt32(uint32_t& value) { return lastResult_ = Fixed<4>(false, value); }
  int32_t PeekUInt64(uint64_t& value) { return lastResult_ = Fixed<8>(false, value); }

  // --- writes: overwrite bytes the storage holds, never extend it -----------------------
  int32_t WriteBits(int32_t n, uint64_t value);
  int32_t WriteBit(int32_t flag);
  // Answers the skip past the byte: 1 when that lands on the end of the data.
  int32_t WriteByte(uint8_t value);
  int32_t WriteUInt16(uint16_t value) { return WriteFixed(2, value); }
  int32_t WriteUInt24(uint32_t value) { return WriteFixed(3, value & 0xFFFFFFu); }
  int32_t WriteUInt32(uint32_t value) { return WriteFixed(4, value); }
  int32_t WriteUInt64(uint64_t value) { return WriteFixed(8, value); }

  // --- positioning ----------------------------------------------------------------------
  int32_t SkipBits(int64_t n);
  // Relative byte move, forwards or backwards; keeps the bit offset.
  int32_t MoveBytes(int64_t delta);
  // Forward byte move (n >= 0; a negative n answers 1).
  int32_t SkipBytes(int64_t n) {
    if (n >= 0 && n < available_) {
      cursor_ += n;
      available_ -= static_cast<int32_t>(n);
      bytePosition_ += n;
      return 0;
    }
    return n < 0 ? 1 : MoveBytes(n);
  }
  // Absolute seek; bitOffset from 0 to 7.
  int32_t SetPosition(int32_t bitOffset, int64_t bytePosition);
  // Always answers 1 and leaves the reader at the end with no current data.
  int32_t SeekToEnd() { return SetPosition(0, storage_->GetSize()); }
  int32_t AlignToByte();
  // Aligns to the next multiple of m bytes (m >= 1), after aligning to a byte.
  int32_t AlignTo(int32_t m);

  // --- storage housekeeping ---------------------------------------------------------------
  // Rewinds, leaves the current storage and attaches to storage (a new empty one when none).
  int32_t Attach(CStreamStorage* storage);
  // Lets the storage drop the blocks wholly before the byte just before the position.
  int32_t ReleaseConsumed();
  // MSB-first CRC-32 (0x04C11DB7, start 0xFFFFFFFF, no final inversion) over n bytes from
  // start; the reader ends after them.
  int32_t ComputeCrc32(int32_t n, int64_t start, uint32_t& crc);

 protected:
  // Re-locates a reader without current data. 0 when it now stands on data.
  int32_t Relocate() {
    const int32_t r = SetPosition(bitOffset_, bytePosition_);
    if (r != 0) return r;
    return available_ > 0 ? 0 : 1;
  }
  // Copies count bytes at the position (crossing blocks) without moving.
  int32_t Gather(uint8_t* destination, int32_t count);

  int32_t lastResult_ = 0;

 private:
  static uint64_t LoadBE(const uint8_t* p, int bytes) noexcept {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
  }
  static uint64_t LoadBE64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  }
  // A narrow destination receives the low bits, and only on success.
  template <int32_t (CBitStream::*Op)(int32_t, uint64_t&), class T>
  int32_t Narrow(int32_t n, T& value) {
    uint64_t wide = 0;
    const int32_t r = (this->*Op)(n, wide);
    if (r == 0) value = static_cast<T>(wide);
    return r;
  }
  template <class T>
  int32_t SlowValue(int32_t bytes, bool move, T& value) {
    uint64_t v = 0;
    const int32_t r = SlowFixed(bytes, move, v);
    if (r == 0) value = static_cast<T>(v);
    return r;
  }
  template <int Bytes, class T>
  int32_t Fixed(bool move, T& value) {
    if (available_ >= Bytes) {
      if constexpr (Bytes == 2) {
        value = static_cast<T>((cursor_[0] << 8) | cursor_[1]);
      } else if constexpr (Bytes == 3) {
        value = static_cast<T>((uint32_t{cursor_[0]} << 16) | (uint32_t{cursor_[1]} << 8) | cursor_[2]);
      } else if constexpr (Bytes == 4) {
        uint32_t v;
        std::memcpy(&v, cursor_, 4);
        value = static_cast<T>(__builtin_bswap32(v));
      } else {
        value = static_cast<T>(LoadBE64(cursor_));
      }
      if (move) AdvanceBytes(Bytes);
      return 0;
    }
    return SlowValue(Bytes, move, value);
  }
  // n bits at the position; inline when the bytes lie in the current block.
  int32_t Bits(int32_t n, bool move, uint64_t& value) {
    const int32_t t = bitOffset_ + n;
    if (n > 0 && n <= 64 && available_ >= 8 + (t > 64)) {
      uint64_t w = LoadBE64(cursor_) << bitOffset_;
      if (t > 64) w |= cursor_[8] >> (8 - bitOffset_);
      value = w >> (64 - n);
      if (move) {
        cursor_ += t >> 3;
        available_ -= t >> 3;
        bytePosition_ += t >> 3;
        bitOffset_ = t & 7;
      }
      return 0;
    }
    return SlowBits(n, move, value);
  }
  int32_t SlowBits(int32_t n, bool move, uint64_t& value);
  int32_t SlowBit(bool move, int32_t& value);
  int32_t SlowFixed(int32_t bytes, bool move, uint64_t& value);
  int32_t WriteFixed(int32_t bytes, uint64_t value);
  int32_t Store(const uint8_t* bytes, int32_t count);

  CMutex mutex_;
};

}  // namespace qelps
