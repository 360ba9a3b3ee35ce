#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qelps {

// Error a read reports for a sector whose data cannot be recovered (a CRC or medium error).
// Every other failure reports the system's own error code.
inline constexpr int32_t kDiscErrorData = 23;

// Outcome of one read: the bytes delivered and, when none could be, the error.
struct TDiscRead {
  int32_t bytes = 0;
  int32_t error = 0;  // 0 = none
};

// One open file of a disc folder, read at explicit offsets (no shared file position).
class IDiscFile {
 public:
  virtual ~IDiscFile() = default;
  virtual int64_t GetSize() const = 0;
  // Reads up to `bytes` bytes at `offset`; fewer at the end of the file. A read that fails
  // after delivering some bytes reports those bytes and no error.
  virtual TDiscRead ReadAt(int64_t offset, void* buffer, int32_t bytes) = 0;
};

// The files of disc folders. Names are found without regard to case; paths are joined with
// '/'. Tests put a double in its place to fail chosen sectors.
class IDiscFileSystem {
 public:
  virtual ~IDiscFileSystem() = default;
  // Opens an existing file for reading; null when it cannot be opened (or is a folder).
  virtual std::unique_ptr<IDiscFile> Open(const std::string& path) = 0;
};

}  // namespace qelps
