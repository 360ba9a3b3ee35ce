#pragma once

#include <array>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "demux/CElementaryStreamCollection.h"
#include "demux/TPackRecord.h"
#include "platform/RefPtr.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"
#include "qelps/Variant.h"

namespace qelps {

class CParsePS;
class CStreamBlockPool;
class CStreamStorage;

// Backlog figures of a demultiplexer: what it holds of the input, and per stream.
struct TDemuxBacklog {
  struct TStream {
    uint16_t id = 0;
    bool withReader = false;  // bounded by bytes (with reader) or by packets
    std::size_t queuedPackets = 0;
    int64_t heldBytes = 0;  // payload bytes the framer's storage still holds
  };
  int64_t inputHeldBytes = 0;  // bytes the input storage still holds
  int64_t liveInputBytes = 0;  // input bytes still referenced from anywhere
  std::vector<TStream> streams;
};

// The program stream demultiplexer: input storage, pack parser and the table of streams with
// their framers. Not locked: the component object serialises the calls. Operations may throw
// std::bad_alloc, leaving the state reached.
class CPSDemuxer {
 public:
  // A stream fed but never read keeps at most this much payload (framers with a reader) ...
  static constexpr int64_t kMaxBacklogBytes = 0x2000000;  // 32 MiB
  // ... or this many packets (framers without a reader); the oldest data is dropped.
  static constexpr std::size_t kMaxBacklogPackets = 1024;
  // Input is stored in blocks that end on multiples of this many bytes.
  static constexpr int32_t kInputBlockSize = 2048;
  // Full input blocks kept for reuse: a host sample of a mebibyte in flight and the frame being
  // cut (hosts pull a sample's frames after sending it, so its blocks come back in one go).
  static constexpr std::size_t kMaxSpareInputBlocks = 1024;
  // Bytes of a sample stored and parsed at a time.
  static constexpr std::size_t kInputSlice = 64 * 1024;

  CPSDemuxer();
  ~CPSDemuxer();
  CPSDemuxer(const CPSDemuxer&) = delete;
  CPSDemuxer& operator=(const CPSDemuxer&) = delete;

  void Restart();
  void Clear();
  void ClearStream(uint16_t id);
  // The bytes of a media sample (ISO sample data), or the end of input when data is null.
  // A failure of the sample object is answered and nothing is added.
  HRESULT SendData(IUnknown* data, int32_t* newStreams);
  // The same for plain bytes; SendEnd is SendData without a sample.
  void SendBytes(const uint8_t* data, std::size_t size, int32_t* newStreams);
  void SendEnd(int32_t* newStreams);

  HRESULT ReceiveData(uint16_t id, IUnknown** out);
  HRESULT ReceiveAudio(uint16_t id, double durationMs, IUnknown** out);

  int32_t StreamsCount() const noexcept { return streams_.Count(); }
  uint16_t StreamIDGetAt(int32_t index) const noexcept { return streams_.IdAt(index); }
  bool StreamPresent(uint16_t id) noexcept { return streams_.Find(id) != nullptr; }
  int32_t StreamMediaTypeByID(uint16_t id) noexcept;
  HRESULT StreamSettingByID(uint16_t id, IUnknown** out);
  // False (out untouched) for an absent stream.
  bool GetStreamEnabled(uint16_t id, bool& enabled) noexcept;
  void PutStreamEnabled(uint16_t id, bool enabled);

  int32_t GetSearchState() noexcept;
  void PutSearchState(int32_t state) noexcept;
  int16_t GetAutoCorrect() const noexcept { return autoCorrect_; }
  void PutAutoCorrect(int16_t value) noexcept;
  // SCR of the last pack parsed, in milliseconds.
  double SystemTime() const noexcept { return static_cast<double>(scr_) / 27000.0; }

  // False (out untouched) unless the stream has a parameter word.
  bool GetStreamParams(uint16_t id, uint32_t& params);
  void SetStreamParams(uint16_t id, uint32_t params);

  bool EndOfInput() const noexcept { return endOfInput_; }
  TDemuxBacklog Backlog() const;

 private:
  using TStream = CElementaryStreamCollection::TStream;

  void AppendInput(const uint8_t* data, std::size_t size);
  // Gives the memory of the pools' spares back (after Restart and Clear).
  void ReleaseSpares() noexcept;
  void ParseInput(int32_t& newStreams);
  void Dispatch(RefPtr<CPESPacket> packet, int32_t& newStreams);
  // Finds or creates a stream; a new video stream receives the held search state and
  // frame-order correction.
  TStream* GetOrCreate(uint16_t id, bool* created, int32_t kind = CElementaryStreamCollection::kKindOfId);
  // Records the stream types a program stream map names for the video stream ids.
  void NoteStreamMap(CPESPacket& packet);
  // The kind of a video stream id carried by this packet: by the program stream map, else by
  // the payload's start codes; `settled` tells whether either said which.
  int32_t VideoKindOf(CPESPacket& packet, bool& settled);
  // Keeps a stream that is fed but not read from growing without bound.
  static void BoundBacklog(TStream& stream);

  CElementaryStreamCollection streams_;
  RefPtr<CStreamStorage> storage_;
  RefPtr<CParsePS> parser_;
  // The input blocks (each owning its copy of the input) and every reference to them.
  RefPtr<CStreamBlockPool> storageBlocks_;
  TPackRecord record_;  // reused from pack to pack
  bool endOfInput_ = false;
  int64_t scr_ = 0;     // 27 MHz
  int32_t searchState_ = 0;
  int16_t autoCorrect_ = 0;
  std::array<uint8_t, 16> videoStreamTypes_{};  // by stream_id & 0x0F from the last map; 0 none
};

}  // namespace qelps
