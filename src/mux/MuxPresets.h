#pragma once
// The stream presets chosen by Reset: the writer's form and its settings, as data.

#include <cstdint>
#include <memory>

#include "mux/CPSSpecific.h"

namespace qelps {

enum class EWriterForm : uint8_t { kMpeg1, kMpeg2 };

// Which default P-STD table a preset uses: the form's own, or the one for DVD-sized buffers.
enum class EPstdTable : uint8_t { kForm, kDvd };

struct TMuxPreset {
  int32_t preset;
  EWriterForm form;
  int32_t sectorSize;
  int32_t paddingSize;
  int32_t delayMs;  // VideoDelay, AudioDelay and PrivateDelay
  int32_t sectorsDelay;
  int32_t muxRate;  // units of 50 bytes/s; 0 = computed
  bool insertSysPacket;
  bool navMode;
  bool original;
  bool insertEndPacket;
  EPstdTable pstd;
  int32_t defaultTimestampsMode;
  bool fixedVideoBuffer;  // the video buffer belongs to the format (Video CD)
};

inline constexpr int kPresetFromStored = -1;  // Reset(-1) reuses the stored preset
inline constexpr int kDefaultPreset = 2;      // preset of a new object and of Reset(-1)

// Looks a preset up; null when the value names no preset (-1 must be resolved first).
const TMuxPreset* FindMuxPreset(int preset);

// Creates the preset's writer with the preset's settings applied.
std::unique_ptr<CPSSpecific> CreatePresetWriter(const TMuxPreset& preset);

}  // namespace qelps
