#pragma once
// Multiplexer presets by number or name.

#include <string>

namespace qelps::tool {

enum Preset : int {
  kPresetMpeg1 = 0,
  kPresetVcd = 1,
  kPresetMpeg2 = 2,
  kPresetSvcd = 3,
  kPresetDvd = 4,
  kPresetDvdNoNav = 5,
};

// "mpeg1", "vcd", "mpeg2", "svcd", "dvd", "dvd-nonav" or 0-5; wrong values are argument errors.
int ParsePreset(const std::string& text);
const char* PresetName(int preset);

}  // namespace qelps::tool
