#pragma once
// The elementary stream bytes a program stream carries for each stream, read from its PES
// packets directly, apart from the demultiplexer: the independent half of the tool's check
// after multiplexing, used for streams the demultiplexer hands out no frames of.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qelps {

// Calls `onPayload(streamId, bytes, size)` for every PES packet in order, the stream fed in
// pieces of any size. The stream id has the form the library uses (0xE000, 0xC000, 0xBD80 ...);
// the payload of private stream 1 starts after its sub-stream header (1 byte for subpictures,
// 4 for AC-3 and DTS, 7 for LPCM).
class CPesPayloadWalker {
 public:
  using Handler = std::function<void(uint16_t streamId, const uint8_t* bytes, size_t n)>;
  explicit CPesPayloadWalker(Handler onPayload) : onPayload_(std::move(onPayload)) {}
  void Feed(const uint8_t* data, size_t size);

 private:
  // Walks what it can of d[0, n); returns the bytes consumed (the rest waits for more).
  size_t Walk(const uint8_t* d, size_t n);
  Handler onPayload_;
  std::vector<uint8_t> carry_;
};

}  // namespace qelps
