#pragma once
// The check after multiplexing, made while the output is produced: every piece of output is
// handed to a program stream demultiplexer as it is written, and at the end each stream's
// frames must be exactly what was sent (byte count and XXH3 digest). LPCM of 20 and 24 bits is
// compared as samples, not in the grouped layout it is carried in. The demultiplexer runs on a
// thread of its own (it is an object of its own; the pieces are the multiplexer's samples, which
// nobody changes once handed out), fed through a short queue.

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ByteDigest.h"
#include "DemuxSession.h"
#include "HandOffQueue.h"
#include "syntax/CPesPayloadWalker.h"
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
  ~OutputCheck();
  OutputCheck(const OutputCheck&) = delete;
  OutputCheck& operator=(const OutputCheck&) = delete;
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
  struct Piece {
    ComPtr<ISampleData> sample;
    const uint8_t* data = nullptr;
    size_t size = 0;
  };
  Got& Slot(std::map<uint16_t, Got>& m, uint16_t id);
  const SentStream* Sent(uint16_t id) const;
  void OnFrame(const Frame& f);
  void Work();
  // Stops the thread; rethrows what it failed with.
  void Join();

  // Enough output in flight that neither side waits for the other's bursts, and no more.
  static constexpr size_t kQueuedBytes = 4 << 20;
  HandOffQueue<Piece> queue_{kQueuedBytes};
  std::atomic<bool> stop_{false};
  std::exception_ptr failure_;  // written by the thread before it stops the queue
  std::thread worker_;
  bool started_ = false;

  std::string outName_;
  const std::vector<SentStream>& sent_;
  DemuxSession session_;
  CPesPayloadWalker walker_;
  std::map<uint16_t, Got> got_;      // frames handed out by the demultiplexer
  std::map<uint16_t, Got> carried_;  // PES payload, for streams it hands out no frames of
  uint64_t fed_ = 0;
};

}  // namespace qelps::tool
