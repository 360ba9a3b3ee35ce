/*
 * Writes the records of one log file through a memory buffer, turning text into 16-bit units on
 * the way. Text, Number and Path build a record from Wide or WideUtf8 and finish it with LineEnd.
 * Whatever they produce passes through Byte, which hands a full buffer to Flush. A negative fd_
 * marks a log that is not open, and the public writers then return before touching the buffer.
 * Records reach the file only when the buffer fills or Close runs.
 */
#include "storage/CVobLog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/disc/DiscPath.h"

namespace qelps {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
constexpr uint8_t kLineEnd[] = {0x0D, 0x0A};
constexpr char kTabs[] = "\t\t";
constexpr const char* kLogExtension = ".log";
constexpr const char* kLogDirectoryVariable = "QELPS_LOG_DIR";

}  // namespace

std::string CVobLog::DefaultDirectory() {
  const char* configured = std::getenv(kLogDirectoryVariable);
  if (configured && *configured) return configured;
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : temp.string();
}

CVobLog::CVobLog(const std::string& directory, const std::string& setName) {
  if (directory.empty()) return;  // no log wanted
  path_ = JoinDiscPath(directory, setName + kLogExtension);
  // Replaced by a new file of our own: an existing entry is removed first and the new one
  // must not exist, so a planted link cannot redirect the log onto another file.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return;
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ >= 0) {
    // If the buffer cannot be reserved, the log ends up closed instead of the constructor
    // throwing. Once it is reserved, Byte needs no further allocation, because it flushes at this
    // same size and clear() keeps the capacity.
    try {
      buffer_.reserve(kBufferBytes);
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
    }
  }
}

CVobLog::~CVobLog() { Close(); }

// A second call returns at once, so the destructor can follow an explicit Close.
void CVobLog::Close() {
  if (fd_ < 0) return;
  Flush();
  ::close(fd_);
  fd_ = -1;
}

void CVobLog::Text(const char* message) {
  if (fd_ < 0) return;
  Wide(message);
  LineEnd();
}

void CVobLog::Number(const char* message, int64_t value) {
  if (fd_ < 0) return;
  Wide(message);
  Wide(kTabs);
  Wide(std::to_string(value).c_str());
  LineEnd();
}

void CVobLog::Path(const char* message, const std::string& path) {
  if (fd_ < 0) return;
  Wide(message);
  Wide(kTabs);
  WideUtf8(path);
  LineEnd();
}

void CVobLog::Narrow(const char* message) {
  if (fd_ < 0) return;
  for (const char* p = message; *p; ++p) Byte(static_cast<uint8_t>(*p));
}

// Widens byte by byte without decoding, which is right for ASCII. Text that may hold multi-byte
// UTF-8 has to go through WideUtf8.
void CVobLog::Wide(const char* text) {
  for (const char* p = text; *p; ++p) Unit(static_cast<uint8_t>(*p));
}

void CVobLog::WideUtf8(const std::string& text) {
  // Decodes UTF-8; a malformed sequence becomes U+FFFD, one per byte that does not fit.
  constexpr uint32_t kReplacement = 0xFFFD;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    int follow = 0;
    uint32_t code = 0;
    // Smallest code point allowed for this sequence length. It rejects overlong forms: C0 80
    // decodes to 0, which is below 0x80.
    uint32_t least = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3, code = lead & 0x07, least = 0x10000;
    } else {
      Unit(kReplacement);
      ++i;
      continue;
    }
    bool valid = i + static_cast<size_t>(follow) < n;
    for (int k = 1; valid && k <= follow; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      else code = code << 6 | (next & 0x3F);
    }
    if (!valid || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      Unit(kReplacement);
      ++i;
      continue;
    }
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      Unit(0xD800 | (code >> 10));
      Unit(0xDC00 | (code & 0x3FF));
    } else {
      Unit(code);
    }
    i += static_cast<size_t>(follow) + 1;
  }
}

// Low byte first, which makes the output little-endian on any host.
void CVobLog::Unit(uint32_t codeUnit) {
  Byte(static_cast<uint8_t>(codeUnit & 0xFF));
  Byte(static_cast<uint8_t>(codeUnit >> 8));
}

void CVobLog::LineEnd() {
  for (uint8_t b : kLineEnd) Byte(b);
}

void CVobLog::Byte(uint8_t byte) {
  if (buffer_.size() == kBufferBytes) Flush();
  buffer_.push_back(byte);
}

// Repeats after short writes and interrupted calls. The buffer is emptied even after a failure, so
// Byte always has room again.
void CVobLog::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a log that cannot be written loses its records, nothing else
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

}  // namespace qelps
