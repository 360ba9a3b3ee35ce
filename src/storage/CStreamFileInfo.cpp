#include "storage/CStreamFileInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/disc/DiscPath.h"
#include "storage/CVobSet.h"

namespace qelps {

namespace {

int32_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<int32_t>(page) : 4096;
}

int64_t RoundUp(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

uint8_t* NewAlignedBuffer(size_t length, int32_t alignment) {
  return static_cast<uint8_t*>(
      ::operator new[](length, std::align_val_t(static_cast<size_t>(alignment))));
}

void FreeAlignedBuffer(uint8_t* buffer, int32_t alignment) {
  ::operator delete[](buffer, std::align_val_t(static_cast<size_t>(alignment)));
}

}  // namespace

CStreamFileInfo::CStreamFileInfo() noexcept {
  state_ = kStateFileSource;
  pageSize_ = PageSize();
  blockSize_ = 2 * pageSize_;
}

CStreamFileInfo::~CStreamFileInfo() {
  if (fd_ >= 0) ::close(fd_);
}

int32_t CStreamFileInfo::Open(const char* path, int32_t kind, RefPtr<CStreamFileInfo>& out) {
  out.Reset();
  if (!path) return 3;
  RefPtr<CStreamFileInfo> file(new CStreamFileInfo());
  file->kind_ = kind;
  const bool writable = file->IsWritable();
  int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = -1;
  if (kind == kKindTolerant) {
    // Without system buffering when the file system allows it.
    fd = ::open(path, flags | O_DIRECT);
    if (fd >= 0) file->direct_ = true;
  }
  if (fd < 0) fd = ::open(path, flags);
  if (fd < 0) return 3;
  file->fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return 3;
  // Seeking to the end also sizes block devices, for which st_size is 0.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return 3;
  file->fileSize_ = end;
  if (kind == kKindTolerant) {
    file->unitMap_.assign(
        static_cast<size_t>(RoundUp(end, file->blockSize_) / file->blockSize_ + kUnitMapSpare), 0);
  }
  out = std::move(file);
  return 0;
}

int32_t CStreamFileInfo::Create(const char* path, int32_t kind, RefPtr<CStreamFileInfo>& out) {
  out.Reset();
  if (!path) return 3;
  RefPtr<CStreamFileInfo> file(new CStreamFileInfo());
  file->kind_ = kind;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 3;
  file->fd_ = fd;
  if (kind == kKindTolerant) file->unitMap_.assign(kUnitMapSpare, 0);
  out = std::move(file);
  return 0;
}

int32_t CStreamFileInfo::OpenVobSet(const char* path, std::shared_ptr<IDiscFileSystem> files,
                                    const std::string& logDirectory,
                                    RefPtr<CStreamFileInfo>& out) {
  out.Reset();
  if (!path || !files) return 2;
  try {
    std::string folder;
    std::string name;
    SplitDiscPath(path, folder, name);
    auto set = std::make_unique<CVobSet>(std::move(files), logDirectory);
    if (!set->BuildList(folder)) return 2;
    const std::string wanted = LowerAscii(name);
    int32_t index = -1;
    for (int32_t i = 0; i < set->SetCount() && index < 0; ++i) {
      if (LowerAscii(*set->SetName(i)) == wanted) index = i;
    }
    if (index < 0) return 2;
    if (!set->OpenSet(index)) return 3;
    RefPtr<CStreamFileInfo> file(new CStreamFileInfo());
    file->kind_ = kKindVobSet;
    file->fileSize_ = static_cast<int64_t>(set->SetSectors()) * CVobSet::kSectorBytes;
    file->vobSet_ = std::move(set);
    out = std::move(file);
  } catch (const std::bad_alloc&) {
    return 5;
  }
  return 0;
}

int32_t CStreamFileInfo::ReadVobSet(CStreamAllocBlock* block, uint8_t* buffer) {
  // Blocks start on block-size boundaries, multiples of the sector, and the source holds
  // whole sectors only.
  const int32_t sectors = block->size_ / CVobSet::kSectorBytes;
  vobSet_->Seek(static_cast<uint32_t>(block->linkOffset_ / CVobSet::kSectorBytes));
  for (int32_t done = 0; done < sectors;) {
    int32_t got = 0;
    if (!vobSet_->ReadVOB(buffer + static_cast<size_t>(done) * CVobSet::kSectorBytes,
                          sectors - done, got)) {
      return 3;
    }
    done += got;
  }
  return 0;
}

bool CStreamFileInfo::IsUnitUnreadable(int64_t unit) const noexcept {
  return unit >= 0 && unit < static_cast<int64_t>(unitMap_.size()) &&
         unitMap_[static_cast<size_t>(unit)] == kUnitUnreadable;
}

void CStreamFileInfo::SetUnreadableLimit(int64_t bytes) noexcept {
  unreadableLimit_ = bytes > 0 ? RoundUp(bytes, blockSize_) / blockSize_ : 0;
}

void CStreamFileInfo::SetUnreadableRunLimit(int64_t bytes) noexcept {
  runLimit_ = bytes > 0 ? RoundUp(bytes, blockSize_) / blockSize_ : 0;
}

std::vector<RefPtr<CStreamAllocBlock>> CStreamFileInfo::MakeBlocks(int64_t fileOffset,
                                                                   int64_t bytes) {
  std::vector<RefPtr<CStreamAllocBlock>> blocks;
  if (bytes <= 0) return blocks;
  blocks.reserve(static_cast<size_t>(bytes / blockSize_ + 2));
  const int64_t end = fileOffset + bytes;
  for (int64_t at = fileOffset; at < end;) {
    const int64_t blockEnd = std::min(end, (at / blockSize_ + 1) * blockSize_);
    blocks.push_back(NewFileRegion(this, at, static_cast<int32_t>(blockEnd - at)));
    at = blockEnd;
  }
  return blocks;
}

int32_t CStreamFileInfo::AppendBytes(const void* data, int32_t bytes, int32_t& written) {
  written = 0;
  const auto* src = static_cast<const uint8_t*>(data);
  while (written < bytes) {
    const ssize_t n = ::pwrite(fd_, src + written, static_cast<size_t>(bytes - written),
                               fileSize_ + written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<int32_t>(n);
  }
  fileSize_ += written;
  if (!unitMap_.empty()) {
    unitMap_.resize(static_cast<size_t>(RoundUp(fileSize_, blockSize_) / blockSize_ + kUnitMapSpare), 0);
  }
  return written == bytes ? 0 : 3;
}

int32_t CStreamFileInfo::Extend(int64_t bytes) {
  if (bytes <= 0) return 0;
  if (::ftruncate(fd_, fileSize_ + bytes) != 0) return 3;
  fileSize_ += bytes;
  if (!unitMap_.empty()) {
    unitMap_.resize(static_cast<size_t>(RoundUp(fileSize_, blockSize_) / blockSize_ + kUnitMapSpare), 0);
  }
  return 0;
}

int32_t CStreamFileInfo::ReadInto(uint8_t* buffer, int64_t offset, int32_t count, int32_t& got) {
  got = 0;
  // Unbuffered reads want whole pages (the buffer has room for them); the end of the file
  // cuts them short.
  const int32_t want = direct_ ? static_cast<int32_t>(RoundUp(count, pageSize_)) : count;
  while (got < count) {
    const ssize_t n = ::pread(fd_, buffer + got, static_cast<size_t>(want - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EINVAL && direct_) {
      // The file system refuses unbuffered reads of this shape: read buffered from now on.
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0) {
        direct_ = false;
        continue;
      }
    }
    if (n <= 0) break;
    got += static_cast<int32_t>(n);
    // An unbuffered read continues only on page boundaries.
    if (direct_ && got % pageSize_ != 0) break;
  }
  got = std::min(got, count);
  return got == count ? 0 : 3;
}

int64_t CStreamFileInfo::RunAround(int64_t unit) const noexcept {
  int64_t first = unit;
  int64_t last = unit;
  while (IsUnitUnreadable(first - 1)) --first;
  while (IsUnitUnreadable(last + 1)) ++last;
  return last - first + 1;
}

int32_t CStreamFileInfo::ReadTolerant(CStreamAllocBlock* block, uint8_t* buffer, int32_t got) {
  const int64_t alignedOffset = block->linkOffset_ / pageSize_ * pageSize_;
  const int32_t length = static_cast<int32_t>(block->linkOffset_ - alignedOffset) + block->size_;
  bool unreadable = false;
  // Retried page by page (the unit of unbuffered reads), so one bad sector costs one page.
  for (int32_t at = got / pageSize_ * pageSize_; at < length; at += pageSize_) {
    const int32_t piece = std::min(pageSize_, length - at);
    int32_t pieceGot = 0;
    if (ReadInto(buffer + at, alignedOffset + at, piece, pieceGot) != 0) {
      std::memset(buffer + at + pieceGot, 0xFF, static_cast<size_t>(piece - pieceGot));
      unreadable = true;
    }
  }
  if (!unreadable) return 0;
  const int64_t unit = block->linkOffset_ / blockSize_;
  if (unit < static_cast<int64_t>(unitMap_.size()) && !IsUnitUnreadable(unit)) {
    unitMap_[static_cast<size_t>(unit)] = kUnitUnreadable;
    ++unreadableUnits_;
  }
  if (unreadableLimit_ == 0 || runLimit_ == 0 || unreadableUnits_ > unreadableLimit_ ||
      RunAround(unit) >= runLimit_) {
    return 3;
  }
  return 0;
}

int32_t CStreamFileInfo::LoadBlock(CStreamAllocBlock* block) {
  if (vobSet_) {
    uint8_t* buffer = nullptr;
    try {
      buffer = NewAlignedBuffer(static_cast<size_t>(RoundUp(block->size_, pageSize_)), pageSize_);
    } catch (const std::bad_alloc&) {
      return 3;
    }
    if (ReadVobSet(block, buffer) != 0) {
      FreeAlignedBuffer(buffer, pageSize_);
      return 3;
    }
    block->fileBuffer_ = buffer;
    block->address_ = buffer;
    block->state_ = kStateFileHeap;
    OnBlockLoaded(block);
    return 0;
  }
  if (fd_ < 0) return 3;
  const int64_t alignedOffset = block->linkOffset_ / pageSize_ * pageSize_;
  const int32_t delta = static_cast<int32_t>(block->linkOffset_ - alignedOffset);
  if (IsMapped()) {
    // Touching a mapped page beyond the end of the file faults: a file that has shrunk since
    // it was opened fails the lock instead.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 ||
        (S_ISREG(st.st_mode) && st.st_size < block->linkOffset_ + block->size_)) {
      return 3;
    }
    const size_t length = static_cast<size_t>(delta) + static_cast<size_t>(block->size_);
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                        kind_ == kKindCopyOnWrite ? MAP_PRIVATE : MAP_SHARED, fd_, alignedOffset);
    if (base == MAP_FAILED) return 3;
    block->mapBase_ = base;
    block->mapLength_ = length;
    block->address_ = static_cast<uint8_t*>(base) + delta;
    block->state_ = kStateMapped;
  } else {
    const int32_t length = delta + block->size_;
    uint8_t* buffer = nullptr;
    try {
      buffer = NewAlignedBuffer(static_cast<size_t>(RoundUp(length, pageSize_)), pageSize_);
    } catch (const std::bad_alloc&) {
      return 3;
    }
    int32_t got = 0;
    int32_t r = ReadInto(buffer, alignedOffset, length, got);
    if (r != 0 && kind_ == kKindTolerant) r = ReadTolerant(block, buffer, got);
    if (r != 0) {
      FreeAlignedBuffer(buffer, pageSize_);
      return 3;
    }
    block->fileBuffer_ = buffer;
    block->address_ = buffer + delta;
    block->state_ = kStateFileHeap;
  }
  OnBlockLoaded(block);
  return 0;
}

int32_t CStreamFileInfo::UnloadBlock(CStreamAllocBlock* block) {
  int32_t r = 0;
  if (block->state_ == kStateMapped) {
    ::munmap(block->mapBase_, block->mapLength_);
    block->mapBase_ = nullptr;
    block->mapLength_ = 0;
  } else if (block->state_ == kStateFileHeap) {
    if (IsWritable()) {
      const auto* src = block->address_;
      int32_t done = 0;
      while (done < block->size_) {
        const ssize_t n = ::pwrite(fd_, src + done, static_cast<size_t>(block->size_ - done),
                                   block->linkOffset_ + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
      }
      if (done != block->size_) r = 3;
    }
    FreeAlignedBuffer(block->fileBuffer_, pageSize_);
    block->fileBuffer_ = nullptr;
  } else {
    return 0;
  }
  block->address_ = nullptr;
  block->state_ = kStateFileUnloaded;
  OnBlockUnloaded(block);
  return r;
}

void CStreamFileInfo::OnBlockLoaded(CStreamAllocBlock*) { ++loadedCount_; }
void CStreamFileInfo::OnBlockUnloaded(CStreamAllocBlock*) { --loadedCount_; }

}  // namespace qelps
