#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelps {

// The diagnostic log of one open VOB set: <directory>/<set name>.log, created anew. Records
// are UTF-16LE text, each ended by the two single bytes 0x0D 0x0A (tools that read these
// logs expect exactly this form). A log that cannot be created writes nothing.
class CVobLog {
 public:
  // An empty directory writes no log.
  CVobLog(const std::string& directory, const std::string& setName);
  ~CVobLog();
  CVobLog(const CVobLog&) = delete;
  CVobLog& operator=(const CVobLog&) = delete;

  // The log folder: $QELPS_LOG_DIR when set and not empty, else the system's temporary
  // folder.
  static std::string DefaultDirectory();

  bool IsOpen() const noexcept { return fd_ >= 0; }
  const std::string& GetPath() const noexcept { return path_; }

  // message
  void Text(const char* message);
  // message, two tabs, the number in decimal
  void Number(const char* message, int64_t value);
  // message, two tabs, the path (UTF-8 given, UTF-16LE written)
  void Path(const char* message, const std::string& path);
  // message as 8-bit characters, without the line end
  void Narrow(const char* message);
  // Writes what is buffered and closes the file.
  void Close();

 private:
  void Wide(const char* text);
  void WideUtf8(const std::string& text);
  void Unit(uint32_t codeUnit);
  void Byte(uint8_t byte);
  void LineEnd();
  void Flush();

  int fd_ = -1;
  std::string path_;
  std::vector<uint8_t> buffer_;
};

}  // namespace qelps
