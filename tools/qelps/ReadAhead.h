#pragma once
// Reads a regular file on a thread of its own, a few pieces ahead of the demultiplexer: each
// piece goes straight into a media sample the demultiplexer can take as it is, and the pack
// walk (when one is given) runs over it there too, so reading and the walk overlap with
// demultiplexing. Files only: a pipe could hold the thread in a read that no failure on the
// other side could end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>

#include "Com.h"
#include "FileIO.h"
#include "HandOffQueue.h"
#include "qelps/Samples.h"

namespace qelps {
class CPackScanner;
}

namespace qelps::tool {

class ReadAhead {
 public:
  struct Piece {
    ComPtr<ISampleData> sample;
    const uint8_t* data = nullptr;
    size_t size = 0;
  };
  // Reads `input` from its current position in pieces of `pieceBytes`, at most about
  // `queuedBytes` ahead; `packs` (may be null) walks every piece on the reading thread and is
  // not to be touched elsewhere until this object is gone. `name` is used in messages.
  ReadAhead(InputFile& input, std::string name, size_t pieceBytes, size_t queuedBytes, CPackScanner* packs);
  // Stops the thread (it ends after at most one read) and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece, in file order; false at the end. Rethrows what the reading thread failed
  // with, once every piece read before the failure was handed out.
  bool Next(Piece& piece);

 private:
  void Run();

  InputFile& input_;
  std::string name_;
  size_t pieceBytes_;
  CPackScanner* packs_;
  HandOffQueue<Piece> queue_;
  std::exception_ptr failure_;  // set before the queue is closed
  std::thread thread_;
};

}  // namespace qelps::tool
