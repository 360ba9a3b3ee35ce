#pragma once
// The demultiplexer's audio framer: cuts the payload of an MPEG audio, AC-3, DTS, LPCM (or,
// after probing, AAC in ADTS framing) stream into whole frames by their sync words and
// lengths, times them from the PES time stamps (a frame takes the PTS of the packet it
// begins in, once; other frames advance by one frame duration) and hands them out as
// compressed audio samples whose buffer starts with the stream's format block.
//
// The format is learnt before the first frame: from the LPCM sub-stream header (the
// demultiplexer passes it in), from an ADTS header, or by the audio probe. A stream that is
// never recognised produces no frames and no description.

#include <cstdint>
#include <memory>
#include <vector>

#include "framing/IDemuxAudioFramer.h"
#include "framing/CBitStreamFrameParser.h"
#include "framing/TFrameRecord.h"
#include "samples/TAudioFormatBlock.h"
#include "syntax/AudioCodecs.h"

namespace qelps {

class CBitStreamAudio final : public CBitStreamFrameParser, public IDemuxAudioFramer {
 public:
  static constexpr uint16_t kTagPcm = kAudioTagPcm;
  static constexpr uint16_t kTagDts = kAudioTagDts;
  static constexpr uint16_t kTagMpegAudio = kAudioTagMpeg;
  static constexpr uint16_t kTagMpegLayer3 = kAudioTagMpegLayer3;
  static constexpr uint16_t kTagAc3 = kAudioTagAc3;
  static constexpr uint16_t kTagLpcm = kAudioTagLpcm;
  static constexpr uint16_t kTagAdts = kAudioTagAdts;

  // A frame whose end is not found within this many bytes of its start is given up: its
  // start was no frame, or the stream lost its sync for good (real frames are at most a few
  // KiB). Its bytes are let go and the search for a frame start goes on.
  static constexpr int64_t kMaxFrameBytes = 0x10000;

  // Bytes handed to the probe at a time, and the value the probe is initialised with.
  static constexpr int32_t kProbeChunk = 10240;
  static constexpr int32_t kProbeInitValue = 20;

  // An audio frame: the base record, its presentation time and, for a run of gathered
  // frames, the time from the first one's start to the last one's end (90 kHz).
  struct TAudioFrameRecord : TFrameRecord {
    void Reset() noexcept override {
      TFrameRecord::Reset();
      time = 0;
      elapsed = 0;
    }
    int64_t time = 0;
    int64_t elapsed = 0;
  };

  // tag: the stream kind the demultiplexer assigned (0x50, 0x92, 0x08 or 0x674D).
  explicit CBitStreamAudio(uint16_t tag);
  ~CBitStreamAudio() override;

  // The packet found last is looked up afresh once it may have left the queue.
  int32_t Reset() override;
  void DropPacket() override;
  int32_t SkipTo(int64_t position) override;
  void ClearData() override;
  int32_t BuildFormat() override;
  int32_t FindFrame() override;
  int32_t FinishFrame() override;
  HRESULT TakeSample(IUnknown** out) override;

  // One sample of whole frames lasting at least durationMs (*out left null when they are not
  // there yet); at the end of input the frames left go out as they are.
  HRESULT ReceiveAudio(IUnknown** out, double durationMs, bool endOfInput);
  // Samples per frame, sync pattern and mask from the format tag; frame bytes and duration
  // from the rates of the format block.
  void SetFrameParameters();

  // IDemuxAudioFramer
  bool NeedsLpcmParameters() const override { return block_.samplesPerSec == 0; }
  void ApplyLpcmParameters(const TLpcmParameters& parameters) override;
  HRESULT TakeAudio(double durationMs, bool endOfInput, IUnknown** out) override {
    return ReceiveAudio(out, durationMs, endOfInput);
  }

  const TAudioFormatBlock& FormatBlock() const noexcept { return block_; }
  const std::vector<uint8_t>& ExtraBytes() const noexcept { return extra_; }
  uint32_t ChannelMask() const noexcept { return channelMask_; }
  int32_t SamplesPerFrame() const noexcept { return samplesPerFrame_; }
  int32_t FrameBytes() const noexcept { return frameBytes_; }
  uint32_t SyncPattern() const noexcept { return syncPattern_; }
  uint32_t SyncMask() const noexcept { return syncMask_; }
  const TAudioFrameRecord* Frame() const noexcept {
    return static_cast<const TAudioFrameRecord*>(frame_.get());
  }

