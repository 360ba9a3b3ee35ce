#pragma once
// Base of the multiplexer's elementary stream parsers. A parser receives the payload of one
// stream, cuts it into access units (CFrame) with PTS, DTS and a decode time in 90 kHz ticks,
// learns the stream's format from its first headers and sizes the stream's P-STD buffer.
//
// Feed modes: audio parsers take a byte stream (samples appended to `storage`, stamps keyed by
// end position); every other parser takes one sample per unit (each sample becomes a CFrame
// held by its stamp until NextFrame hands it out).
//
// Internal results: operations returning a start or sync code answer 0 when none was found in
// the data present; bool operations answer false when more data is needed. Nothing is
// reported as an error: unrecognised data is skipped.

#include <cstdint>
#include <memory>

#include "esparse/CFrame.h"
#include "esparse/CQuery.h"
#include "esparse/IParserHost.h"
#include "esparse/TTimeStamp.h"
#include "platform/RefPtr.h"

namespace qelps {

class CBitStream;
class CStreamStorage;
struct TPacketBody;
class CESVideoParser;
class CESAudioParser;

// Which delay setting of the multiplexer gives a parser its start delay.
enum class EDelayKind { Video, Audio, Private };

class CParser {
 public:
  // Reads the host's settings once: start delay and, for video and private parsers, the
  // default time-stamp mode. Creates the input storage and the reader.
  CParser(IParserHost& host, EDelayKind delayKind);
  virtual ~CParser();
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;

  // Reads the first header(s), calls SetFormat and sets formatKnown; false = not enough data
  // or not recognised (retried on the next call).
  virtual bool DetectFormat() = 0;
  // Positions the reader on the next access unit header; its start/sync code, 0 if none.
  virtual uint32_t FindSync() = 0;
  // From the start of a unit, moves the reader to the start of the next one; nonzero when the
  // unit is complete, 0 = more data needed. Base: 0.
  virtual uint32_t FindUnitEnd();
  // Video: examines one sample's bytes and fills the picture facts; the picture start code
  // or 0. Base: 0.
  virtual uint32_t AnalyseUnit(CFrame& frame);
  // The next complete access unit, or null.
  virtual std::unique_ptr<CFrame> NextFrame() = 0;
  // Called by the packet filler whenever bytes of a unit go into a packet; bytesAlreadyPacked
  // = bytes of that unit placed in earlier packets. Base: nothing.
  virtual void WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked);
  // Called for every unit the audio NextFrame returns. Base: nothing.
  virtual void FrameDone(CFrame& frame);
  // Audio parsers: the 18-byte format block (WAVEFORMATEX layout); others: null.
  virtual uint8_t* GetFormatBlock();

  // Intake of one input sample of `size` > 0 bytes with its times (90 kHz, -1 = none); the
  // bytes are copied. Samples with no bytes are ignored. Call NextFrame until it answers null
  // afterwards. Base: one unit per sample; audio parsers override with the byte-stream feed.
  // Throws std::bad_alloc when memory runs out, leaving the parser as before the call.
  virtual void Feed(const uint8_t* data, int32_t size, int64_t pts, int64_t dts);

  // Engine controls.
  void Resync() { synced = false; }
  // End of a flush: forgets the search position and the input bytes not yet cut.
  virtual void DiscardInput();
  // No more input will come: a parser that waits for later samples before it can cut the
  // first unit decides with what it holds. Call NextFrame afterwards.
  virtual void EndOfInput() {}
  // Alignment at the start of multiplexing: shifts the unit clock (video: the group offset)
  // and records the shift.
  virtual void AddAlignmentShift(int64_t shift);
  void ResetBytesDelivered() { bytesDelivered = 0; }
  void SetTimestampsMode(int32_t mode) { timestampsMode = mode; }

  virtual CESVideoParser* AsVideoParser() { return nullptr; }
  virtual CESAudioParser* AsAudioParser() { return nullptr; }

  bool Synced() const { return synced; }
  bool FormatKnown() const { return formatKnown; }
  int32_t TimestampsMode() const { return timestampsMode; }
  int64_t UnitStart() const { return unitStart; }
  int64_t StartDelay() const { return startDelay; }
  int64_t TimeShift() const { return timeShift; }
  double FramePeriod() const { return framePeriod; }
  double RunningTime() const { return runningTime; }
  bool NegativeStamp() const { return negativeStamp; }
  int64_t BytesDelivered() const { return bytesDelivered; }
  int32_t PendingStamps() const { return stampQueue.Count(); }
  CStreamStorage& Storage() const { return *storage; }

 protected:
  // Unit-per-sample feed: a new unit holding a copy of the bytes, and its stamp (also when
  // pts is -1).
  void FeedUnit(const uint8_t* data, int32_t size, int64_t pts, int64_t dts);
  // Byte-stream feed: a stamp keyed by the end position (only when pts is set), then the
  // bytes appended to `storage`.
  void FeedByteStream(const uint8_t* data, int32_t size, int64_t pts, int64_t dts);

  // The shared time base: sets it to `value` when no stream has set it yet.
  void SetTimeBaseIfUnset(int64_t value);
  bool TimeBaseSet() const;
  // Rebases the stamp's pts and dts (a negative dts becomes -1). A pts that falls before the
  // time base drops the stamp (pts and dts -1) and sets negativeStamp; otherwise
  // negativeStamp is cleared. Answers whether the stamp survived. The stamp's pts must be set.
  bool RebaseStamp(TTimeStamp& stamp);

  // Bytes between the reader and the end of the data it is attached to.
  int64_t ReaderRemaining() const;
  int64_t ReaderPosition() const;

  IParserHost& host;
  RefPtr<CStreamStorage> storage;  // the parser's own input (byte-stream feed)
  RefPtr<CBitStream> reader;       // over `storage`, or over the sample being examined
  CQuery<TTimeStamp> stampQueue;   // pending stamps, oldest first
  bool synced = false;
  bool formatKnown = false;
  int32_t timestampsMode = 0;
  int64_t unitStart = 0;
  int64_t startDelay = 0;  // 90 kHz
  int64_t timeShift = 0;   // 90 kHz
  double framePeriod = 0;  // 90 kHz
  double runningTime = 0;  // 90 kHz
  bool negativeStamp = false;
  int64_t bytesDelivered = 0;
};

// Start delay from the writer's figures: (ticksPerPack x sectorsDelay + delayMs x 27000) / 300
// in double precision, truncated toward zero (90 kHz).
int64_t ComputeStartDelay(int64_t ticksPerPack, int32_t sectorsDelay, int32_t delayMs);

}  // namespace qelps
