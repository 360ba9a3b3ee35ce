#pragma once
// The values of one navigation pack's PCI and DSI packets, as the multiplexer computes them.
// WriteNavPackets turns them into bytes; nothing else knows where a field lies.

#include <array>
#include <cstdint>

#include "navdata/NavLayout.h"

namespace qelps {

inline constexpr int kSearchSteps = kNavSearchSteps;
inline constexpr int kDsiAudioStreams = kNavAudioStreams;
inline constexpr int kDsiSubpictureStreams = kNavSubpictureStreams;
inline constexpr int kHighlightColorTables = kNavColorTables;
inline constexpr int kHighlightButtons = kNavButtons;
inline constexpr int kHighlightGroups = kNavButtonGroups;

// Search and synchronisation offsets: "no such VOBU" forms and direction flags.
inline constexpr uint32_t kNoVobu = nav::kSearchOffsetNone;
inline constexpr uint32_t kVobuExists = nav::kSearchFlagVideo;   // bit 31: a VOBU is named
inline constexpr uint32_t kVobuSkips = nav::kSearchFlagNotNext;  // bit 30: not the neighbour of the previous step's target
inline constexpr uint32_t kNoVideoVobu = kVobuExists | kNoVobu;
inline constexpr uint16_t kAudioBackward = nav::kAudioSyncBackward;
inline constexpr uint32_t kSubpictureBackward = nav::kSubpictureSyncBackward;
inline constexpr uint32_t kNoSubpicture = nav::kSubpictureSyncNone;

struct THighlightButton {
  int32_t colorTable = 0;
  int32_t startX = 0, endX = 0, startY = 0, endY = 0;
  bool autoAction = false;
  int32_t up = 0, down = 0, left = 0, right = 0;
  std::array<uint8_t, kNavCommandSize> command{};
};

struct THighlightValues {
  uint16_t status = 0;
  uint32_t startPtm = 0, endPtm = 0, selectionEndPtm = 0;
  int32_t groupCount = 0;
  std::array<int32_t, kHighlightGroups> groupTypes{};
  int32_t startButton = 0, buttonCount = 0, numericButtons = 0;
  int32_t forceSelect = 0, forceAction = 0;
  // [table][Type 0..3]
  std::array<std::array<int32_t, 4>, kHighlightColorTables> selectionColor{}, selectionContrast{},
      actionColor{}, actionContrast{};
  std::array<THighlightButton, kHighlightButtons> buttons{};
};

struct TPciValues {
  uint32_t lba = 0;
  uint16_t vobuCategory = 0;
  uint32_t userOperations = 0;
  uint32_t vobuStartPtm = 0;
  uint32_t vobuEndPtm = 0;
  uint32_t vobuSequenceEndPtm = 0;
  uint32_t cellTime = 0;
  bool hasHighlight = false;
  THighlightValues highlight;
};

struct TDsiValues {
  uint32_t scr = 0;
  uint32_t lba = 0;
  uint32_t vobuEnd = 0;
  std::array<uint32_t, 3> referenceEnd{};
  uint16_t vobNumber = 0;
  uint8_t cellNumber = 0;
  uint32_t cellTime = 0;
  uint32_t vobStartPtm = 0;
  uint32_t vobEndPtm = 0;
  uint32_t nextVideo = kNoVideoVobu;
  std::array<uint32_t, kSearchSteps> forward{};   // by time step
  uint32_t next = kNoVobu;
  uint32_t previous = kNoVobu;
  std::array<uint32_t, kSearchSteps> backward{};  // by time step
  uint32_t previousVideo = kNoVideoVobu;
  std::array<uint16_t, kDsiAudioStreams> audioSync{};
  std::array<uint32_t, kDsiSubpictureStreams> subpictureSync{};

  TDsiValues() {
    forward.fill(kNoVobu);
    backward.fill(kNoVobu);
  }
};

}  // namespace qelps
