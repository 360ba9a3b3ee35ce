#pragma once
// The DVD layer over the multiplexer engine: cells made of VOBUs, the cell change at a group
// of pictures (video samples of the next cell are held back until the current cell is
// complete), highlight objects, and the records of every completed VOBU.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dvd/CNavPackBuilder.h"
#include "platform/RefPtr.h"
#include "qelps/Result.h"
#include "qelps/NavData.h"
#include "qelps/Unknown.h"

namespace qelps {

class CMuxer;
class CESStream;
struct ISampleData;
struct IQELDVDHighlightPacket;

struct TCellRecord {
  uint16_t vobId = 1;
  uint8_t cellId = 1;
  std::vector<TVobuRecord> vobus;
  // VOBUs already reported as finished.
  size_t reported = 0;
};

// A finished cell, as the event reports it.
struct TFinishedCell {
  uint16_t vobId;
  uint8_t cellId;
};

class CDVDMuxer final : private IHighlightSource {
 public:
  // Installs the navigation pack hooks in engine and resets it to the DVD preset.
  explicit CDVDMuxer(CMuxer& engine);
  ~CDVDMuxer();
  CDVDMuxer(const CDVDMuxer&) = delete;
  CDVDMuxer& operator=(const CDVDMuxer&) = delete;

  // Resets the engine with the DVD preset; 1 continues the sector numbering and the cell's
  // elapsed time (and keeps the VOB and cell numbers).
  void Reset(int32_t preset);
  void SendData(uint16_t streamId, IUnknown* sample);
  // Runs the multiplexer and hands out the packs of completed VOBUs; finished receives each
  // cell that ended in this call, oldest first.
  HRESULT ReceiveData(int32_t mode, ISampleData** out, std::vector<TFinishedCell>& finished);
  void CellAdd(int32_t vobId, int32_t cellId);
  void SetVobId(int32_t v);
  void SetCellId(int32_t v);
  // "SHRINKER_MODE": every stream shrinks its packets (and only video is waited for).
  void SetShrinkMode(bool on);

  int32_t CellsCount() const { return static_cast<int32_t>(cells.size()); }
  // Null when index is out of range.
  const TCellRecord* Cell(int32_t index) const;
  const TVobuRecord* Vobu(int32_t cell, int32_t vobu) const;

  CNavPackBuilder nav;

 private:
  bool ReadHighlight(THighlightValues& out) override;
  // Whether the video sample opens a group of pictures as the stream's parser will see it.
  static bool StartsGroup(const CESStream& s, IUnknown* sample);
  // An audio stream whose data up to the end of the cell may still be on its way.
  bool AudioAwaited() const;
  void FeedHeld();
  // The pending cell becomes current; the cell before it is reported.
  void BeginPendingCell(std::vector<TFinishedCell>& finished);
  void Report(TCellRecord& cell, std::vector<TFinishedCell>& finished);
  void MakeCurrent(std::unique_ptr<TCellRecord> cell);

  CMuxer& mux;
  std::vector<std::unique_ptr<TCellRecord>> cells;
  TCellRecord* currentCell = nullptr;
  std::unique_ptr<TCellRecord> pendingCell;
  std::vector<std::pair<uint16_t, RefPtr<IUnknown>>> heldSamples;
  bool holding = false;
  bool heldVideo = false;
  RefPtr<IQELDVDHighlightPacket> highlight;
};

}  // namespace qelps
