#pragma once
// Base of the multiplexer's audio parsers (MPEG audio, AC-3, DTS, LPCM). Input is a byte
// stream: every sample's bytes are appended to the parser's storage and its time stamp is
// keyed by the position just after the sample. Units are cut from sync to sync:
//   FindSync     puts the reader on the first unit,
//   FindUnitEnd  moves it from a unit's first byte to the next unit's first byte,
// and each unit is timed startDelay + runningTime, re-anchored by the stamp of the sample in
// which it ends or begins (at most one stamp per unit).
//
// The 18-byte format block (little-endian wave-format layout) is live: the stream's intake
// overwrites it with the block heading every incoming sample, and the unit searches read
// its rates and sizes at each call.

#include <cstdint>
#include <deque>
#include <memory>

#include "esparse/CParser.h"
#include "samples/TAudioFormatBlock.h"
#include "syntax/AudioCodecs.h"

namespace qelps {

class CESAudioParser : public CParser {
 public:
  static constexpr int32_t kFormatBlockBytes = int32_t(TAudioFormatBlock::kSize);
  // A unit still growing beyond this many bytes without reaching the next header is
  // dropped, so that data that never matches cannot pile up (the largest audio frame of any
  // supported format is 16 KiB).
  static constexpr int64_t kMaxUnitBytes = 64 * 1024;

  explicit CESAudioParser(IParserHost& host);
  ~CESAudioParser() override;

  std::unique_ptr<CFrame> NextFrame() override;
  uint8_t* GetFormatBlock() override { return formatBlock; }
  void Feed(const uint8_t* data, int32_t size, int64_t pts, int64_t dts) override;
  CESAudioParser* AsAudioParser() override { return this; }
  // The pending stamps go with the input they were keyed to: positions restart with the
  // next input, and an old stamp would claim the new units.
  void DiscardInput() override;

  // The description of the parser's format: tag, sync word, sub-stream header.
  virtual const TAudioCodec& Codec() const = 0;
  // Formats with a fixed sub-stream header (AC-3, DTS) open each packet with it and count
  // the units that begin in the packet; the others write nothing here.
  void WritePacketHeader(TPacketBody& packet, int32_t bytesAlreadyPacked) override;

  // Records the format (kbit/s, Hz, channels or channel code, bits per sample), derives the
  // frame period and the header pattern and sets the P-STD figures. Sets formatKnown and
  // clears synced.
  virtual void SetFormat(int32_t kbps, int32_t rate, int32_t channels, int32_t bitsPerSample) = 0;

  uint32_t ExpectedHeader() const { return expectedHeader; }
  uint32_t HeaderMask() const { return headerMask; }
  int32_t SamplesPerFrame() const { return samplesPerFrame; }
  // The live format block, decoded.
  TAudioFormatBlock Format() const { return TAudioFormatBlock::Read(formatBlock); }

 protected:
  // The common part of every SetFormat: formatKnown set, synced cleared, and the block
  // written with the tag, channels, rate, kbps x 125 bytes per second, block align 1, the
  // bits and no extra bytes.
  void WriteCommonFormat(uint16_t tag, int32_t kbps, int32_t rate, int32_t channels,
                         int32_t bitsPerSample);
  void WriteFormat(const TAudioFormatBlock& block) { block.Write(formatBlock); }

  // Expected length of one unit from the live block: bytes per second x samples / rate;
  // 0 when the block gives no rate (the caller then searches for the next header).
  uint32_t UnitLengthFromFormat(uint32_t samplesPerUnit) const;

  // Reader helpers (results of the reader: 0 done, nonzero = data missing).
  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool PeekU16(uint16_t& v);
  bool PeekU32(uint32_t& v);
  void SeekTo(int64_t position);
  // Moves back up to n bytes (fewer at the start of the data).
  void StepBack(int64_t n);
  // True when the reader has at least n bytes before the end of the data.
  bool HasBytes(int64_t n) const { return ReaderRemaining() >= n; }

  // Shifts bytes in until the next header of the stream that matches the format; the reader
  // ends on it. 0 when there is none in the data yet.
  virtual uint32_t ScanForMatch() { return 0; }
  // Foreign bytes where a unit should begin (after a unit that ended with the data): they
  // are dropped and the unit begins at the next header ScanForMatch finds.
  uint32_t SkipToNextUnit();

  // A stamp closer than this (90 kHz) to the unit's time on the frame clock does not move
  // the clock. Base: 0, every differing stamp re-anchors it.
  virtual double StampTolerance() const { return 0; }

  uint32_t expectedHeader = 0;
  uint32_t headerMask = 0;
  int32_t samplesPerFrame = 0;
  uint8_t formatBlock[TAudioFormatBlock::kSize] = {};

 private:
  // Start positions of the samples whose stamps wait in stampQueue, in the same order.
  std::deque<int64_t> stampStarts;

  // Attaches the oldest pending stamp when the unit begins inside that stamp's sample,
  // discarding stamps of samples that ended before the unit; a stamp whose sample begins
  // after the unit's first byte waits for a later unit.
  void MatchStamp(CFrame& unit);
  void ApplyStamp(const TTimeStamp& stamp, CFrame& unit);
  // Drops the stamps of samples that ended before position (bytes skipped unused).
  void DropStampsBefore(int64_t position);
  void PopStamp();
};

}  // namespace qelps
