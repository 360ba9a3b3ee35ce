#pragma once
// Times of the units of a subpicture input: a text file beside it (or named by --sub-times)
// with one line per unit, the unit's time in milliseconds, as `qelps demux` writes them.

#include <string>
#include <vector>

namespace qelps::tool {

// "<path without its extension>.times".
std::string SubTimesPathFor(const std::string& subPath);

// Reads `count` times (milliseconds, rising or equal); fails with "FILE: reason" when the
// file cannot be read, a line is not a number, or it holds another number of lines.
std::vector<double> ReadSubTimes(const std::string& timesPath, size_t count);

}  // namespace qelps::tool
