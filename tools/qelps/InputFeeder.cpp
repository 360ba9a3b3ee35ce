#include "InputFeeder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "AtomicOutput.h"
#include "HandOffQueue.h"

#include "DemuxSession.h"
#include "StreamIds.h"
#include "syntax/StreamIds.h"
#include "ToolError.h"
#include "Wav.h"
#include "qelps/Factory.h"

namespace qelps::tool {

namespace {

constexpr size_t kVideoReadBytes = 1 << 20;
constexpr size_t kAudioChunkBytes = 4096;  // audio samples carry whole frames of about this size
constexpr size_t kLpcmUnitsPerChunk = 12;  // 20 ms at 48 kHz
constexpr size_t kLpcmSamplesPerUnit = 80;
constexpr uint8_t kUpperNibble = 0xF0;
constexpr int kDvdAudioStreams = 8;
constexpr double kAfterPictureMs = 1e-6;

// Cuts an MPEG-1/2 video file into pictures on a thread of its own, some pictures ahead: reads
// the file in order straight into the samples the raw video demultiplexer takes, and queues the
// pictures it hands out (samples of their own, handed over whole). Files only: a pipe could
// hold the thread in a read that no failure on the other side could end.
class PicturesAhead {
 public:
  static constexpr size_t kQueuedBytes = 4 << 20;
  // With `digest`, the thread digests every picture it queues (the bytes that will be sent).
  PicturesAhead(InputWindow& window, ComPtr<IQELm2vDemuxer> demuxer, std::string name, size_t pieceBytes, bool digest)
      : window_(window), demuxer_(std::move(demuxer)), name_(std::move(name)), pieceBytes_(pieceBytes),
        digesting_(digest) {
    thread_ = StartThread([this] { Run(); });
  }
  ~PicturesAhead() {
    queue_.Stop();
    thread_.join();
  }
  // The next picture; empty at the end. Rethrows what the thread failed with.
  ComPtr<IUnknown> Next() {
    ComPtr<IUnknown> frame;
    if (queue_.Pop(frame)) return frame;
    if (failure_) std::rethrow_exception(failure_);  // set before the queue was closed
    return {};
  }
  uint64_t BytesRead() const { return read_.load(std::memory_order_relaxed); }
  // Once Next has answered the end: the digest of every picture handed out.
  ByteDigest& Digest() { return digest_; }

