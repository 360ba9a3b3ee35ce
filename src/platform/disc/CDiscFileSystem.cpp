/*
 * Opens disc files through POSIX descriptors and serves positioned reads from them. Open tries the
 * path as given and, when that reports ENOENT, scans the folder for a name that differs only in
 * case. It then measures the size once and hands descriptor and size to a CSystemDiscFile, which
 * closes the descriptor when destroyed.
 */
#include "platform/disc/CDiscFileSystem.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disc/DiscPath.h"

namespace qelps {

namespace {

class CSystemDiscFile final : public IDiscFile {
 public:
  CSystemDiscFile(int fd, int64_t size) : fd_(fd), size_(size) {}
  ~CSystemDiscFile() override { ::close(fd_); }
  CSystemDiscFile(const CSystemDiscFile&) = delete;
  CSystemDiscFile& operator=(const CSystemDiscFile&) = delete;

  int64_t GetSize() const override { return size_; }

  TDiscRead ReadAt(int64_t offset, void* buffer, int32_t bytes) override {
    TDiscRead result;
    auto* at = static_cast<uint8_t*>(buffer);
    while (result.bytes < bytes) {
      // pread may deliver less than asked, so each pass continues behind the bytes already stored:
      // if 4096 are wanted and 2048 arrive, the next call asks for 2048 at offset + 2048.
      const ssize_t n = ::pread(fd_, at + result.bytes, static_cast<size_t>(bytes - result.bytes),
                                offset + result.bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // An error after some progress is left out of the result; a caller that continues at the
        // failing offset meets it there with no bytes before it.
        if (result.bytes == 0) result.error = errno == EIO ? kDiscErrorData : errno;
        break;
      }
      if (n == 0) break;
      result.bytes += static_cast<int32_t>(n);
    }
    return result;
  }

 private:
  int fd_;
  int64_t size_;
};

int OpenExisting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The entry of folder whose name equals name without regard to case ("" when none); the
// smallest such name when several do, so the choice does not depend on directory order.
std::string FindNoCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (EqualNoCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::unique_ptr<IDiscFile> CDiscFileSystem::Open(const std::string& path) {
  if (path.empty()) return nullptr;
  int fd = OpenExisting(path);
  if (fd < 0 && errno == ENOENT) {
    std::string folder;
    std::string name;
    SplitDiscPath(path, folder, name);
    const std::string actual = name.empty() ? std::string() : FindNoCase(folder, name);
    // Only the last path component is matched without case; the folder must be spelled exactly. A
    // match equal to name is skipped because that open has just failed.
    if (!actual.empty() && actual != name) fd = OpenExisting(JoinDiscPath(folder, actual));
  }
  if (fd < 0) return nullptr;
  const off_t end = ::lseek(fd, 0, SEEK_END);  // also sizes block devices
  if (end < 0) {
    ::close(fd);
    return nullptr;
  }
  // Until the object exists nothing owns fd, so a failed allocation has to close it here.
  try {
    return std::make_unique<CSystemDiscFile>(fd, static_cast<int64_t>(end));
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace qelps
