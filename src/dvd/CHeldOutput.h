#pragma once
// The DVD multiplexer's output between the moment a pack is written and the moment it may
// leave: a VOBU's packs follow its navigation pack, which is completed only once the VOBUs up to
// the longest search step after it are known. Bytes live in fixed-size chunks (reused, never
// moved) addressed by absolute output position; a navigation pack is filled in at its place,
// and released bytes go into the output sample with one copy.

#include <cstdint>
#include <deque>
#include <vector>

#include "mux/CPacket.h"
#include "platform/CLargeBuffer.h"
#include "qelps/Result.h"

namespace qelps {

struct ISampleData;

class CHeldOutput {
 public:
  // Appends the pack's bytes; answers the absolute position of its first byte. EndAppends
  // after a series of appends, before the bytes are read or patched.
  int64_t Append(const CPacket& pack);
  void EndAppends();
  // Overwrites n bytes at absolute position `at` (bytes already released are left alone).
  void Patch(int64_t at, const uint8_t* bytes, size_t n);
  // Bytes before absolute position `end` may leave.
  void Release(int64_t end);
  // Position one past the last byte appended.
  int64_t End() const { return end_; }
  // Hands the released bytes out in one new sample (*out null when there are none); bytes
  // counts them. On failure the bytes stay for the next call.
  HRESULT TakeReleased(ISampleData** out, int64_t& bytes);
  // Memory kept for reuse goes back down to a few chunks, also for the chunks still held when
  // they are handed out (the input has ended).
  void Trim();
  void Clear();

 private:
  struct TChunk {
    CLargeBuffer bytes;
    size_t size = 0;
    int64_t position = 0;  // absolute position of bytes[0]
  };
  TChunk& ChunkWithRoom(size_t n);
  // Hands the first n held bytes out into buffer (which is to's data when to is given: whole
  // chunks may then move their pages there) and frees or keeps the chunks handed out.
  void CopyOut(CLargeBuffer* to, uint8_t* buffer, int64_t n);

  std::deque<TChunk> chunks_;
  std::vector<TChunk> spare_;
  std::vector<uint8_t> scratch_;  // the headers of the pack being written
  size_t frontUsed_ = 0;  // bytes of the first chunk already handed out
  size_t peakChunks_ = 0;  // most chunks in use at once since the last Trim
  int64_t end_ = 0;
  int64_t released_ = 0;
};

}  // namespace qelps
