/*
 * Finds and reads the text file that gives each subpicture unit its time. SubTimesPathFor derives
 * the default file name from the input's path, and ReadSubTimes checks the file line by line and
 * throws through Fail at the first fault, so a caller gets either a complete list in file order or
 * an exception.
 */
#include "SubTimes.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "ToolError.h"

namespace qelps::tool {

std::string SubTimesPathFor(const std::string& subPath) {
  const size_t slash = subPath.find_last_of('/');
  const size_t dot = subPath.find_last_of('.');
  // A dot counts only after the last slash: "disc.1/sub" becomes "disc.1/sub.times", while
  // "disc/a.sub" becomes "disc/a.times".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? subPath.substr(0, dot) : subPath) + ".times";
}

std::vector<double> ReadSubTimes(const std::string& timesPath, size_t count) {
  std::ifstream in(timesPath);
  if (!in) Fail(timesPath, "cannot read the subpicture times");
  std::vector<double> times;
  std::string line;
  size_t number = 0;
  // Negative means no time read yet; equal neighbouring times pass, only a smaller one fails.
  double last = -1;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so messages match an editor's numbering.
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) continue;
    if (line == "none")
      Fail(timesPath, "line " + std::to_string(number) +
                          ": a unit without a time: nothing would show it (give it the time it is to be shown at)");
    char* end = nullptr;
    const double ms = std::strtod(line.c_str(), &end);
    // The number must fill the whole line: "40 ms" stops at the space and is refused, as are "inf"
    // and "nan".
    if (end == line.c_str() || *end != '\0' || !std::isfinite(ms) || ms < 0)
      Fail(timesPath, "line " + std::to_string(number) + " is not a time in milliseconds: '" + line + "'");
    if (last >= 0 && ms < last)
      Fail(timesPath, "line " + std::to_string(number) + ": the times must not go back");
    times.push_back(ms);
    last = ms;
  }
  if (times.size() != count)
    Fail(timesPath, "holds " + std::to_string(times.size()) + " times for " + std::to_string(count) + " subpicture units");
  return times;
}

}  // namespace qelps::tool
