#pragma once
// Access to an input by offset through a bounded window, so that inputs of any length are
// checked and fed without holding them whole. A regular file is read at any offset; a pipe only
// forwards, keeping what was read from its start until it has been passed (enough for the
// checks that look at its first bytes only).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FileIO.h"

namespace qelps::tool {

class InputWindow {
 public:
  static constexpr size_t kWindowBytes = 4 << 20;
  // A pipe's start kept for the checks; looking further in a pipe fails naming the input.
  static constexpr size_t kPipeHeadLimit = 16 << 20;

  explicit InputWindow(InputFile& file) : file_(file) {}

  InputFile& File() { return file_; }
  // Regular files: the size. Pipes: as far as known (the end once reached).
  uint64_t Size() const { return file_.Seekable() ? file_.Size() : base_ + buffer_.size(); }
  bool Seekable() const { return file_.Seekable(); }

  // The bytes at `pos`: up to `want` of them (fewer only at the end), counted in `avail`.
  // Valid until the next call.
  const uint8_t* At(uint64_t pos, size_t want, size_t& avail);
  // Byte at `pos`, or -1 past the end.
  int Byte(uint64_t pos) {
    if (pos >= base_ && pos - base_ < buffer_.size()) return buffer_[static_cast<size_t>(pos - base_)];
    size_t avail = 0;
    const uint8_t* p = At(pos, 1, avail);
    return avail ? *p : -1;
  }
  // Copies up to `size` bytes at `pos` into `out`; fewer only at the end. A pipe is read in
  // order: `pos` must not lie before bytes already passed.
  size_t Read(uint64_t pos, uint8_t* out, size_t size);

 private:
  InputFile& file_;
  std::vector<uint8_t> buffer_;  // bytes from base_ on
  uint64_t base_ = 0;
  bool ended_ = false;  // pipes: the end was reached
};

}  // namespace qelps::tool
