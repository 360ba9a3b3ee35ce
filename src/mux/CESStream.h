#pragma once
// One elementary stream of the multiplexer: its parser, packet filler and buffer model, and
// the flags the scheduler reads.

#include <cstdint>
#include <memory>

#include "esparse/IParserHost.h"
#include "esparse/ParserFactory.h"
#include "mux/CPSTDBuffer.h"
#include "mux/CPacketFiller.h"
#include "mux/IFillerHost.h"

namespace qelps {

class CMuxer;
class CParser;

// Buffer figures of a subpicture stream, fixed at creation.
inline constexpr uint16_t kSubpicturePstdScale = 1024;
inline constexpr uint16_t kSubpicturePstdSize = 58;

class CESStream final : public IParserHost, public IFillerHost {
 public:
  // Throws std::bad_alloc. parser stays null for a kind without a parser.
  CESStream(CMuxer& owner, uint16_t streamId, const TStreamKind& kind);
  ~CESStream();
  CESStream(const CESStream&) = delete;
  CESStream& operator=(const CESStream&) = delete;

  // Intake of one payload chunk (size 0: only pack what is held, used by the start).
  void Feed(const uint8_t* data, int32_t size, int64_t pts, int64_t dts);
  // No more input: the parser hands out what it was holding back.
  void EndOfInput();

  bool IsVideo() const { return streamClass == kStreamClassVideo; }
  bool IsAudio() const { return streamClass == kStreamClassAudio; }

  // IParserHost
  TParserSettings ParserSettings() const override;
  TTimeBase& SharedTimeBase() override;
  void ApplyDefaultPstd(EPstdDefault entry) override;
  void RequireVideoBuffer(int32_t bytes) override;

  // IFillerHost
  std::unique_ptr<CFrame> NextUnit() override;
  void WritePacketHeader(CPacket& packet, int32_t bytesAlreadyPacked) override;
  void ResetUnitSearch() override;
  void EnqueuePacket(PacketPtr packet) override;
  uint16_t StreamId() const override { return streamId; }
  uint16_t PstdSize() const override { return pstdSize; }
  uint16_t PstdScale() const override { return pstdScale; }

  CMuxer* owner;
  uint16_t streamId;
  int32_t streamClass;
  int32_t formatCode;
  uint8_t streamNumber;
  std::unique_ptr<CParser> parser;
  std::unique_ptr<CPacketFiller> filler;
  std::unique_ptr<CPSTDBuffer> buffer;
  bool enabled = true;
  bool mayBeEmpty;
  bool shrinkMode = false;
  bool ready;
  bool started = false;
  int64_t firstTime = -1;
  int64_t span = 0;
  int32_t rate = 0;
  int64_t headTime = -1;
  uint16_t pstdScale = 0;
  uint16_t pstdSize = 0;

 private:
  void Collect();
  void NoteCollected(const CFrame& frame);
};

}  // namespace qelps
