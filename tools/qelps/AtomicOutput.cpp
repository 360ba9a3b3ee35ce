#include "AtomicOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace fs = std::filesystem;

namespace qelps::tool {

namespace {

// Temporaries (and folders to remove when empty) that a signal must take away. Changed only
// with the handled signals blocked, so the handler always sees a consistent list.
struct CleanupEntry {
  char* path;
  bool folder;
};
std::vector<CleanupEntry>& CleanupList() {
  static std::vector<CleanupEntry> list;
  return list;
}

const int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kHandledSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

void Register(const std::string& path, bool folder) {
  SignalBlock block;
  CleanupList().push_back({::strdup(path.c_str()), folder});
}

void Unregister(const std::string& path) {
  SignalBlock block;
  auto& list = CleanupList();
  for (size_t i = 0; i < list.size(); ++i) {
    if (path == list[i].path) {
      std::free(list[i].path);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

extern "C" void OnTerminatingSignal(int signal) {
  // Only async-signal-safe calls: unlink, rmdir, _exit. Files first, then their folders.
  for (const CleanupEntry& e : CleanupList())
    if (!e.folder) ::unlink(e.path);
  for (const CleanupEntry& e : CleanupList())
    if (e.folder) ::rmdir(e.path);
  ::_exit(128 + signal);
}

mode_t CreationMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string OutputName(const std::string& path) { return path == "-" ? "standard output" : path; }

}  // namespace

void InstallOutputSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminatingSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kHandledSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kHandledSignals) sigaction(s, &sa, nullptr);
  // Past a file size limit a write then fails with EFBIG and is reported like a full disk.
  ::signal(SIGXFSZ, SIG_IGN);
}

OutputFile::OutputFile(std::string path, size_t blockBytes)
    : path_(std::move(path)), name_(OutputName(path_)), block_(blockBytes) {
  if (IsStandardOutput()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  fs::path final(path_);
  fs::path dir = final.parent_path();
  std::string pattern = (dir / ("." + final.filename().string() + ".qelps-XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  {
    // Registered before it exists, so that no signal can leave it behind.
    SignalBlock block;
    fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd_ < 0) {
      int err = errno;
      Fail(name_, "cannot create: " + ErrnoText(err));
    }
    temp_ = buf.data();
    CleanupList().push_back({::strdup(temp_.c_str()), false});
  }
  ::fchmod(fd_, CreationMode());
}

OutputFile::~OutputFile() {
  if (fd_ >= 0 && !IsStandardOutput()) ::close(fd_);
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    Unregister(temp_);
  }
}

void OutputFile::WriteOut(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(name_, "write error: " + ErrnoText(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0) Fail(name_, "write error: already closed");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  written_ += size;
  if (used_ + size <= block_.size()) {
    std::memcpy(block_.data() + used_, p, size);
    used_ += size;
    return;
  }
  Flush();
  if (size >= block_.size()) {
    WriteOut(p, size);
    return;
  }
  std::memcpy(block_.data(), p, size);
  used_ = size;
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (IsStandardOutput()) Fail(name_, "cannot rewrite standard output");
  Flush();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(name_, "write error: " + ErrnoText(errno));
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
}

void OutputFile::Flush() {
  if (used_ == 0) return;
  size_t n = used_;
  used_ = 0;
  WriteOut(block_.data(), n);
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  if (IsStandardOutput()) {
    fd_ = -1;
    return;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) Fail(name_, "write error: " + ErrnoText(errno));
}

OutputSet::~OutputSet() { Discard(); }

void OutputSet::Discard() {
  if (committed_) return;
  files_.clear();  // each removes its temporary
  if (!folder_.empty()) {
    ::rmdir(folder_.c_str());
    Unregister(folder_);
    folder_.clear();
  }
}

OutputFile& OutputSet::Create(const std::string& path) {
  files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(path, blockBytes_)));
  return *files_.back();
}

void OutputSet::Protect(const FileIdentity& identity, const std::string& name) {
  if (identity.valid) protected_.push_back({identity, name});
}

void OutputSet::RemoveIfEmpty(const std::string& folder) {
  folder_ = folder;
  Register(folder, true);
}

void OutputSet::Commit() {
  for (auto& f : files_) f->Close();
  for (auto& f : files_) {
    if (f->IsStandardOutput()) continue;
    FileIdentity there = IdentityOf(f->Path());
    for (const auto& [identity, name] : protected_)
      if (there == identity) throw ToolError(f->Name() + ": is also the input " + name + "; it is left as it was", kExitUsage);
  }
  for (auto& f : files_) {
    if (f->IsStandardOutput()) continue;
    if (::rename(f->temp_.c_str(), f->Path().c_str()) != 0) Fail(f->Name(), "cannot rename into place: " + ErrnoText(errno));
    Unregister(f->temp_);
    f->temp_.clear();
  }
  committed_ = true;
  if (!folder_.empty()) {
    Unregister(folder_);
    folder_.clear();
  }
}

void RefuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  FileIdentity out = output == "-" ? IdentityOfDescriptor(STDOUT_FILENO) : IdentityOf(output);
  if (!out.valid) return;
  if (output == "-") {
    // Only a regular file behind standard output can be an input; pipes and terminals cannot.
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  }
  for (const std::string& in : inputs) {
    if (IdentityOf(in) == out)
      throw ToolError(OutputName(output) + ": is also the input " + InputName(in) +
                          "; refusing to overwrite it (choose another output)",
                      kExitUsage);
  }
}

void FlushStandardOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    int err = errno;
    std::clearerr(stdout);
    Fail("standard output", "write error: " + ErrnoText(err ? err : EIO));
  }
}

}  // namespace qelps::tool
