// Replaced by real benchmarks as subsystems land; kept so the bench folder always builds.
#include <cstdio>

#include "qelps/Version.h"

int main() {
  std::printf("QELPSCore3 %s\n", qelps::LibraryVersion());
  return 0;
}