 private:
  // Results of the searches: 0 frame complete, otherwise the reader's code (1 = more data).
  int32_t SearchAc3();
  int32_t SearchDts();
  int32_t SearchMpeg();
  int32_t SearchAdts();
  int32_t CutLpcm();
  // Scans forward one byte at a time for the format's sync word (as long as its codec
  // says) matching the sync pattern; 0 with the reader on it.
  int32_t ScanForPattern();
  // No frame start in the data present: the bytes scanned are let go (they begin no frame).
  int32_t NoFrameStart(int32_t code);
  // Completes the current frame at the next sync word from `from` on. A scan that ran out
  // of data is taken up where it stopped on the next call for the same frame start, so each
  // byte is scanned once; a frame without an end within kMaxFrameBytes is given up.
  int32_t CompleteAtNextSync(int64_t from, int32_t (CBitStreamAudio::*scan)());
  // Lets go of the chunks the probe turned down, all but the last.
  void ReleaseProbed();
  bool MatchesPattern(uint32_t word) const;
  // Records the frame's start (the reader position).
  void BeginFrame();
  // Lets go of a record's bytes, keeping the room of its span list.
  static void ForgetSpans(TAudioFrameRecord& record) noexcept;
  // The length an AC-3 header at the reader (on its sync word) gives, 0 when it gives none.
  int64_t Ac3OwnLength();
  // FindPacketAt, answered without a walk while the position lies in the payload of the
  // packet found last and no packet has left the queue since.
  CPESPacket* PacketHolding(int64_t position);
  // The frame ends at the reader position (code 0) or is not complete yet (the reader goes
  // back to its start).
  int32_t Complete(int32_t code);
  // Reads the ADTS header at the reader (which returns there); fills the format block when
  // it has no rate yet. Answers the frame length.
  int32_t ReadAdtsHeader();
  // Runs the probe over the stored bytes until it recognises the stream.
  int32_t ProbeFormat();
  // Moves the frame's spans behind those gathered in `into`. False, with nothing moved, when
  // out of memory.
  static bool GatherSpans(TAudioFrameRecord& frame, TAudioFrameRecord& into) noexcept;
  HRESULT MakeSample(const TAudioFrameRecord& record, double durationTicks, RefPtr<IUnknown>& out);
  int64_t Position() const;
  int64_t Remaining() const;

  TAudioFormatBlock block_;
  std::vector<uint8_t> extra_;  // at most 15 bytes follow the block
  uint32_t channelMask_ = 0;
  int32_t samplesPerFrame_ = 0;
  int32_t frameBytes_ = 0;
  uint32_t syncPattern_ = 0;
  uint32_t syncMask_ = 0;
  std::unique_ptr<TAudioFrameRecord> current_;
  std::unique_ptr<TAudioFrameRecord> heldOver_;
  std::unique_ptr<TAudioFrameRecord> collect_;
  // Chunks before this storage position have been probed without success.
  int64_t probedUpTo_ = 0;
  // Where the last scan for the end of the frame starting at endScanStart_ stopped.
  int64_t endScanStart_ = -1;
  int64_t endScanFrom_ = 0;
  // The last header's frame length: AC-3 by its rate and size code byte and stream id byte
  // (kAc3KeyKnown marks a kept one), MPEG audio by the whole header word.
  static constexpr uint32_t kAc3KeyKnown = 1u << 16;
  uint32_t ac3Key_ = 0;
  int64_t ac3Length_ = 0;
  uint32_t mpegHeader_ = 0;
  bool mpegLengthKnown_ = false;
  int64_t mpegLength_ = 0;
  // The packet PacketHolding found last and the storage positions of its payload.
  CPESPacket* heldPacket_ = nullptr;
  int64_t heldFrom_ = 0;
  int64_t heldTo_ = 0;
};

}  // namespace qelps
