#include <cstdio>

#include "Commands.h"
#include "StreamReport.h"

namespace qelps::tool {

int RunInfo(const InfoOptions& o, const GlobalOptions& g) {
  FileReport r = BuildReport(o.file, g.quiet);
  if (o.json)
    std::printf("%s\n", ReportJson(r).dump(2).c_str());
  else
    std::fputs(ReportText(r).c_str(), stdout);
  return 0;
}

}  // namespace qelps::tool
