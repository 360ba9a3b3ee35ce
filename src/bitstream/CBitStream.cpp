#include "bitstream/CBitStream.h"

#include <algorithm>
#include <new>

#include "bitstream/Crc32.h"

namespace qelps {

int32_t CBitStream::Lock() {
  mutex_.Lock();
  return 0;
}

int32_t CBitStream::Unlock() {
  mutex_.Unlock();
  return 0;
}

int32_t CBitStream::IsEndWithin(int32_t n) {
  // A reader that has just used up its block is placed on the next one first, so the answer
  // does not depend on when the reader last crossed a block boundary.
  if (available_ == 0) SetPosition(bitOffset_, bytePosition_);
  if (available_ >= n) return 0;
  return bytePosition_ + n >= storage_->GetSize() ? 1 : 0;
}

int32_t CBitStream::Gather(uint8_t* destination, int32_t count) {
  const int32_t here = std::min(available_, count);
  if (here > 0) std::memcpy(destination, cursor_, static_cast<size_t>(here));
  if (here == count) return 0;
  return storage_->ReadBytes(destination + here, bytePosition_ + here, count - here);
}

int32_t CBitStream::SlowFixed(int32_t bytes, bool move, uint64_t& value) {
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  if (bytePosition_ > storage_->GetSize() - bytes) return 1;
  uint8_t buffer[8];
  const int32_t r = Gather(buffer, bytes);
  if (r != 0) return r;
  value = LoadBE(buffer, bytes);
  if (move) AdvanceBytes(bytes);
  return 0;
}

int32_t CBitStream::SlowBits(int32_t n, bool move, uint64_t& value) {
  if (n == 0) {
    value = 0;
    return 0;
  }
  if (n < 0 || n > 64) return 1;
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  const int32_t t = bitOffset_ + n;
  const int32_t bytes = (t + 7) >> 3;
  if (bytePosition_ > storage_->GetSize() - bytes) return 1;
  uint8_t buffer[16] = {};
  const int32_t r = Gather(buffer, bytes);
  if (r != 0) return r;
  uint64_t w = LoadBE64(buffer) << bitOffset_;
  if (t > 64) w |= buffer[8] >> (8 - bitOffset_);
  value = w >> (64 - n);
  if (move) {
    AdvanceBytes(t >> 3);
    bitOffset_ = t & 7;
  }
  return 0;
}

int32_t CBitStream::SlowBit(bool move, int32_t& value) {
  const int32_t r = Relocate();
  if (r != 0) return r;
  return move ? ReadBit(value) : PeekBit(value);
}

int32_t CBitStream::ReadBytes(void* destination, int32_t length, int32_t& count) {
  count = 0;
  if (length <= 0) return 0;
  if (!destination) return 1;
  auto* dst = static_cast<uint8_t*>(destination);
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  while (true) {
    if (available_ == 0) return 1;
    const int32_t part = std::min(length - count, available_);
    std::memcpy(dst + count, cursor_, static_cast<size_t>(part));
    count += part;
    if (count == length) {
      AdvanceBytes(part);
      return 0;
    }
    // The end of the data in the middle of a copy ends it with the short count; the bytes
    // copied are consumed in any case.
    AdvanceBytes(part);
    if (bytePosition_ >= storage_->GetSize() || Relocate() != 0) return 0;
  }
}

int32_t CBitStream::Store(const uint8_t* bytes, int32_t count) {
  if (count <= available_) {
    std::memcpy(cursor_, bytes, static_cast<size_t>(count));
    return 0;
  }
  return storage_->WriteBytes(bytes, bytePosition_, count);
}

int32_t CBitStream::WriteFixed(int32_t bytes, uint64_t value) {
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  if (bytePosition_ > storage_->GetSize() - bytes) return 1;
  uint8_t buffer[8];
  for (int32_t i = bytes - 1; i >= 0; --i) {
    buffer[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  const int32_t r = Store(buffer, bytes);
  if (r != 0) return r;
  AdvanceBytes(bytes);
  return 0;
}

int32_t CBitStream::WriteByte(uint8_t value) {
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  *cursor_ = value;
  return SkipBytes(1);
}

int32_t CBitStream::WriteBit(int32_t flag) {
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  const uint8_t mask = static_cast<uint8_t>(0x80u >> bitOffset_);
  *cursor_ = static_cast<uint8_t>(flag ? (*cursor_ | mask) : (*cursor_ & ~mask));
  if (++bitOffset_ < 8) return 0;
  bitOffset_ = 0;
  return SkipBytes(1);
}

int32_t CBitStream::WriteBits(int32_t n, uint64_t value) {
  if (n == 0) return 0;
  if (n < 0 || n > 64) return 1;
  if (available_ == 0) {
    const int32_t r = Relocate();
    if (r != 0) return r;
  }
  const int32_t t = bitOffset_ + n;
  const int32_t bytes = (t + 7) >> 3;
  if (bytePosition_ > storage_->GetSize() - bytes) return 1;
  uint8_t buffer[9];
  int32_t r = Gather(buffer, bytes);
  if (r != 0) return r;
  // Field order: the most significant of the n bits goes to the bit at the position.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t bit = bitOffset_ + i;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
    if ((value >> (n - 1 - i)) & 1) {
      buffer[bit >> 3] |= mask;
    } else {
      buffer[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
  }
  r = Store(buffer, bytes);
  if (r != 0) return r;
  AdvanceBytes(t >> 3);
  bitOffset_ = t & 7;
  return 0;
}

int32_t CBitStream::SetPosition(int32_t bitOffset, int64_t bytePosition) {
  if (bitOffset < 0 || bitOffset > 7 || bytePosition < 0) return 1;
  // Mostly the reader moves within the block it stands in (held and pinned while current):
  // no look-up needed.
  if (currentBlock_ && bytePosition >= currentBlock_->GetStart() && bytePosition < currentBlock_->GetEnd()) {
    bitOffset_ = bitOffset;
    MoveLazy(bytePosition);
    return 0;
  }
  // Or to the start of the next block (the pack parser's step to the next pack).
  if (EnterNextBlock(bytePosition)) {
    bitOffset_ = bitOffset;
    return 0;
  }
  const int64_t size = storage_->GetSize();
  if (bytePosition < size) {
    const int32_t oldBit = bitOffset_;
    const int64_t oldByte = bytePosition_;
    bitOffset_ = bitOffset;
    bytePosition_ = bytePosition;
    const int32_t r = LocateBlock(bytePosition);
    if (r == 1) {
      // Data already discarded: no move (the reader re-locates its old position next time).
      bitOffset_ = oldBit;
      bytePosition_ = oldByte;
    }
    return r;
  }
  if (bytePosition == size && bitOffset == 0) {
    bitOffset_ = 0;
    bytePosition_ = bytePosition;
    available_ = 0;
  }
  return 1;
}

int32_t CBitStream::MoveBytes(int64_t delta) {
  if (available_ == 0) return SetPosition(bitOffset_, bytePosition_ + delta);
  const int64_t q = bytePosition_ + delta;
  const int64_t size = storage_->GetSize();
  if (q < 0 || q > size || (q == size && bitOffset_ != 0)) return 1;
  if (q == size) {
    bytePosition_ = q;
    available_ = 0;
    return 1;
  }
  if (q >= currentBlock_->GetStart() && q < currentBlock_->GetEnd()) {
    bytePosition_ = q;
    cursor_ += delta;
    available_ -= static_cast<int32_t>(delta);
    return 0;
  }
  return SetPosition(bitOffset_, q);
}

int32_t CBitStream::SkipBits(int64_t n) {
  if (n < 0) return 1;
  const int64_t size = storage_->GetSize();
  const int64_t t = bitOffset_ + n;
  const int64_t k = t >> 3;
  const int32_t e = static_cast<int32_t>(t & 7);
  if (bytePosition_ > size - k || (bytePosition_ == size - k && e != 0)) return 1;
  if (k == 0) {
    bitOffset_ = e;
    return 0;
  }
  // The byte move keeps the bit offset, so it must not see the new one beyond the end.
  bitOffset_ = 0;
  const int32_t r = SkipBytes(k);
  bitOffset_ = e;
  return r;
}

int32_t CBitStream::AlignToByte() { return bitOffset_ != 0 ? SkipBits(8 - bitOffset_) : 0; }

int32_t CBitStream::AlignTo(int32_t m) {
  if (m <= 0) return 1;
  const int32_t r = AlignToByte();
  if (r != 0) return r;
  const int64_t rest = bytePosition_ % m;
  return rest != 0 ? SkipBytes(m - rest) : 0;
}

int32_t CBitStream::Attach(CStreamStorage* storage) {
  RefPtr<CStreamStorage> next;
  try {
    next = storage ? RefPtr<CStreamStorage>(storage) : CStreamStorage::Create();
  } catch (const std::bad_alloc&) {
    return CStreamStorage::kOutOfMemory;
  }
  if (next.Get() == storage_) return Rewind();
  const int32_t r = next->RegisterReader(this);
  if (r != 0) return r;
  Rewind();
  storage_->UnregisterReader(this);
  storage_->Release();
  storage_ = next.Detach();
  return 0;
}

int32_t CBitStream::ReleaseConsumed() {
  if (bytePosition_ <= 0) return 0;
  return storage_->DiscardBefore(bytePosition_ - 1);
}

int32_t CBitStream::ComputeCrc32(int32_t n, int64_t start, uint32_t& crc) {
  int32_t r = SetPosition(0, start);
  if (r != 0) return r;
  if (n < 0 || start > storage_->GetSize() - n) return 1;
  uint32_t value = 0xFFFFFFFFu;
  int32_t left = n;
  while (left > 0) {
    if (available_ == 0) {
      r = Relocate();
      if (r != 0) return r;
    }
    const int32_t part = std::min(left, available_);
    value = Crc32Update(value, cursor_, static_cast<size_t>(part));
    AdvanceBytes(part);
    left -= part;
  }
  crc = value;
  return 0;
}

}  // namespace qelps
