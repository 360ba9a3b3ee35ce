#include "storage/CStreamStorage.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "storage/IStreamReader.h"
#include "platform/disc/CDiscFileSystem.h"
#include "storage/CVobLog.h"
#include "storage/CVobSet.h"
#include "qelps/Variant.h"

namespace qelps {

CStreamStorage::~CStreamStorage() { Clear(); }

int64_t CStreamStorage::GetStart() const noexcept {
  return head_ == blocks_.size() ? size_ : blocks_[head_]->GetStart();
}

int32_t CStreamStorage::Lock() {
  mutex_.Lock();
  return 0;
}

int32_t CStreamStorage::Unlock() {
  mutex_.Unlock();
  return 0;
}

void CStreamStorage::MakeRoom(size_t more) {
  const size_t held = blocks_.size() - head_;
  if (head_ >= held && held + more <= blocks_.capacity()) {
    // At least half the list is entries of discarded blocks: moving the held ones to the
    // front costs no more than the discards that made the room.
    blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
    return;
  }
  // Geometric growth: appending one block at a time stays linear in the block count.
  blocks_.reserve(std::max(blocks_.size() + more, blocks_.capacity() * 2));
}

void CStreamStorage::PushAll(std::vector<RefPtr<CStreamAllocBlock>>& blocks) {
  Reserve(blocks.size());
  for (auto& block : blocks) {
    block->start_ = size_;
    size_ += block->size_;
    blocks_.push_back(std::move(block));
  }
}

int32_t CStreamStorage::Append(const void* data, int32_t bytes, bool copy, IUnknown* owner) {
  if (bytes <= 0 || !data) return 0;
  try {
    if (copy) {
      Push(pool_ ? pool_->NewCopy(data, bytes) : CStreamAllocBlock::NewCopy(data, bytes));
    } else if (owner) {
      Push(pool_ ? pool_->NewOwned(const_cast<void*>(data), bytes, owner)
                 : CStreamAllocBlock::NewOwned(const_cast<void*>(data), bytes, owner, nullptr));
    } else {
      std::unique_ptr<uint8_t[]> taken(static_cast<uint8_t*>(const_cast<void*>(data)));
      RefPtr<CStreamAllocBlock> block = CStreamAllocBlock::NewTaken(std::move(taken), bytes);
      Push(std::move(block));
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendAligned(const void* data, int64_t bytes, int32_t alignment) {
  if (bytes <= 0 || !data || alignment <= 0) return 0;
  const auto* from = static_cast<const uint8_t*>(data);
  try {
    Reserve(static_cast<size_t>(bytes / alignment + 2));
    while (bytes > 0) {
      const int64_t room = alignment - size_ % alignment;
      const auto n = static_cast<int32_t>(std::min(room, bytes));
      Push(pool_ ? pool_->NewCopy(from, n) : CStreamAllocBlock::NewCopy(from, n));
      from += n;
      bytes -= n;
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendTaken(std::unique_ptr<uint8_t[]> data, int32_t bytes) {
  if (bytes <= 0 || !data) return 0;
  try {
    Push(CStreamAllocBlock::NewTaken(std::move(data), bytes));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendNew(int32_t bytes, uint8_t** address) {
  if (address) *address = nullptr;
  if (bytes <= 0) return 0;
  try {
    RefPtr<CStreamAllocBlock> block = CStreamAllocBlock::NewHeap(bytes);
    uint8_t* at = block->GetAddress();
    Push(std::move(block));
    if (address) *address = at;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendCopyAsArray(const void* data, int32_t bytes) {
  if (bytes <= 0 || !data) return 0;
  SAFEARRAY* array =
      SafeArrayFromBytes(static_cast<const uint8_t*>(data), static_cast<uint32_t>(bytes));
  if (!array) return kOutOfMemory;
  return AppendArray(array, bytes);
}

int32_t CStreamStorage::AppendArray(SAFEARRAY* array, int32_t bytes) {
  if (!array) return 0;
  const int32_t held = static_cast<int32_t>(std::min<uint32_t>(SafeArrayCount(array), INT32_MAX));
  bytes = std::min(bytes, held);
  if (bytes <= 0) {
    SafeArrayDestroy(array);
    return 0;
  }
  RefPtr<CStreamAllocBlock> block;
  try {
    block = CStreamAllocBlock::NewOwned(array->pvData, bytes, nullptr, array);
  } catch (const std::bad_alloc&) {
    SafeArrayDestroy(array);
    return kOutOfMemory;
  }
  try {
    Push(std::move(block));  // on failure the block destroys the array with itself
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendStatic(void* data, int32_t bytes) {
  if (bytes <= 0 || !data) return 0;
  try {
    Push(CStreamAllocBlock::NewForeign(data, bytes));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendToFile(const void* data, int32_t bytes, int32_t& written) {
  written = 0;
  if (files_.empty()) return kNotFound;
  if (bytes <= 0 || !data) return 0;
  CStreamFileInfo* file = files_.back().Get();
  try {
    Reserve(static_cast<size_t>(bytes / file->GetBlockSize() + 2));
    const int64_t at = file->GetFileSize();
    const int32_t r = file->AppendBytes(data, bytes, written);
    std::vector<RefPtr<CStreamAllocBlock>> blocks = file->MakeBlocks(at, written);
    PushAll(blocks);
    return r;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

int32_t CStreamStorage::ExtendFile(int64_t bytes, int64_t& added) {
  added = 0;
  if (files_.empty()) return kNotFound;
  if (bytes <= 0) return 0;
  CStreamFileInfo* file = files_.back().Get();
  try {
    const int64_t at = file->GetFileSize();
    std::vector<RefPtr<CStreamAllocBlock>> blocks = file->MakeBlocks(at, bytes);
    Reserve(blocks.size());
    if (file->Extend(bytes) != 0) return kFileError;
    PushAll(blocks);
    added = bytes;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::OpenFile(const char* path, int32_t kind) {
  if (kind == CStreamFileInfo::kKindVobSet) {
    std::shared_ptr<IDiscFileSystem> files;
    try {
      files = std::make_shared<CDiscFileSystem>();
    } catch (const std::bad_alloc&) {
      return kCreateFailed;
    }
    return OpenVobSet(path, std::move(files), CVobLog::DefaultDirectory());
  }
  try {
    RefPtr<CStreamFileInfo> file;
    const int32_t r = CStreamFileInfo::Open(path, kind, file);
    if (r != 0) return r;
    std::vector<RefPtr<CStreamAllocBlock>> blocks = file->MakeBlocks(0, file->GetFileSize());
    files_.reserve(files_.size() + 1);
    Reserve(blocks.size());
    files_.push_back(std::move(file));
    PushAll(blocks);
  } catch (const std::bad_alloc&) {
    return kCreateFailed;
  }
  return 0;
}

int32_t CStreamStorage::CreateFile(const char* path, int32_t kind) {
  if (kind == CStreamFileInfo::kKindVobSet) return kNotFound;
  try {
    files_.reserve(files_.size() + 1);
    RefPtr<CStreamFileInfo> file;
    const int32_t r = CStreamFileInfo::Create(path, kind, file);
    if (r != 0) return r;
    files_.push_back(std::move(file));
  } catch (const std::bad_alloc&) {
    return kCreateFailed;
  }
  return 0;
}

int32_t CStreamStorage::OpenVobSet(const char* path, std::shared_ptr<IDiscFileSystem> files,
                                   const std::string& logDirectory) {
  try {
    files_.reserve(files_.size() + 1);
    RefPtr<CStreamFileInfo> file;
    const int32_t r = CStreamFileInfo::OpenVobSet(path, std::move(files), logDirectory, file);
    if (r != 0) return r;
    std::vector<RefPtr<CStreamAllocBlock>> blocks = file->MakeBlocks(0, file->GetFileSize());
    Reserve(blocks.size());
    files_.push_back(std::move(file));
    PushAll(blocks);
  } catch (const std::bad_alloc&) {
    return kCreateFailed;
  }
  return 0;
}

int32_t CStreamStorage::SetPreset(int32_t kind) {
  for (auto& file : files_) {
    if (CVobSet* set = file->GetVobSet()) set->SetPreset(kind);
  }
  return 0;
}

int32_t CStreamStorage::AppendStorage(CStreamStorage* other) {
  if (!other) return kOutside;
  return AppendRange(other, other->GetStart(), other->GetSize() - other->GetStart());
}

int32_t CStreamStorage::AppendRange(CStreamStorage* other, int64_t start, int64_t length) {
  if (!other) return kOutside;
  if (length <= 0) return 0;
  if (start < other->GetStart() || start > other->size_ - length) return kOutside;
  const int64_t end = start + length;
  const int32_t first = other->FindBlock(start);
  if (first < 0) return 0;
  int32_t last = first;
  while (last + 1 < other->GetBlockCount() && other->GetBlock(last + 1)->GetStart() < end) ++last;
  const int64_t sizeBefore = size_;
  size_t countBefore = blocks_.size();
  try {
    // Room first, so that other may be this storage: the list does not change while the
    // range is referenced (block indices survive making room), and the blocks appended lie
    // behind the range.
    Reserve(static_cast<size_t>(last - first + 1));
    countBefore = blocks_.size();
    for (int32_t i = first; i <= last; ++i) {
      CStreamAllocBlock* source = other->GetBlock(i);
      const int64_t from = std::max(start, source->GetStart());
      const int64_t to = std::min(end, source->GetEnd());
      Push(CStreamAllocBlock::NewReference(source, from - source->GetStart(), static_cast<int32_t>(to - from),
                                           pool_.Get()));
    }
  } catch (const std::bad_alloc&) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(countBefore), blocks_.end());
    size_ = sizeBefore;
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendBlockOf(CStreamStorage* other, int32_t index) {
  if (!other) return kOutside;
  CStreamAllocBlock* source = other->GetBlock(index);
  if (!source) return kOutside;
  try {
    Push(CStreamAllocBlock::NewReference(source, 0, source->GetSize(), pool_.Get()));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::AppendReference(CStreamAllocBlock* source, int64_t offset, int32_t size) {
  if (!source || offset < 0 || size < 0 || offset > source->GetSize() - size) return kOutside;
  if (size == 0) return 0;
  try {
    // What NewReference does, without its detour: the pool of the block holding the bytes,
    // else the storage's (one reference per packet queued to a framer comes here).
    const CStreamAllocBlock* holder = source->state_ == CStreamAllocBlock::kStateReference ? source->link_.Get() : source;
    if (CStreamBlockPool* from = holder->pool_ ? holder->pool_.Get() : pool_.Get()) {
      Push(from->NewReference(source, offset, size));
    } else {
      Push(CStreamAllocBlock::NewReference(source, offset, size));
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::DiscardBefore(int64_t position) {
  CacheClear();
  size_t count = 0;
  while (head_ + count < blocks_.size() && blocks_[head_ + count]->GetEnd() <= position) ++count;
  if (count == 0) return 0;
  ForEachReader([count](IStreamReader* reader) { reader->OnBlocksRemoved(static_cast<int32_t>(count)); });
  // The blocks go now; their entries are reclaimed when the list needs room (Reserve), so
  // dropping a few leading blocks does not move all the others.
  for (size_t k = head_; k < head_ + count; ++k) blocks_[k].Reset();
  head_ += count;
  if (head_ == blocks_.size()) {
    blocks_.clear();
    head_ = 0;
  }
  hint_ = 0;
  return 0;
}

int32_t CStreamStorage::Clear() {
  CacheClear();
  ForEachReader([](IStreamReader* reader) { reader->Rewind(); });
  blocks_.clear();
  head_ = 0;
  files_.clear();
  size_ = 0;
  hint_ = 0;
  return 0;
}

int32_t CStreamStorage::GetBlockInfo(int32_t index, uint8_t*& address,
                                     int32_t& size) const noexcept {
  const CStreamAllocBlock* block = GetBlock(index);
  address = block ? block->GetAddress() : nullptr;
  size = block ? block->GetSize() : 0;
  return 0;
}

int32_t CStreamStorage::FindBlock(int64_t position) noexcept {
  const int32_t count = GetBlockCount();
  if (count == 0 || position < GetBlock(0)->GetStart() || position >= size_) return -1;
  int32_t i = hint_ >= 0 && hint_ < count ? hint_ : 0;
  const auto holds = [&](int32_t k) {
    const CStreamAllocBlock* b = GetBlock(k);
    return b->GetStart() <= position && position < b->GetEnd();
  };
  if (!holds(i)) {
    // Neighbours first (sequential access), then a binary search.
    if (i + 1 < count && holds(i + 1)) {
      ++i;
    } else if (i > 0 && holds(i - 1)) {
      --i;
    } else {
      const auto it = std::upper_bound(
          blocks_.begin() + static_cast<std::ptrdiff_t>(head_), blocks_.end(), position,
          [](int64_t p, const RefPtr<CStreamAllocBlock>& b) { return p < b->GetStart(); });
      i = static_cast<int32_t>(it - blocks_.begin() - static_cast<std::ptrdiff_t>(head_)) - 1;
      if (i < 0 || !holds(i)) return -1;
    }
  }
  hint_ = i;
  return i;
}

int32_t CStreamStorage::Locate(uint8_t*& address, int64_t position, int32_t& available) {
  address = nullptr;
  available = 0;
  const int32_t i = FindBlock(position);
  if (i < 0) return kOutside;
  const int32_t r = CacheLock(i);
  if (r != 0) return r;
  const CStreamAllocBlock* block = GetBlock(i);
  const int32_t offset = static_cast<int32_t>(position - block->GetStart());
  address = block->GetAddress() + offset;
  available = block->GetSize() - offset;
  return 0;
}

int32_t CStreamStorage::LockBlock(int32_t index) {
  CStreamAllocBlock* block = GetBlock(index);
  return block ? block->Lock() : kOutside;
}

int32_t CStreamStorage::UnlockBlock(int32_t index) {
  CStreamAllocBlock* block = GetBlock(index);
  return block ? block->Unlock() : kOutside;
}

int32_t CStreamStorage::CacheLock(int32_t index) {
  if (cache_[1] == index) return 0;
  if (cache_[0] == index) {
    std::swap(cache_[0], cache_[1]);
    return 0;
  }
  const int32_t r = LockBlock(index);
  if (r != 0) return r;
  if (cache_[0] >= 0) UnlockBlock(cache_[0]);
  cache_[0] = cache_[1];
  cache_[1] = index;
  return 0;
}

void CStreamStorage::CacheClear() {
  for (int32_t& entry : cache_) {
    if (entry >= 0) UnlockBlock(entry);
    entry = -1;
  }
}

template <class Fn>
int32_t CStreamStorage::ForRange(int64_t position, int64_t count, Fn&& fn) {
  if (count < 0 || position < 0) return kOutside;
  if (count == 0) return 0;
  if (position < GetStart() || position > size_ - count) return kOutside;
  int32_t i = FindBlock(position);
  int64_t done = 0;
  while (done < count) {
    if (i < 0 || i >= GetBlockCount()) return kOutside;
    const CStreamAllocBlock* block = GetBlock(i);
    const int64_t at = position + done;
    const int32_t offset = static_cast<int32_t>(at - block->GetStart());
    const int32_t bytes =
        static_cast<int32_t>(std::min<int64_t>(block->GetSize() - offset, count - done));
    const int32_t r = fn(i, offset, bytes, done);
    if (r != 0) return r;
    done += bytes;
    ++i;
  }
  return 0;
}

int32_t CStreamStorage::ReadBytes(void* destination, int64_t position, int64_t count) {
  if (count > 0 && !destination) return kOutside;
  auto* dst = static_cast<uint8_t*>(destination);
  return ForRange(position, count, [&](int32_t i, int32_t offset, int32_t bytes, int64_t done) {
    const CStreamAllocBlock* block = GetBlock(i);
    // Memory needs no lock (frames are copied out of their blocks this way); file regions are
    // loaded through the cache.
    if (!block->IsMemory()) {
      const int32_t r = CacheLock(i);
      if (r != 0) return r;
    }
    std::memcpy(dst + done, block->GetAddress() + offset, static_cast<size_t>(bytes));
    return 0;
  });
}

int32_t CStreamStorage::CopyAll(void* destination) {
  return ReadBytes(destination, GetStart(), size_ - GetStart());
}

int32_t CStreamStorage::WriteBytes(const void* source, int64_t position, int64_t count) {
  if (count > 0 && !source) return kOutside;
  const auto* src = static_cast<const uint8_t*>(source);
  return ForRange(position, count, [&](int32_t i, int32_t offset, int32_t bytes, int64_t done) {
    const int32_t r = CacheLock(i);
    if (r != 0) return r;
    std::memcpy(GetBlock(i)->GetAddress() + offset, src + done,
                static_cast<size_t>(bytes));
    return 0;
  });
}

int32_t CStreamStorage::WriteRangeToFile(int fd, int64_t position, int64_t count) {
  if (fd < 0) return kFileError;
  return ForRange(position, count, [&](int32_t i, int32_t offset, int32_t bytes, int64_t) {
    const int32_t r = CacheLock(i);
    if (r != 0) return r;
    const uint8_t* src = GetBlock(i)->GetAddress() + offset;
    int32_t done = 0;
    while (done < bytes) {
      const ssize_t n = ::write(fd, src + done, static_cast<size_t>(bytes - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return kFileError;
      done += static_cast<int32_t>(n);
    }
    return 0;
  });
}

int32_t CStreamStorage::WriteAllToFile(int fd) {
  return WriteRangeToFile(fd, GetStart(), size_ - GetStart());
}

int32_t CStreamStorage::SetUnreadableLimit(int64_t bytes) {
  for (auto& file : files_) {
    if (file->GetKind() == CStreamFileInfo::kKindTolerant) file->SetUnreadableLimit(bytes);
  }
  return 0;
}

int32_t CStreamStorage::SetUnreadableRunLimit(int64_t bytes) {
  for (auto& file : files_) {
    if (file->GetKind() == CStreamFileInfo::kKindTolerant) file->SetUnreadableRunLimit(bytes);
  }
  return 0;
}

int32_t CStreamStorage::RegisterReader(IStreamReader* reader) {
  if (!reader) return kNotFound;
  if (!firstReader_) {
    firstReader_ = reader;
    return 0;
  }
  try {
    moreReaders_.push_back(reader);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return 0;
}

int32_t CStreamStorage::UnregisterReader(IStreamReader* reader) {
  if (reader && firstReader_ == reader) {
    firstReader_ = nullptr;
    return 0;
  }
  const auto it = std::find(moreReaders_.begin(), moreReaders_.end(), reader);
  if (it == moreReaders_.end()) return kNotFound;
  moreReaders_.erase(it);
  return 0;
}

}  // namespace qelps
