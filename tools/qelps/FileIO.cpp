#include "FileIO.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace fs = std::filesystem;

namespace qelps::tool {

namespace {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::FILE* OpenForReading(const std::string& path, uint64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Fail(path, "cannot open: " + ErrnoText(errno));
  if (S_ISDIR(st.st_mode)) Fail(path, "cannot open: is a directory");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail(path, "cannot open: " + ErrnoText(errno));
  size = static_cast<uint64_t>(st.st_size);
  return f;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path, bool allowEmpty) {
  InputFile in(path);
  if (in.Size() == 0 && !allowEmpty) Fail(path, "file is empty");
  std::vector<uint8_t> bytes(static_cast<size_t>(in.Size()));
  size_t got = 0;
  while (got < bytes.size()) {
    size_t n = in.Read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

InputFile::InputFile(const std::string& path) : path_(path) { file_ = OpenForReading(path, size_); }

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

size_t InputFile::Read(uint8_t* buffer, size_t max) {
  size_t n = std::fread(buffer, 1, max, file_);
  if (n < max && std::ferror(file_)) Fail(path_, "read error: " + ErrnoText(errno));
  position_ += n;
  return n;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) Fail(path, "cannot create: " + ErrnoText(errno));
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

void OutputFile::Write(const void* data, size_t size) {
  if (size == 0) return;
  if (!file_ || std::fwrite(data, 1, size, file_) != size) Fail(path_, "write error: " + ErrnoText(errno));
  written_ += size;
}

void OutputFile::Seek(uint64_t position) {
  if (!file_ || std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0)
    Fail(path_, "seek error: " + ErrnoText(errno));
}

void OutputFile::Close() {
  if (!file_) return;
  int rc = std::fclose(file_);
  file_ = nullptr;
  if (rc != 0) Fail(path_, "write error: " + ErrnoText(errno));
}

void EnsureDirectory(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    if (::access(path.c_str(), W_OK) != 0) Fail(path, "directory not writable: " + ErrnoText(errno));
    return;
  }
  if (fs::exists(path, ec)) Fail(path, "cannot create directory: a file of that name exists");
  fs::create_directories(path, ec);
  if (ec) {
    // create_directories reports ENOTDIR when a parent is a regular file.
    Fail(path, "cannot create directory: " + ErrnoText(ec.value()));
  }
}

void EnsureParentDirectory(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) parent = ".";
  std::error_code ec;
  if (!fs::is_directory(parent, ec)) {
    Fail(path, fs::exists(parent, ec) ? "cannot create: " + parent.string() + " is not a directory"
                                      : "cannot create: directory " + parent.string() + " does not exist");
  }
}

std::string MakeTemporaryDirectory(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("qelps_" + tag + "_XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) Fail(pattern, "cannot create temporary directory: " + ErrnoText(errno));
  return std::string(buf.data());
}

MappedFile::MappedFile(const std::string& path) : path_(path) {
  uint64_t size = 0;
  std::FILE* f = OpenForReading(path, size);
  size_ = static_cast<size_t>(size);
  if (size_ > 0) {
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, ::fileno(f), 0);
    if (p == MAP_FAILED) {
      int err = errno;
      std::fclose(f);
      Fail(path, "cannot read: " + ErrnoText(err));
    }
    data_ = static_cast<const uint8_t*>(p);
  }
  std::fclose(f);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

}  // namespace qelps::tool
