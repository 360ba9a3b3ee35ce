#pragma once
// Reading inputs and writing outputs with errors that name the file and the cause.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qelps::tool {

// The whole file; fails with "FILE: cannot open: <reason>" (or "is a directory", "is empty" when
// `allowEmpty` is false).
std::vector<uint8_t> ReadWholeFile(const std::string& path, bool allowEmpty = false);

// A file read piece by piece (for inputs that may be large).
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  uint64_t Size() const { return size_; }
  uint64_t Position() const { return position_; }
  // Up to `max` bytes; an empty vector at the end of the file.
  size_t Read(uint8_t* buffer, size_t max);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// A file written piece by piece; every write failure names the file.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  void Seek(uint64_t position);
  uint64_t BytesWritten() const { return written_; }
  const std::string& Path() const { return path_; }
  void Close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  uint64_t written_ = 0;
};

// Creates the folder (and its parents) when missing; fails naming the folder and the cause.
void EnsureDirectory(const std::string& path);

// Fails when the folder that would hold `path` does not exist or is not a folder.
void EnsureParentDirectory(const std::string& path);

// A new empty folder under the system's temporary folder.
std::string MakeTemporaryDirectory(const std::string& tag);

}  // namespace qelps::tool

namespace qelps::tool {

// A whole input file mapped read-only (large inputs stay on disk until touched).
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace qelps::tool
