/*
 * Translates multiplexer presets between user text and numbers. The name table must keep the order
 * of the enum, because its index is the answer: "3" and "svcd" both give 3.
 */
#include "Presets.h"

#include "ToolError.h"

namespace qelps::tool {

namespace {
constexpr const char* kNames[] = {"mpeg1", "vcd", "mpeg2", "svcd", "dvd", "dvd-nonav"};
}

int ParsePreset(const std::string& text) {
  for (int i = 0; i < 6; ++i)
    if (text == kNames[i] || text == std::to_string(i)) return i;
  UsageError("unknown preset '" + text + "' (known: mpeg1, vcd, mpeg2, svcd, dvd, dvd-nonav or 0-5)");
}

const char* PresetName(int preset) { return preset >= 0 && preset < 6 ? kNames[preset] : "?"; }

}  // namespace qelps::tool