 private:
  // Queues what the demultiplexer has ready; false when told to stop.
  bool Drain() {
    for (;;) {
      ComPtr<IUnknown> f;
      Check(demuxer_->ReceiveData(0, f.Out()), name_, "ReceiveData from the video demultiplexer");
      if (!f) return true;
      int32_t size = 0;
      if (auto sample = ComPtr<ISampleData>::Query(f.Get())) {
        sample->get_DataSize(&size);
        uint8_t* bytes = nullptr;
        if (digesting_ && size > 0 && Succeeded(sample->get_Buffer(&bytes)) && bytes)
          digest_.Add(bytes, static_cast<size_t>(size));
      }
      if (!queue_.Push(std::move(f), size > 0 ? static_cast<size_t>(size) : 0)) return false;
    }
  }
  void Run() {
    try {
      for (uint64_t offset = 0;;) {
        int32_t fresh = 0;
        uint8_t* buf = nullptr;
        ComPtr<ISampleData> piece = NewSample(name_, pieceBytes_, &buf);
        size_t n = window_.Read(offset, buf, pieceBytes_);
        if (n == 0) {
          Check(demuxer_->SendData(nullptr, &fresh), name_, "SendData (end of input)");
          Drain();
          break;
        }
        if (n < pieceBytes_) piece->put_DataSize(static_cast<int32_t>(n));
        Check(demuxer_->SendData(piece.Get(), &fresh), name_, "SendData to the video demultiplexer");
        offset += n;
        read_.store(offset, std::memory_order_relaxed);
        if (!Drain()) return;
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
    queue_.Close();
  }

  InputWindow& window_;
  ComPtr<IQELm2vDemuxer> demuxer_;
  std::string name_;
  size_t pieceBytes_;
  bool digesting_;
  ByteDigest digest_;
  std::atomic<uint64_t> read_{0};
  HandOffQueue<ComPtr<IUnknown>> queue_{kQueuedBytes};
  std::exception_ptr failure_;
  std::thread thread_;
};

class Mpeg12VideoFeeder : public InputFeeder {
 public:
  Mpeg12VideoFeeder(const AcceptedInput& in, InputWindow& window, bool digestHere)
      : in_(in), window_(window) {
    Check(QelCreateInstance(CLSID_QELm2vDemuxer, demuxer_.Out()), in.spec.path, "creating the video demultiplexer");
    if (window.Seekable())
      ahead_ = std::make_unique<PicturesAhead>(window, demuxer_, in.spec.path, kVideoReadBytes, digestHere);
    digestedAhead_ = ahead_ && digestHere;
    Pull();
  }
  void Finish(MuxEngine& engine) override {
    if (digestedAhead_) engine.SetDigest(streamId, std::move(ahead_->Digest()));
  }
  double NextTimeMs() const override { return static_cast<double>(sent_) * in_.unitMs; }
  bool Done() const override { return queue_.empty() && ended_; }
  uint64_t BytesRead() const override { return ahead_ ? ahead_->BytesRead() : offset_; }

  void SendNext(MuxEngine& engine) override {
    if (queue_.empty()) Pull();
    if (queue_.empty()) return;
    ComPtr<IUnknown> frame = queue_.front();
    queue_.pop_front();
    auto sample = ComPtr<ISampleData>::Query(frame.Get());
    uint8_t* buf = nullptr;
    int32_t size = 0;
    sample->get_Buffer(&buf);
    sample->get_DataSize(&size);
    // Elementary streams carry no time stamps: the multiplexer times the pictures from the
    // frame rate (times taken from GOP time codes would not be presentation times). Only the
    // first picture gets the time the multiplexer shows it at: that sets the time base on
    // which subpicture times are presentation times of the output.
    sample->ClearTime();
    if (sent_ == 0) sample->put_Time(in_.firstPictureMs);
    // Pictures cut ahead were digested there.
    engine.Send(streamId, frame.Get(), digestedAhead_ ? nullptr : buf, size > 0 ? static_cast<size_t>(size) : 0, 1);
    ++sent_;
    if (queue_.empty()) Pull();
  }

 private:
  // Feeds input until at least one picture is ready or the input has ended.
  void Pull() {
    if (ahead_) {
      if (queue_.empty() && !ended_) {
        ComPtr<IUnknown> f = ahead_->Next();
        if (f)
          queue_.push_back(f);
        else
          ended_ = true;
      }
      return;
    }
    while (queue_.empty() && !ended_) {
      int32_t fresh = 0;
      uint8_t* buf = nullptr;
      ComPtr<ISampleData> s = NewSample(in_.spec.path, kVideoReadBytes, &buf);
      size_t n = window_.Read(offset_, buf, kVideoReadBytes);
      if (n > 0 && n < kVideoReadBytes) s->put_DataSize(static_cast<int32_t>(n));
      if (n > 0) {
        Check(demuxer_->SendData(s.Get(), &fresh), in_.spec.path, "SendData to the video demultiplexer");
        offset_ += n;
      } else {
        Check(demuxer_->SendData(nullptr, &fresh), in_.spec.path, "SendData (end of input)");
        ended_ = true;
      }
      for (;;) {
        ComPtr<IUnknown> f;
        Check(demuxer_->ReceiveData(0, f.Out()), in_.spec.path, "ReceiveData from the video demultiplexer");
        if (!f) break;
        queue_.push_back(f);
      }
    }
  }

  AcceptedInput in_;
  InputWindow& window_;
  ComPtr<IQELm2vDemuxer> demuxer_;
  std::unique_ptr<PicturesAhead> ahead_;  // files: the demultiplexer runs there, not here
  bool digestedAhead_ = false;
  std::deque<ComPtr<IUnknown>> queue_;
  uint64_t offset_ = 0;
  bool ended_ = false;
  uint64_t sent_ = 0;
};

// Inputs already cut into units by the check: audio frames, MPEG-4 pictures, subpicture units.
class UnitFeeder : public InputFeeder {
 public:
  UnitFeeder(const AcceptedInput& in, InputWindow& window, bool audio, size_t chunkBytes, size_t skip)
      : in_(in), window_(window), audio_(audio), chunkBytes_(chunkBytes), dropped_(std::min(skip, in.units.size())) {}
  double NextTimeMs() const override {
    // A subpicture unit goes at its time, after a picture of the same time (the first
    // picture sets the time base its time is read on).
    if (!in_.unitTimesMs.empty())
      return next_ < in_.unitTimesMs.size() ? std::max(in_.unitTimesMs[next_], 0.0) + kAfterPictureMs : 0.0;
    return in_.unitMs > 0 ? static_cast<double>(next_) * in_.unitMs : 0.0;
  }
  bool Done() const override { return next_ >= in_.units.size(); }
  uint64_t BytesRead() const override { return done_; }

  void SendNext(MuxEngine& engine) override {
    size_t first = next_, bytes = 0;
    do {
      bytes += in_.units[next_].size;
      ++next_;
    } while (next_ < in_.units.size() && bytes + in_.units[next_].size <= chunkBytes_);
    size_t prefix = audio_ ? in_.formatBlock.size() : 0;
    uint8_t* buf = nullptr;
    ComPtr<ISampleData> s = NewSample(in_.spec.path, prefix + bytes, &buf);
    if (prefix) std::memcpy(buf, in_.formatBlock.data(), prefix);
    uint64_t start = in_.units[first].offset;
    if (window_.Seekable()) {
      // Through the window: one large read serves many chunks.
      size_t avail = 0;
      const uint8_t* at = window_.At(start, bytes, avail);
      if (avail != bytes) Fail(in_.spec.path, "the file became shorter while it was read");
      std::memcpy(buf + prefix, at, bytes);
    } else if (window_.Read(start, buf + prefix, bytes) != bytes) {
      Fail(in_.spec.path, "the file became shorter while it was read");
    }
    if (first < in_.unitTimesMs.size() && in_.unitTimesMs[first] >= 0) s->put_Time(in_.unitTimesMs[first]);
    // The first MPEG-4 picture sets the time base, as the first MPEG-1/2 picture does.
    if (in_.spec.type == StreamType::kMpeg4Video && first == 0) s->put_Time(in_.firstPictureMs);
    // Only units the multiplexer keeps count for the check after multiplexing.
    size_t kept = std::max(first, dropped_);
    size_t keptFrom = kept < next_ ? static_cast<size_t>(in_.units[kept].offset - start) : bytes;
    engine.Send(streamId, s.Get(), buf + prefix + keptFrom, bytes - keptFrom, next_ > kept ? next_ - kept : 0);
    done_ = in_.units[next_ - 1].offset + in_.units[next_ - 1].size;
  }

 private:
  AcceptedInput in_;
  InputWindow& window_;
  bool audio_;
  size_t chunkBytes_;
  size_t dropped_;  // leading units the multiplexer drops: sent, but not expected back
  size_t next_ = 0;
  uint64_t done_ = 0;
};

// WAV or raw big-endian samples, sent in the carried layout; the check compares raw samples.
class LpcmFeeder : public InputFeeder {
 public:
  LpcmFeeder(const AcceptedInput& in, InputWindow& window, size_t skip) : in_(in), window_(window) {
    unitBytes_ = kLpcmSamplesPerUnit * static_cast<size_t>(in.channels) * RawSampleBytes(in.bitsPerSample);
    end_ = in.payloadOffset + in.payloadSize;
    dropped_ = std::min<uint64_t>(skip * unitBytes_, TotalWhole());
    pos_ = in.payloadOffset;
  }
  double NextTimeMs() const override {
    return static_cast<double>((pos_ - in_.payloadOffset) / unitBytes_) * in_.unitMs;
  }
  bool Done() const override { return pos_ >= end_; }
  uint64_t BytesRead() const override { return pos_; }

  void SendNext(MuxEngine& engine) override {
    size_t n = static_cast<size_t>(std::min<uint64_t>(unitBytes_ * kLpcmUnitsPerChunk, end_ - pos_));
    input_.resize(n);
    if (window_.Read(pos_, input_.data(), n) != n) Fail(in_.spec.path, "the file became shorter while it was read");
    pos_ += n;
    const std::vector<uint8_t>* raw = &input_;
    if (in_.spec.wav) {
      SwapSampleBytes(input_.data(), n, in_.bitsPerSample, swapped_);
      raw = &swapped_;
    }
    RawToDvdLpcm(raw->data(), raw->size(), in_.channels, in_.bitsPerSample, carried_);
    if (carried_.empty()) return;
    ComPtr<ISampleData> s =
        MakeSample(in_.spec.path, in_.formatBlock.data(), in_.formatBlock.size(), carried_.data(), carried_.size());
    // Only whole 80-sample units count, and not the leading ones the multiplexer drops.
    size_t counted = static_cast<size_t>(std::min<uint64_t>(raw->size(), TotalWhole() - countedSoFar_));
    size_t from = countedSoFar_ < dropped_ ? static_cast<size_t>(std::min<uint64_t>(counted, dropped_ - countedSoFar_)) : 0;
    countedSoFar_ += counted;
    const uint8_t* expected = raw->data() + from;
    if (in_.bitsPerSample == 20) {
      // Only the upper 20 bits of each 3-byte sample are carried.
      masked_.assign(expected, expected + (counted - from));
      for (size_t i = 2; i < masked_.size(); i += 3) masked_[i] &= kUpperNibble;
      expected = masked_.data();
    }
    engine.Send(streamId, s.Get(), expected, counted - from, (counted - from) / unitBytes_);
  }

 private:
  uint64_t TotalWhole() const { return in_.payloadSize - in_.bytesLeftOut; }
  AcceptedInput in_;
  InputWindow& window_;
  size_t unitBytes_ = 0;
  uint64_t pos_ = 0, end_ = 0, countedSoFar_ = 0, dropped_ = 0;
  std::vector<uint8_t> input_, swapped_, carried_, masked_;
};

}  // namespace

size_t LeadingUnitsBefore(const AcceptedInput& audio, int64_t firstPictureTicks, int audioDelayMs) {
  if (audio.unitTicks <= 0) return 0;
  uint64_t total = audio.units.empty() && audio.spec.type == StreamType::kLpcm
                       ? (audio.payloadSize - audio.bytesLeftOut) /
                             (kLpcmSamplesPerUnit * static_cast<uint64_t>(audio.channels) * RawSampleBytes(audio.bitsPerSample))
                       : audio.units.size();
  size_t k = 0;
  // A unit's time is the start delay plus the periods before it, truncated (as the parsers do).
  while (k < total && static_cast<int64_t>(audioDelayMs * 90.0 + static_cast<double>(k) * audio.unitTicks) < firstPictureTicks)
    ++k;
  return k;
}

std::unique_ptr<InputFeeder> MakeFeeder(const AcceptedInput& input, InputWindow& window, uint16_t streamId,
                                        size_t skipUnits, bool digestHere) {
  std::unique_ptr<InputFeeder> f;
  switch (input.spec.type) {
    case StreamType::kMpeg12Video: f = std::make_unique<Mpeg12VideoFeeder>(input, window, digestHere); break;
    case StreamType::kMpeg4Video:
    case StreamType::kSubpicture: f = std::make_unique<UnitFeeder>(input, window, false, 0, 0); break;
    case StreamType::kMpegAudio:
    case StreamType::kAc3:
    case StreamType::kDts: f = std::make_unique<UnitFeeder>(input, window, true, kAudioChunkBytes, skipUnits); break;
    case StreamType::kLpcm: f = std::make_unique<LpcmFeeder>(input, window, skipUnits); break;
    default: Fail(input.spec.path, "cannot be multiplexed");
  }
  f->streamId = streamId;
  return f;
}

int AudioNumberOf(uint16_t id) {
  const uint8_t sid = StreamIdByte(id), sub = SubStreamIdByte(id);
  if (kMpegAudioStreamIds.Contains(sid)) return kMpegAudioStreamIds.Number(sid);
  if (sid != kPrivateStream1) return -1;
  for (const TStreamIdRange& range : {kAc3SubIds, kDtsSubIds, kLpcmSubIds})
    if (range.Contains(sub)) return range.Number(sub);
  return -1;
}

uint16_t StreamIdFor(StreamType type, const std::vector<uint16_t>& used, const std::string& path,
                     bool numberAudioAcrossFormats) {
  // Ids of their own stream_id (step to the next stream_id) or sub-streams of private stream 1.
  auto ownIds = [](const TStreamIdRange& r) { return std::pair{MakeStreamId(r.First()), MakeStreamId(r.Last())}; };
  auto subIds = [](const TStreamIdRange& r) {
    return std::pair{MakeStreamId(kPrivateStream1, r.First()), MakeStreamId(kPrivateStream1, r.Last())};
  };
  std::pair<uint16_t, uint16_t> range;
  switch (type) {
    case StreamType::kMpeg12Video:
    case StreamType::kMpeg4Video: range = ownIds(kVideoStreamIds); break;
    case StreamType::kMpegAudio: range = ownIds(kMpegAudioStreamIds); break;
    case StreamType::kAc3: range = subIds(kAc3SubIds); break;
    case StreamType::kDts: range = subIds(kDtsSubIds); break;
    case StreamType::kLpcm: range = subIds(kLpcmSubIds); break;
    case StreamType::kSubpicture: range = subIds(kSubpictureSubIds); break;
    default: Fail(path, "cannot be multiplexed");
  }
  const auto [first, last] = range;
  const uint16_t step = StreamIdByte(first) == kPrivateStream1 ? 1 : MakeStreamId(1);
  bool audio = AudioNumberOf(first) >= 0;
  for (uint32_t id = first; id <= last; id += step) {
    if (std::find(used.begin(), used.end(), static_cast<uint16_t>(id)) != used.end()) continue;
    if (audio && numberAudioAcrossFormats) {
      int number = AudioNumberOf(static_cast<uint16_t>(id));
      if (number >= kDvdAudioStreams) break;
      bool taken = false;
      for (uint16_t u : used) taken = taken || AudioNumberOf(u) == number;
      if (taken) continue;
    }
    return static_cast<uint16_t>(id);
  }
  Fail(path, std::string("too many ") + TypeName(type) + " inputs: no stream id left" +
                 (audio && numberAudioAcrossFormats ? " (a DVD holds at most 8 audio streams, numbered across formats)" : ""));
}

}  // namespace qelps::tool
