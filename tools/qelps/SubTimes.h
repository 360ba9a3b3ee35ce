#pragma once
// Times of the units of a subpicture input: a text file beside it (or named by --sub-times)
// with one line per unit, its presentation time (PTS) in milliseconds, as `qelps demux` writes
// them.

#include <string>
#include <vector>

namespace qelps::tool {

// "<path without its extension>.times".
std::string SubTimesPathFor(const std::string& subPath);

// Reads `count` times (milliseconds, not going back); fails with "FILE: reason" when the file
// cannot be read, a line is not a time ("none" included), or it holds another number of lines.
std::vector<double> ReadSubTimes(const std::string& timesPath, size_t count);

}  // namespace qelps::tool
