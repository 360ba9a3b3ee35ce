/*
 * Demultiplexes the output while it is being written and compares each stream with what was sent.
 * Feed queues pieces for a worker thread; Work takes them out and runs them through the payload
 * walker and the demultiplexer, which fill carried_ and got_ with digests. Those maps belong to
 * the worker until Finish has joined it. Finish then prefers the digest of the frames and falls
 * back on the packet payload for a stream without frames.
 */
#include "OutputCheck.h"

#include <set>

#include "AtomicOutput.h"
#include "StreamIds.h"
#include "ToolError.h"

namespace qelps::tool {

OutputCheck::OutputCheck(const std::string& outName, const std::vector<SentStream>& sent)
    : outName_(outName), sent_(sent), session_(outName, DemuxSession::FedByCaller{}),
      walker_([this](uint16_t id, const uint8_t* bytes, size_t n) {
        // Only streams the demultiplexer hands out no frames of are judged on their payload.
        if (!Sent(id) || got_.count(id)) return;
        // A stream may gather payload here before its first frame appears. That partial digest
        // does no harm, since Finish looks in got_ first.
        Got& g = Slot(carried_, id);
        if (g.ungroup) {
          const auto& raw = g.ungroup->Add(bytes, n);
          g.digest.Add(raw.data(), raw.size());
        } else {
          g.digest.Add(bytes, n);
        }
      }) {}

const SentStream* OutputCheck::Sent(uint16_t id) const {
  for (const auto& s : sent_)
    if (s.id == id) return &s;
  return nullptr;
}

OutputCheck::Got& OutputCheck::Slot(std::map<uint16_t, Got>& m, uint16_t id) {
  auto it = m.find(id);
  if (it != m.end()) return it->second;
  Got& g = m[id];
  const SentStream* s = Sent(id);
  // Each entry has its own ungrouper because got_ and carried_ can both receive data of the same
  // stream, and the two byte sequences must not mix.
  if (s && s->lpcmBits) g.ungroup = std::make_unique<LpcmUngrouper>(s->lpcmChannels, s->lpcmBits);
  return g;
}

OutputCheck::~OutputCheck() {
  // Set before the queue is stopped, so that the worker, once woken, sees it and leaves without
  // ending the session.
  stop_ = true;
  queue_.Stop();
  if (worker_.joinable()) worker_.join();
}

void OutputCheck::OnFrame(const Frame& f) {
  Got& g = Slot(got_, f.streamId);
  ++g.frames;
  if (g.ungroup) {
    const auto& raw = g.ungroup->Add(f.data, f.size);
    g.digest.Add(raw.data(), raw.size());
  } else {
    g.digest.Add(f.data, f.size);
  }
}

void OutputCheck::Work() {
  try {
    Piece piece;
    while (queue_.Pop(piece)) {
      // Payloads judge only streams without frames; once every stream has given frames the
      // walk is not needed any more.
      if (got_.size() < sent_.size()) walker_.Feed(piece.data, piece.size);
      // The walker runs before this line because the sample that owns the bytes is moved into the
      // session here.
      session_.Feed(std::move(piece.sample), piece.data, piece.size, [this](const Frame& f) { OnFrame(f); }, nullptr);
      piece = Piece();
    }
    if (stop_) return;
    session_.End([this](const Frame& f) { OnFrame(f); }, nullptr);
  } catch (...) {
    // Stored before the queue stops, because the producer rethrows it as soon as a push is refused
    // and the thread has been joined.
    failure_ = std::current_exception();
    queue_.Stop();  // the producer learns of it at its next piece
  }
}

void OutputCheck::Feed(ISampleData* sample, const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The thread starts with the first piece and not in the constructor, because the streams are
  // added after construction and their ids are needed for Select. Select must also precede the
  // thread, which uses the session from then on.
  if (!started_) {
    started_ = true;
    std::set<uint16_t> ids;
    for (const auto& s : sent_) ids.insert(s.id);
    session_.Select(ids);
    worker_ = StartThread([this] { Work(); });
  }
  Piece piece;
  piece.sample = ComPtr<ISampleData>(sample);
  piece.data = data;
  piece.size = size;
  fed_ += size;
  if (!queue_.Push(std::move(piece), size)) {
    // Stopped only by the thread's failure: what it failed with is the answer.
    worker_.join();
    std::rethrow_exception(failure_);
  }
}

void OutputCheck::Join() {
  // Closed, not stopped: the worker has to finish the queued pieces and end the session before the
  // results are read.
  queue_.Close();
  if (worker_.joinable()) worker_.join();
  if (failure_) std::rethrow_exception(failure_);
}

std::string OutputCheck::Finish() {
  // Without any piece there is no worker, so the session is ended on the calling thread.
  if (!started_) session_.End([this](const Frame& f) { OnFrame(f); }, nullptr);
  Join();
  if (got_.empty() && carried_.empty())
    Fail(outName_, "the multiplexer dropped every stream: the output holds packs but no data of any input (" +
                       std::to_string(fed_) + " bytes; are the inputs too short?)");
  std::string text;
  for (const auto& s : sent_) {
    auto it = got_.find(s.id);
    if (it == got_.end()) {
      auto c = carried_.find(s.id);
      if (c == carried_.end())
        Fail(outName_, "stream " + StreamIdText(s.id) + " (" + s.source + ") did not reach the output: the multiplexer dropped it whole (" +
                           std::to_string(s.units) + " units, " + std::to_string(s.digest.Bytes()) + " bytes sent)");
      if (!(c->second.digest == s.digest))
        Fail(outName_, "stream " + StreamIdText(s.id) + " (" + s.source + ") did not arrive whole: its packets carry " +
                           std::to_string(c->second.digest.Bytes()) + " of " + std::to_string(s.digest.Bytes()) + " bytes" +
                           (c->second.digest.Bytes() == s.digest.Bytes() ? " (the bytes differ)" : ""));
      text += "  " + StreamIdText(s.id) + "  " + std::to_string(c->second.digest.Bytes()) +
              " bytes, identical in its packets (the demultiplexer handed out no frames of it)  (" + s.source + ")\n";
      continue;
    }
    const Got& g = it->second;
    // The digest decides; the frame and unit counts merely help to explain a failure. With 1000 of
    // 1000 bytes but different content, the message adds that the bytes or samples differ.
    if (!(g.digest == s.digest)) {
      Fail(outName_, "stream " + StreamIdText(s.id) + " (" + s.source + ") did not arrive whole: " +
                         std::to_string(g.digest.Bytes()) + " of " + std::to_string(s.digest.Bytes()) + " bytes, " +
                         std::to_string(g.frames) + " frames for " + std::to_string(s.units) + " sent" +
                         (g.digest.Bytes() == s.digest.Bytes() ? (s.lpcmBits ? " (the samples differ)" : " (the bytes differ)") : ""));
    }
    text += "  " + StreamIdText(s.id) + "  " + std::to_string(g.frames) + " frames, " + std::to_string(g.digest.Bytes()) +
            (s.lpcmBits ? " bytes of samples, identical  (" : " bytes, identical  (") + s.source + ")\n";
  }
  return text;
}

}  // namespace qelps::tool
