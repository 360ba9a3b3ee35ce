#include "AtomicOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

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

std::thread StartThread(std::function<void()> body) {
  SignalBlock block;  // the new thread starts with them blocked and keeps them so
  return std::thread(std::move(body));
}

// Writes the pieces of every file of a set on one thread, a few blocks behind. A write error
// is reported to the next call from the producing side.
class BlockWriter {
 public:
  // Jobs of about a mebibyte each: few, so that a writer behind a fast producer holds little.
  static constexpr size_t kQueuedJobs = 4;
  BlockWriter() = default;
  ~BlockWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Takes the pieces, and the block when `blockUsed` (some of them lie in it); hands back an
  // empty block to fill next.
  void Submit(OutputFile& file, std::vector<uint8_t>& block, bool blockUsed, std::vector<OutputFile::Piece>& pieces) {
    if (!thread_.joinable()) thread_ = StartThread([this] { Run(); });
    Job job{&file, {}, std::move(pieces)};
    pieces.clear();
    if (blockUsed) job.block = std::move(block);
    std::unique_lock<std::mutex> lock(mutex_);
    if (error_.empty() && queue_.size() >= kQueuedJobs) {
      ++producerWaiting_;
      changed_.wait(lock, [&] { return !error_.empty() || queue_.size() <= kQueuedJobs / 2; });
      --producerWaiting_;
    }
    Rethrow();
    queue_.push_back(std::move(job));
    if (blockUsed) {
      block.clear();
      if (!spares_.empty()) {
        block = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    const bool wake = writerWaiting_;
    lock.unlock();
    if (wake) changed_.notify_all();
  }
  // Waits until everything submitted is written.
  void Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++producerWaiting_;
    changed_.wait(lock, [&] { return !error_.empty() || (queue_.empty() && !busy_); });
    --producerWaiting_;
    Rethrow();
  }

 private:
  struct Job {
    OutputFile* file = nullptr;
    std::vector<uint8_t> block;
    std::vector<OutputFile::Piece> pieces;
  };
  void Rethrow() {
    if (!error_.empty()) throw ToolError(error_);
  }
  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        writerWaiting_ = true;
        changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        writerWaiting_ = false;
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      std::string failure;
      try {
        job.file->WriteOut(job.pieces);
      } catch (const ToolError& e) {
        failure = e.what();
      }
      job.pieces.clear();  // the references go here, not under the lock
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
        if (!failure.empty() && error_.empty()) error_ = failure;
        if (!failure.empty()) queue_.clear();
        if (job.block.capacity()) spares_.push_back(std::move(job.block));
        // The producer waits for room (woken once half the queue is written), for the queue
        // to be empty (Drain), or learns of an error.
        wake = producerWaiting_ > 0 && (!failure.empty() || queue_.size() <= kQueuedJobs / 2);
      }
      if (wake) changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<std::vector<uint8_t>> spares_;
  std::string error_;
  bool stop_ = false, busy_ = false, writerWaiting_ = false;
  int producerWaiting_ = 0;
  std::thread thread_;
};

OutputFile::OutputFile(std::string path, size_t blockBytes, BlockWriter& writer)
    : path_(std::move(path)), name_(OutputName(path_)), writer_(writer), blockBytes_(blockBytes), block_(blockBytes) {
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

void OutputFile::WriteOut(const std::vector<Piece>& pieces) {
  size_t next = 0, skip = 0;  // the first piece not yet written whole, and its bytes written
  while (next < pieces.size()) {
    iovec iov[kMaxPieces];
    int count = 0;
    for (size_t i = next; i < pieces.size() && count < static_cast<int>(kMaxPieces); ++i, ++count) {
      const size_t off = i == next ? skip : 0;
      iov[count].iov_base = const_cast<uint8_t*>(pieces[i].data + off);
      iov[count].iov_len = pieces[i].size - off;
    }
    ssize_t n = ::writev(fd_, iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(name_, "write error: " + ErrnoText(errno));
    }
    size_t done = static_cast<size_t>(n);
    while (next < pieces.size() && done >= pieces[next].size - skip) {
      done -= pieces[next].size - skip;
      skip = 0;
      ++next;
    }
    skip += done;
  }
}

void OutputFile::Add(Piece piece) {
  pending_ += piece.size;
  pieces_.push_back(std::move(piece));
  if (pending_ >= blockBytes_ || pieces_.size() >= kMaxPieces) Flush();
}

void OutputFile::Write(const void* data, size_t size) {
  if (fd_ < 0) Fail(name_, "write error: already closed");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  written_ += size;
  while (size > 0) {
    if (block_.size() < blockBytes_) block_.resize(blockBytes_);
    size_t n = std::min(size, block_.size() - used_);
    uint8_t* at = block_.data() + used_;
    std::memcpy(at, p, n);
    used_ += n;
    p += n;
    size -= n;
    // Bytes copied right behind the last piece in the block extend it.
    if (!pieces_.empty() && !pieces_.back().owner && pieces_.back().data + pieces_.back().size == at) {
      pieces_.back().size += n;
      pending_ += n;
      if (pending_ >= blockBytes_) Flush();
    } else {
      Add({{}, at, n});
    }
    if (used_ > 0 && used_ == block_.size()) Flush();
  }
}

void OutputFile::WriteShared(IUnknown* owner, const uint8_t* data, size_t size) {
  if (fd_ < 0) Fail(name_, "write error: already closed");
  if (size == 0) return;
  written_ += size;
  Add({ComPtr<IUnknown>(owner), data, size});
}

void OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (IsStandardOutput()) Fail(name_, "cannot rewrite standard output");
  Flush();
  writer_.Drain();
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
  if (pieces_.empty()) return;
  const bool blockUsed = used_ > 0;
  used_ = 0;
  pending_ = 0;
  writer_.Submit(*this, block_, blockUsed, pieces_);
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  writer_.Drain();
  if (IsStandardOutput()) {
    fd_ = -1;
    return;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) Fail(name_, "write error: " + ErrnoText(errno));
}

OutputSet::OutputSet(size_t blockBytes) : blockBytes_(blockBytes), writer_(std::make_unique<BlockWriter>()) {}

OutputSet::~OutputSet() {
  writer_.reset();  // no write in flight past here
  Discard();
}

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
  files_.push_back(std::unique_ptr<OutputFile>(new OutputFile(path, blockBytes_, *writer_)));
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
