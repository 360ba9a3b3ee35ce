#pragma once

#include <cstdint>

namespace qelps {

struct TPackRecord;

// What a demultiplexer asks of a pack parser.
class CBaseParsePS {
 public:
  // Parses the next complete pack into *out (null: parse and discard). 0 with a pack;
  // nonzero (normally 1) when no complete pack is available yet: nothing is returned and the
  // position is where the next call continues.
  virtual int32_t ParsePack(TPackRecord* out, bool forward) = 0;
  virtual int32_t SeekTo(int64_t position) = 0;
  virtual int64_t GetParsePosition() const = 0;

 protected:
  ~CBaseParsePS() = default;
};

}  // namespace qelps
