#pragma once
// The program stream multiplexer engine: the stream table, sample intake, the scheduler's
// state, the stream-syntax writer chosen by the preset and the queue of finished packs.
// The component classes wrap it; every operation runs under their lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "esparse/IParserHost.h"
#include "mux/CESStream.h"
#include "mux/CPSSpecific.h"
#include "mux/CPacket.h"
#include "mux/INavHooks.h"
#include "qelps/Result.h"

namespace qelps {

struct IUnknown;
struct ISampleData;

// ReceiveData Mode bits.
inline constexpr int32_t kModeEndOfInput = 1;   // flush everything and end the stream
inline constexpr int32_t kModeSectionEnd = 2;   // flush video, others up to the video's end

class CMuxer {
 public:
  // Constructed with the default preset.
  CMuxer();
  virtual ~CMuxer();
  CMuxer(const CMuxer&) = delete;
  CMuxer& operator=(const CMuxer&) = delete;

  // Discards all streams and data and starts empty with the preset's writer (-1: the stored
  // preset). A value that names no preset is refused (false) and changes nothing.
  bool Reset(int32_t preset);

  // Intake of one media sample for the stream (null, unknown ids, samples without bytes:
  // ignored). Throws std::bad_alloc.
  void SendData(uint16_t streamId, IUnknown* sample);
  // The same for bytes already taken out of a sample (audio: still behind their format block).
  void SendBytes(uint16_t streamId, const uint8_t* data, int32_t size, bool timeValid, double timeMs);

  // Runs the scheduler, serialises the finished packs and hands them out in one new sample
  // (*out null when there are none). QEL_E_SAMPLE_CREATE or the sample's failure when the
  // output sample cannot be made; the bytes then stay for the next call. S_FALSE from the
  // call whose start raised a too low mux rate set by the host.
  HRESULT ReceiveData(int32_t mode, ISampleData** out);
  void Multiplex(int32_t mode);
  // Serialises the finished packs into the pending output (the reference form of TakePacks).
  void WritePacks();
  HRESULT TakeOutput(ISampleData** out);
  // With no output pending: serialises the finished packs straight into the sample handed
  // out, sparing the copy through the pending output.
  HRESULT TakePacks(ISampleData** out);

  // Stream table. AddStream refuses an unsupported id (false, table unchanged); an id already
  // present is no change (true).
  bool AddStream(uint16_t streamId, int32_t extType);
  void RemoveStreamByIndex(int32_t index);
  void RemoveStreamByID(uint16_t streamId);
  void RemoveAllStreams();
  // First entry with exactly this id, or null.
  CESStream* FindStream(uint16_t streamId) const;
  int32_t StreamsCount() const { return static_cast<int32_t>(streams.size()); }
  uint16_t GetStreamID(int32_t index) const;
  bool StreamNoData(uint16_t streamId) const;

  // Settings a new parser reads.
  TParserSettings ParserSettingsFor(uint16_t streamId) const;

  // Bytes of the finished packs not yet handed out.
  const std::vector<uint8_t>& PendingOutput() const { return output; }

  int32_t storedPreset = 2;
  bool started = false;
  bool headerNeeded = true;
  int32_t lastMode = 0;
  std::vector<std::unique_ptr<CESStream>> streams;
  std::unique_ptr<CPSSpecific> packWriter;
  TTimeBase timeBase;
  int32_t defaultTimestampsMode = 0;
  int64_t packCounter = 0;
  int64_t bytesOutput = 0;
  double videoFrames = 0;  // sum of durationFactor of the video units sent since Reset
  std::vector<PacketPtr> outputQueue;
  std::vector<uint8_t> output;
  // The start raised a host's mux rate that was below what the streams need; the next
  // ReceiveData answers S_FALSE once.
  bool muxRateRaisedNotice = false;
  // Idle pack slots are passed over in one step (false: slot by slot, the reference form).
  bool skipIdleSlots = true;
  // The DVD extension's navigation pack hooks (not owned); null for a plain program stream.
  INavHooks* navHooks = nullptr;
};

}  // namespace qelps
