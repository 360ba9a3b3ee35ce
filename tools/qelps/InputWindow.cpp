/*
 * Serves byte ranges of one input out of a single buffer that starts at offset base_. At answers
 * from the buffer when it holds the whole range; otherwise it reloads at the asked offset for a
 * regular file, or appends for a pipe. Read copies what the buffer holds and takes the rest
 * straight from the file, without refilling the buffer. On a pipe that step discards the kept
 * head, so looks at the head must be finished before Read passes it.
 */
#include "InputWindow.h"

#include <algorithm>
#include <cstring>

#include "ToolError.h"

namespace qelps::tool {

const uint8_t* InputWindow::At(uint64_t pos, size_t want, size_t& avail) {
  uint64_t end = base_ + buffer_.size();
  if (pos >= base_ && pos + want <= end) {
    avail = want;
    return buffer_.data() + (pos - base_);
  }
  if (file_.Seekable()) {
    if (pos >= file_.Size()) {
      avail = 0;
      return buffer_.data();
    }
    buffer_.resize(std::max(kWindowBytes, want));
    base_ = pos;
    buffer_.resize(file_.ReadAt(pos, buffer_.data(), buffer_.size()));
  } else {
    if (pos < base_) Fail(file_.Name(), "internal: a pipe read backwards");
    while (!ended_ && base_ + buffer_.size() < pos + want) {
      if (buffer_.size() >= kPipeHeadLimit)
        Fail(file_.Name(), "is a pipe, and its first " + std::to_string(kPipeHeadLimit >> 20) +
                               " MB do not show what it holds; give it as a file");
      size_t old = buffer_.size();
      buffer_.resize(old + kWindowBytes);
      size_t n = file_.ReadSome(buffer_.data() + old, kWindowBytes);
      buffer_.resize(old + n);
      if (n == 0) ended_ = true;
    }
  }
  end = base_ + buffer_.size();
  avail = pos >= end ? 0 : static_cast<size_t>(std::min<uint64_t>(want, end - pos));
  return avail ? buffer_.data() + (pos - base_) : buffer_.data();
}

size_t InputWindow::Read(uint64_t pos, uint8_t* out, size_t size) {
  size_t done = 0;
  uint64_t end = base_ + buffer_.size();
  if (pos >= base_ && pos < end) {
    done = static_cast<size_t>(std::min<uint64_t>(size, end - pos));
    std::memcpy(out, buffer_.data() + (pos - base_), done);
  }
  if (done == size) return done;
  uint64_t at = pos + done;
  if (file_.Seekable()) return done + file_.ReadAt(at, out + done, size - done);
  // Past the kept start of a pipe: read on, and let the start go.
  if (at < end) Fail(file_.Name(), "internal: a pipe read backwards");
  if (!buffer_.empty()) {
    base_ = end;
    buffer_.clear();
    buffer_.shrink_to_fit();
  }
  if (ended_ || at != base_) return done;
  // In At only zero bytes from ReadSome mean the end; here a short count already sets ended_, and
  // later calls read no more.
  size_t n = file_.Read(out + done, size - done);
  base_ += n;
  if (n < size - done) ended_ = true;
  return done + n;
}

}  // namespace qelps::tool
