#pragma once
// Navigation pack construction: opens a VOBU with a navigation pack in front of every video
// packet that starts a group of pictures, gathers the VOBU's values while its packs go out,
// and completes each VOBU (search and synchronisation offsets, times, highlight) once its
// neighbours are known, writing its packs to the output only then.

#include <cstdint>
#include <deque>
#include <vector>

#include "dvd/CHeldOutput.h"
#include "dvd/CPacketNavi.h"
#include "dvd/SequenceEndScan.h"
#include "dvd/TNavPackValues.h"
#include "mux/INavHooks.h"
#include "platform/RefPtr.h"

namespace qelps {

class CMuxer;
class CESStream;

// One completed VOBU as the cell list keeps it.
struct TVobuRecord {
  int64_t startPtm = 0;
  int32_t startSector = 0;
  int32_t sectorCount = 0;
  int32_t frameCount = 0;
  int64_t endPtm = 0;
};

// Where highlight information comes from: the last highlight object the host sent.
class IHighlightSource {
 public:
  // Fills out from the object; false when there is none.
  virtual bool ReadHighlight(THighlightValues& out) = 0;

 protected:
  ~IHighlightSource() = default;
};

// FinishVobus flags.
inline constexpr int32_t kFinishEndOfInput = 1;
inline constexpr int32_t kFinishCellEnd = 2;
inline constexpr int32_t kFinishVobEnd = 4;  // the VOB ends with this call

// Time of VOBUs kept pending so that the longest forward search step can be answered.
inline constexpr int64_t kLongestSearchStep = 120 * 90000;
// The VOB end time written into VOBUs that leave before the VOB has ended (not known yet).
inline constexpr uint32_t kVobEndUnknown = 0xFFFFFFFF;

class CNavPackBuilder final : public INavHooks {
 public:
  explicit CNavPackBuilder(CMuxer& mux);

  // Back to the state of a new multiplexer (settings included).
  void Reset();

  // INavHooks
  bool Admits(const CESStream& s, bool endOfInput) const override;
  bool OnEmit(const CESStream& s, CPacket& head) override;

  // Completes the VOBUs whose neighbours are known (all of them when the cell or the input
  // ends), appends their records to cellVobus and writes their packs to the output.
  void FinishVobus(int32_t flags);
  // Ends the current VOBU: the next navigation pack has no predecessor.
  void ReleaseNavPack();

  // The BCD cell elapsed time of frames video frame periods of framePeriod ticks.
  static uint32_t CellTime(double frames, double framePeriod);

  // Settings and identification written into every navigation pack.
  uint16_t analogProtection = 0;
  uint32_t userOperationMask = 0;
  uint16_t vobId = 1;
  uint8_t cellId = 1;
  int64_t vobStartPtm = -1;
  int64_t vobEndPtm = -1;  // set by the host (LastPTM); -1 = take the VOB's real end
  // Video frame periods output and their count when the current cell began (cell elapsed time).
  double frameCount = 0;
  int64_t cellStartFrames = 0;

  // VOBU records of the current cell (not owned; null: records are not kept).
  std::vector<TVobuRecord>* cellVobus = nullptr;
  IHighlightSource* highlightSource = nullptr;
  bool newHighlight = true;

  // The bytes of completed VOBUs in one new sample (null when there are none).
  HRESULT TakeOutput(ISampleData** out);

  // For tests and queries: the navigation pack of the VOBU being filled.
  const CPacketNavi* CurrentNavPack() const { return navPack.Get(); }
  size_t PendingVobus() const { return navPacks.size(); }

 private:
  // A pack of stream s went out with this number and decoding time.
  struct TSyncEntry {
    int64_t packNumber;
    int64_t decodeTime;
  };
  struct TSyncList {
    uint16_t streamId;
    std::vector<TSyncEntry> entries;
    size_t first = 0;  // entries before this one are used up
  };

  void OpenVobu(const CESStream& s, const CPacket& head);
  void CountVideo(const CPacket& head);
  void MarkLastPack();
  // Closes nav: its start and end become final.
  void Complete(CPacketNavi& nav);
  int64_t ProvisionalStart(const CPacketNavi& nav) const;
  double VideoFramePeriod(const CESStream* s) const;
  TSyncList& SyncListOf(uint16_t streamId);
  void ForwardSearch(CPacketNavi& f, bool cellComplete);
  void BackwardSearch(CPacketNavi& f);
  void Synchronisation(CPacketNavi& f);
  void Highlight(CPacketNavi& f);
  // Serialises the output queue into the held bytes, remembering where each NAV pack lies.
  void HoldQueuedPacks();
  // The NAV pack's completed PCI and DSI go into its place in the held bytes.
  void PatchHeld(CPacketNavi& nav);

  CMuxer& mux;
  RefPtr<CPacketNavi> navPack;
  std::deque<RefPtr<CPacketNavi>> navPacks;
  // End time of the last closed VOBU of the cell (-1: none), which the next one continues.
  int64_t previousEnd = -1;
  // Pack number of the cell's last VOBU with video (-1: none).
  int64_t lastVideoVobu = -1;
  std::vector<TSyncList> syncLists;
  // The last bytes of the previous video packet, for a sequence end code split between packs.
  uint8_t videoTail[kSequenceEndTail] = {0xFF, 0xFF, 0xFF};
  bool haveSavedHighlight = false;
  THighlightValues savedHighlight;
  // Bytes of the packs written since the oldest VOBU not yet completed: its NAV pack is filled
  // in here before they leave.
  CHeldOutput held;
};

}  // namespace qelps
