#pragma once
// Reading inputs with errors that name the file and the cause. "-" names standard input.
// Outputs are written through AtomicOutput.h.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qelps::tool {

// "No such file or directory" -> "no such file or directory".
std::string ErrnoText(int err);

// How a path names a file in messages: "-" is "standard input".
std::string InputName(const std::string& path);

// Device and inode of a file after following links; `valid` is false when it does not exist.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool valid = false;
  bool operator==(const FileIdentity& o) const { return valid && o.valid && device == o.device && inode == o.inode; }
};
// "-" is standard input here.
FileIdentity IdentityOf(const std::string& path);
FileIdentity IdentityOfDescriptor(int fd);

// Bytes an input reads from something other than one file (a DVD title read across its VOB
// files). Read failures throw ToolError naming the input.
class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual uint64_t Size() const = 0;
  // Up to `max` bytes at `offset` (fewer only at the end).
  virtual size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t max) = 0;
};

// An input read piece by piece: a regular file, a pipe, or standard input ("-"). Character
// devices (terminals, /dev/zero) are refused with what they are: they have no end.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  // An input of the source's bytes, seekable; path and identity are those of its first file.
  InputFile(std::unique_ptr<InputSource> source, const std::string& path, const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  // For messages.
  const std::string& Name() const { return name_; }
  // Regular files only: their size; 0 for pipes (see SizeKnown).
  uint64_t Size() const { return size_; }
  bool SizeKnown() const { return seekable_; }
  bool Seekable() const { return seekable_; }
  // Bytes read so far by Read.
  uint64_t Position() const { return position_; }
  const FileIdentity& Identity() const { return identity_; }
  // Up to `max` bytes (fewer only at the end); 0 at the end.
  size_t Read(uint8_t* buffer, size_t max);
  // What one read gives (of a pipe: what has arrived, waiting for at least one byte); 0 at the
  // end.
  size_t ReadSome(uint8_t* buffer, size_t max);
  // Regular files: up to `max` bytes at `offset`, independent of Read.
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t max);

 private:
  std::string path_, name_;
  std::unique_ptr<InputSource> source_;
  int fd_ = -1;
  bool ownFd_ = false;
  bool seekable_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  FileIdentity identity_;
};

// Creates the folder (and its parents) when missing; true when it was created. Fails naming the
// folder and the cause.
bool EnsureDirectory(const std::string& path);

// Fails when the folder that would hold `path` does not exist or is not a folder.
void EnsureParentDirectory(const std::string& path);

// A new empty folder under the system's temporary folder.
std::string MakeTemporaryDirectory(const std::string& tag);

}  // namespace qelps::tool
