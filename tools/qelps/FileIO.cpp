/*
 * Reads inputs from a descriptor or an InputSource behind one InputFile class, and prepares
 * folders for outputs. The InputFile constructors settle what the input is, its size and its
 * identity; the read methods then rely on those fields. Sequential reads advance position_, while
 * ReadAt leaves it alone. System call failures go to Fail with the input's name and the cause in
 * words.
 */
#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace fs = std::filesystem;

namespace qelps::tool {

// The first letter is lowered because the text follows a prefix such as "cannot open: ".
std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }

FileIdentity IdentityOfDescriptor(int fd) {
  FileIdentity id;
  struct stat st {};
  // On failure `valid` stays false, and such an identity compares equal to nothing, not even
  // itself.
  if (::fstat(fd, &st) == 0) id = {st.st_dev, st.st_ino, true};
  return id;
}

FileIdentity IdentityOf(const std::string& path) {
  if (path == "-") return IdentityOfDescriptor(STDIN_FILENO);
  FileIdentity id;
  struct stat st {};
  // stat follows links, so a link and its target get the same identity.
  if (::stat(path.c_str(), &st) == 0) id = {st.st_dev, st.st_ino, true};
  return id;
}

InputFile::InputFile(const std::string& path) : path_(path), name_(InputName(path)) {
  if (path == "-") {
    // ownFd_ stays false, so the destructor leaves standard input open.
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      // Saved at once, since building the message could change errno.
      int err = errno;
      Fail(name_, "cannot open: " + ErrnoText(err));
    }
    ownFd_ = true;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(name_, "cannot open: " + ErrnoText(errno));
  identity_ = {st.st_dev, st.st_ino, true};
  if (S_ISDIR(st.st_mode)) Fail(name_, "cannot open: is a directory");
  if (S_ISCHR(st.st_mode))
    Fail(name_, ::isatty(fd_) ? "cannot read: is a terminal (give a file or a pipe)"
                              : "cannot read: is a character device, not a file or a pipe (it has no end)");
  // Judged by the descriptor, not the path: standard input redirected from a regular file is
  // seekable and has a known size too.
  seekable_ = S_ISREG(st.st_mode);
  if (seekable_) size_ = static_cast<uint64_t>(st.st_size);
}

// Members are initialised in the order the class declares them, so source_ already holds the
// source when Size is called on it. fd_ stays -1 and there is nothing to close.
InputFile::InputFile(std::unique_ptr<InputSource> source, const std::string& path, const std::string& name)
    : path_(path), name_(name), source_(std::move(source)), seekable_(true), size_(source_->Size()),
      identity_(IdentityOf(path)) {}

InputFile::~InputFile() {
  if (ownFd_ && fd_ >= 0) ::close(fd_);
}

size_t InputFile::Read(uint8_t* buffer, size_t max) {
  if (source_) {
    const size_t n = source_->ReadAt(position_, buffer, max);
    position_ += n;
    return n;
  }
  size_t got = 0;
  // One read of a pipe may give less than was asked, so the loop goes on until the buffer is full
  // or the input ends. Callers can thus take a short count as the end.
  while (got < max) {
    ssize_t n = ::read(fd_, buffer + got, max - got);
    if (n < 0) {
      // A signal interrupted the call before any byte arrived; nothing is lost by trying again.
      if (errno == EINTR) continue;
      Fail(name_, "read error: " + ErrnoText(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  position_ += got;
  return got;
}

// Returns after the first successful read, so a caller on a slow pipe gets data as it arrives. The
// loop only repeats interrupted calls.
size_t InputFile::ReadSome(uint8_t* buffer, size_t max) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, max);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(name_, "read error: " + ErrnoText(errno));
    }
    position_ += static_cast<uint64_t>(n);
    return static_cast<size_t>(n);
  }
}

size_t InputFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t max) {
  if (source_) return source_->ReadAt(offset, buffer, max);
  size_t got = 0;
  while (got < max) {
    // pread takes its own offset and does not move the descriptor's, so these calls can be mixed
    // with Read.
    ssize_t n = ::pread(fd_, buffer + got, max - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(name_, "read error: " + ErrnoText(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

bool EnsureDirectory(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // An existing folder is tested for write access now, so the failure comes before any output is
    // produced.
    if (::access(path.c_str(), W_OK) != 0) Fail(path, "directory not writable: " + ErrnoText(errno));
    return false;
  }
  if (fs::exists(path, ec)) Fail(path, "cannot create directory: a file of that name exists");
  fs::create_directories(path, ec);
  if (ec) {
    // create_directories reports ENOTDIR when a parent is a regular file.
    Fail(path, "cannot create directory: " + ErrnoText(ec.value()));
  }
  return true;
}

void EnsureParentDirectory(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  // A bare file name has no parent part and belongs to the current folder.
  if (parent.empty()) parent = ".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    Fail(path, fs::exists(parent, ec) ? "cannot create: " + parent.string() + " is not a directory"
                                      : "cannot create: directory " + parent.string() + " does not exist");
  }
}

std::string MakeTemporaryDirectory(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("qelps_" + tag + "_XXXXXX")).string();
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer ending in a zero
  // byte; the finished name is read back from there.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) Fail(pattern, "cannot create temporary directory: " + ErrnoText(errno));
  return std::string(buf.data());
}

}  // namespace qelps::tool
