/*
 * A producer thread fills media samples and pushes them into a byte-limited queue, from which Next
 * pops them. Run stores a failure before it closes the queue, so Next may look at failure_ once
 * Pop has come back empty.
 */
#include "ReadAhead.h"

#include "AtomicOutput.h"
#include "DemuxSession.h"
#include "syntax/CPackScanner.h"

namespace qelps::tool {

ReadAhead::ReadAhead(InputFile& input, std::string name, size_t pieceBytes, size_t queuedBytes, CPackScanner* packs)
    : input_(input), name_(std::move(name)), pieceBytes_(pieceBytes), packs_(packs), queue_(queuedBytes) {
  thread_ = StartThread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  // Stopping first lets Run leave through a refused Push; joining first could wait for ever on a
  // full queue.
  queue_.Stop();
  thread_.join();
}

bool ReadAhead::Next(Piece& piece) {
  if (queue_.Pop(piece)) return true;
  if (failure_) std::rethrow_exception(failure_);
  return false;
}

void ReadAhead::Run() {
  try {
    for (;;) {
      Piece p;
      uint8_t* buf = nullptr;
      p.sample = NewSample(name_, pieceBytes_, &buf);
      p.size = input_.Read(buf, pieceBytes_);
      if (p.size == 0) break;
      if (p.size < pieceBytes_) p.sample->put_DataSize(static_cast<int32_t>(p.size));
      p.data = buf;
      if (packs_) packs_->Feed(buf, p.size);
      const size_t bytes = p.size;
      if (!queue_.Push(std::move(p), bytes)) return;
    }
  } catch (...) {
    failure_ = std::current_exception();
  }
  queue_.Close();
}

}  // namespace qelps::tool
