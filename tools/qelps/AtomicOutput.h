#pragma once
// Every file the tool writes goes through here. An output is written to a temporary file beside
// its final name and renamed into place only when the whole run has succeeded (all outputs of a
// set together), so an existing file is replaced only then, a link at the final name is
// replaced rather than written through, and a failed or interrupted run leaves no partial file
// under a final name. "-" is standard output, written directly. Writes go out in large blocks,
// handed to a writer thread of the set so that the kernel's copying overlaps the work; bytes
// that already live in a reference-counted object (a media sample) are handed over by
// reference and gathered into one vectored write, not copied.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Com.h"
#include "FileIO.h"

namespace qelps::tool {

// Installs the SIGINT/SIGTERM/SIGHUP handlers that remove every temporary of every set still
// open and exit with 128 + the signal number (130, 143, 129); a file size limit is reported as a
// write error instead of killing the tool. Called once at start.
void InstallOutputSignalHandlers();

// A thread that never takes the handled signals (they stay with the main thread, which keeps
// the list of temporaries).
std::thread StartThread(std::function<void()> body);

class BlockWriter;

class OutputFile {
 public:
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Writes `size` bytes at `data`, which lie in `owner` and stay unchanged while it lives: the
  // writer keeps a reference until they are written instead of copying them.
  void WriteShared(IUnknown* owner, const uint8_t* data, size_t size);
  // Overwrites bytes already written (a header whose sizes are known at the end); files only.
  void WriteAt(uint64_t offset, const void* data, size_t size);
  uint64_t BytesWritten() const { return written_; }
  // The final name ("-" for standard output) and the name used in messages.
  const std::string& Path() const { return path_; }
  const std::string& Name() const { return name_; }
  bool IsStandardOutput() const { return path_ == "-"; }

 private:
  friend class OutputSet;
  friend class BlockWriter;
  // A run of bytes to write: in a referenced object, or (without one) in the block being
  // filled.
  struct Piece {
    ComPtr<IUnknown> owner;
    const uint8_t* data = nullptr;
    size_t size = 0;
  };
  // Pieces per vectored write; far below the system's limit.
  static constexpr size_t kMaxPieces = 256;
  OutputFile(std::string path, size_t blockBytes, BlockWriter& writer);
  void Add(Piece piece);
  void Flush();
  void Close();
  void WriteOut(const std::vector<Piece>& pieces);

  std::string path_, name_, temp_;
  int fd_ = -1;
  BlockWriter& writer_;
  size_t blockBytes_;
  std::vector<uint8_t> block_;
  size_t used_ = 0;
  std::vector<Piece> pieces_;  // not yet handed to the writer, in file order
  size_t pending_ = 0;         // their bytes
  uint64_t written_ = 0;
};

class OutputSet {
 public:
  static constexpr size_t kDefaultBlockBytes = 1 << 20;
  explicit OutputSet(size_t blockBytes = kDefaultBlockBytes);
  // Without Commit every temporary is removed (and a folder registered by RemoveIfEmpty).
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // A new output to be named `path` at Commit; fails naming the file when the temporary beside
  // it cannot be made. The reference stays valid for the set's lifetime.
  OutputFile& Create(const std::string& path);
  // A file that no output may replace (an input): Commit refuses to rename over it.
  void Protect(const FileIdentity& identity, const std::string& name);
  // A folder this run made: removed again, when empty, if the run fails or is interrupted.
  void RemoveIfEmpty(const std::string& folder);
  // Flushes and closes every output, then renames each into place.
  void Commit();
  bool Empty() const { return files_.empty(); }
  const std::vector<std::unique_ptr<OutputFile>>& Files() const { return files_; }

 private:
  void Discard();
  size_t blockBytes_;
  std::unique_ptr<BlockWriter> writer_;
  bool committed_ = false;
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::vector<std::pair<FileIdentity, std::string>> protected_;
  std::string folder_;
};

// Refuses (exit code 2, one line) to write `output` when it is one of `inputs` (same device and
// inode, after following links); "-" stands for standard input or output. Call before anything
// is opened for writing.
void RefuseOutputThatIsAnInput(const std::string& output, const std::vector<std::string>& inputs);

// Flushes standard output; a write error there (a full disk, /dev/full) fails naming it.
void FlushStandardOutput();

}  // namespace qelps::tool
