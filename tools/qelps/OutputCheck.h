#pragma once
// The check after multiplexing, made while the output is produced: every piece of output is
// handed to a program stream demultiplexer as it is written, and at the end each stream's
// frames must be exactly what was sent (byte count and XXH3 digest). LPCM of 20 and 24 bits is
// compared as samples, not in the grouped layout it is carried in.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteDigest.h"
#include "DemuxSession.h"
#include "PesPayload.h"
#include "Wav.h"

namespace qelps::tool {

struct SentStream {
  uint16_t id = 0;
  std::string source;  // the input it came from (file name)
  std::string description;
  uint64_t units = 0;  // frames or units sent
  ByteDigest digest;   // of the elementary stream bytes sent (audio: without format blocks; LPCM
                       // of 20 or 24 bits: raw big-endian samples)
  int lpcmChannels = 0, lpcmBits = 0;  // LPCM compared as samples (20 and 24 bits only)
};

class OutputCheck {
 public:
  // `sent` is the engine's list (streams are all added before the first output).
  OutputCheck(const std::string& outName, const std::vector<SentStream>& sent);
  // A piece of output as it is written (the multiplexer's own sample).
  void Feed(ISampleData* sample, const uint8_t* data, size_t size);
  // Ends the input and compares; fails naming the output and the first stream that did not
  // arrive whole. Returns one line per stream.
  std::string Finish();

 private:
  struct Got {
    uint64_t frames = 0;
    ByteDigest digest;
    std::unique_ptr<LpcmUngrouper> ungroup;
  };
  Got& Slot(std::map<uint16_t, Got>& m, uint16_t id);
  const SentStream* Sent(uint16_t id) const;

  std::string outName_;
  const std::vector<SentStream>& sent_;
  DemuxSession session_;
  PesPayloadWalker walker_;
  std::map<uint16_t, Got> got_;      // frames handed out by the demultiplexer
  std::map<uint16_t, Got> carried_;  // PES payload, for streams it hands out no frames of
  uint64_t fed_ = 0;
  bool selected_ = false;
};

}  // namespace qelps::tool
