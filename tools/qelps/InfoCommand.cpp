/*
 * Prints a report on one input as JSON or text, handing VOB sets and disc folders to RunDiscInfo
 * and building the report for other files itself.
 */
#include <cstdio>

#include "Commands.h"
#include "DiscInput.h"
#include "StreamReport.h"

namespace qelps::tool {

int RunInfo(const InfoOptions& o, const GlobalOptions& g) {
  if (o.disc.vobSet || IsDiscFolder(o.file)) return RunDiscInfo(o, g);
  DiscTitles(o.file, o.disc);  // refuses DVD options on other inputs
  FileReport r = BuildReport(o.file, g.quiet);
  if (o.json)
    std::printf("%s\n", ReportJson(r).dump(2).c_str());
  else
    std::fputs(ReportText(r).c_str(), stdout);
  return 0;
}

}  // namespace qelps::tool
