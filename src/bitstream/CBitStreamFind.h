#pragma once

#include <cstdint>
#include <limits>

#include "bitstream/CMyBitStream.h"
#include "bitstream/StartCodeScan.h"

namespace qelps {

// A reader that also searches for MPEG start codes (00 00 01 followed by one identifier byte).
// The parsers of program streams and the frame framers derive from it or own one.
class CBitStreamFind : public CMyBitStream {
 public:
  // Also usable as a plain value (on the stack or as a member) when nobody takes a reference.
  ~CBitStreamFind() override = default;
  explicit CBitStreamFind(CStreamStorage* storage = nullptr) : CMyBitStream(storage) {}
  static RefPtr<CBitStreamFind> Create(CStreamStorage* storage = nullptr) {
    return MakeRef<CBitStreamFind>(storage);
  }

  // Moves to the next byte first when the reader stands inside one.
  // Forward: finds the first start code whose four bytes all lie at or after the position,
  // leaves the reader just after its identifier byte and gives the identifier in code (when
  // code is given). 1 when none is complete in the data: the reader is then left on the
  // last three bytes (or where it was, when fewer remain), so that a start code completed by
  // data appended later is still found.
  // Backward: finds the last start code (with its identifier byte present) that begins at or
  // before the position; with code given the reader ends after the identifier byte, without
  // it just before the identifier. 1 when there is none down to the start of the data held;
  // the reader is then left at that start.
  int32_t FindStartCode(uint32_t* code, bool forward = true) {
    // Standing on a start code (the pack parser mostly is): no search.
    if (forward && bitOffset_ == 0 && available_ >= start_code_scan::kStartCodeLength && cursor_[0] == 0 &&
        cursor_[1] == 0 && cursor_[2] == 1) {
      if (code) *code = cursor_[start_code_scan::kPrefixLength];
      AdvanceBytes(start_code_scan::kStartCodeLength);
      return 0;
    }
    return FindStartCodeFrom(code, forward);
  }
  // Forward search that passes over the start codes whose identifier is not in `stopAt` and
  // that begin before `stopAllFrom`: the same as repeating FindStartCode(code) until it finds
  // one of the others (or answers nonzero), in one pass over the bytes.
  int32_t FindStartCodeIn(const TStartCodeSet& stopAt, uint32_t* code,
                          int64_t stopAllFrom = std::numeric_limits<int64_t>::max());

 private:
  int32_t FindStartCodeFrom(uint32_t* code, bool forward);
  int32_t FindForward(uint32_t* code, const TStartCodeSet* stopAt, int64_t stopAllFrom);
  int32_t FindBackward(uint32_t* code);
};

}  // namespace qelps
