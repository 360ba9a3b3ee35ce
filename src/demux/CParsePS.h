#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "demux/CBaseParsePS.h"
#include "framing/CPacketPool.h"
#include "demux/CParsePES.h"
#include "demux/TPackRecord.h"
#include "platform/RefPtr.h"
#include "syntax/CPesHeader.h"

namespace qelps {

class CPESPacket;
class CStreamStorage;

// Reads a demultiplexer's input storage one pack at a time: MPEG-1 system streams
// (ISO/IEC 11172-1), MPEG-2 program streams (ISO/IEC 13818-1) and DVD-Video VOBs, deciding the
// syntax anew at every pack header. The byte position persists between calls; a pack that is
// not complete yet is left untouched and parsed again after more data has been appended.
// Damaged or foreign data between packs is passed over up to the next pack start code.
//
// Packets reference the input bytes (no copy): each CPESPacket refers to the input blocks
// holding its byte range of the input.
class CParsePS : public CParsePES, public CBaseParsePS {
 public:
  // Results beyond 0 (done) and 1 (more data needed).
  static constexpr int32_t kNotSupported = 2;  // backward parsing is not offered

  explicit CParsePS(CStreamStorage* storage);

  static RefPtr<CParsePS> Create(CStreamStorage* storage) { return MakeRef<CParsePS>(storage); }

  int32_t ParsePack(TPackRecord* out, bool forward) override;
  // SetPosition(0, position).
  int32_t SeekTo(int64_t position) override;
  int64_t GetParsePosition() const override { return GetBytePosition(); }

  // After the end of input no more bytes will come: a PES packet whose length runs past the
  // data is damaged, and the pack ends before it instead of waiting for ever.
  void SetEndOfInput(bool ended) noexcept { endOfInput_ = ended; }

  // Deletes the spare packets of the parser's pool.
  void ReleaseSpares() noexcept;

  // Whether the packets of a pack lying in one block are found over the block's bytes
  // directly (the default). Off, every pack is walked through the reader alone: the plain form
  // that the direct walk must agree with.
  void SetBlockWalk(bool on) noexcept { blockWalk_ = on; }

  // 1 or 2, as set by the last pack header.
  int32_t MpegVersion() const noexcept { return mpegVersion_; }

  // Stream ids whose packets carry no PES header after PES_packet_length.
  static bool HasNoPesHeader(uint8_t streamId) noexcept { return !CPesHeader::HasHeader(streamId); }

 protected:
  ~CParsePS() override;

 private:
  // Where one PES packet of the pack lies, found before any packet object is made.
  struct TPacketSpan {
    int64_t start;   // position of its start code
    int32_t size;    // PES_packet_length + 6
    uint8_t streamId;
    // The input block holding the whole packet, when one does (it lies across blocks
    // otherwise); held by the storage while the pack is made.
    CStreamAllocBlock* block;
  };

  int32_t FindPackStart();
  // The start code that directly follows inside a pack (after zero bytes at most); 0 with
  // its identifier, kEndOfPack when other bytes follow, kWaitForData when the data ran out
  // and the pack may still go on.
  int32_t AdjacentStartCode(uint32_t& code);
  static constexpr int32_t kPlausible = 0;
  static constexpr int32_t kImplausible = 1;
  // Forward search for the next start code inside a pack; kWaitForData when the data ran out
  // and the pack may still go on.
  int32_t NextStartCodeInPack(uint32_t& code);
  // After stray bytes behind a packet: the next start code that ends the pack (pack start,
  // program end) or begins a packet that looks whole (CheckStrayPacket). 0 with the reader
  // after it and its identifier in code; kEndOfPack, or kWaitForData while undecided.
  int32_t ResyncInPack(uint32_t& code);
  // Whether the start code of stream `id` at `at`, found after stray bytes, begins a real
  // packet: a plausible PES header within its length, and its end on a start code (or at the
  // end of the input). 0 yes, 1 no, kWaitForData when the bytes to decide are not there yet.
  int32_t CheckStrayPacket(int64_t at, uint32_t id);
  // Whether the header bytes of a packet of `length` bytes after PES_packet_length are
  // plausible for the current syntax: 0 yes, 1 no, kWaitForData when too few are held.
  int32_t CheckPesHeader(int64_t at, int32_t length);
  // Whether a pack start or program end code begins in [from, to).
  bool PackEndWithin(int64_t from, int64_t to);
  void StepBackOverZeroId(uint32_t code);
  // The bytes of [at, at + want) that the input holds, cut at its end: in place where one
  // block holds them, else copied (valid until the next call).
  std::span<const uint8_t> View(int64_t at, int64_t want) {
    // Mostly the bytes lie in the block the reader stands in.
    if (currentBlock_ && want > 0 && at >= currentBlock_->GetStart() && at + want <= currentBlock_->GetEnd()) {
      return {currentBlock_->GetAddress() + (at - currentBlock_->GetStart()), static_cast<size_t>(want)};
    }
    return ViewElsewhere(at, want);
  }
  std::span<const uint8_t> ViewElsewhere(int64_t at, int64_t want);
  // The pack header (and a system header behind it); 0, the reader standing after them, or
  // 1 when their bytes are not all there yet (the reader back on the pack start code).
  int32_t ParsePackHeader(TPackRecord& record);
  // The system header at `at`: its size, or 0 while its bytes are not all there.
  int64_t ParseSystemHeader(int64_t at, int32_t mpegVersion, TSystemHeaderInfo& info);
  // Walks the packets of the pack from the reader on; 0 when the pack is complete (the reader
  // then stands at its end), 1 when more data is needed.
  int32_t LocatePackets();
  // The same for the common case of a pack whose packets follow each other directly inside
  // the plain memory block the reader stands in (DVD sectors): the walk over the block's
  // bytes, ending on a pack start or program end code. False, with spans_ cleared and the
  // reader unmoved, where anything else is met; LocatePackets then walks the pack itself.
  bool LocatePacketsInBlock();
  // Makes the packet of one span; the reader must stand just after its PES_packet_length.
  RefPtr<CPESPacket> MakePacket(const TPacketSpan& span);
  void ParsePESHeader(CPESPacket& packet, const TPacketSpan& span);

  static constexpr int32_t kWaitForData = -1;
  static constexpr int32_t kEndOfPack = -2;
  // Longest run of bytes inside a pack that may still be followed by more of it.
  static constexpr int64_t kMaxGapInPack = 0x10006;

  int32_t mpegVersion_ = 2;
  bool endOfInput_ = false;
  bool blockWalk_ = true;
  std::vector<TPacketSpan> spans_;  // reused from pack to pack
  RefPtr<CPacketPool> pool_;        // the packets cut, reused when released
  std::vector<uint8_t> scratch_;    // View's copy of bytes across blocks
};

}  // namespace qelps
