#include <cstdio>
#include <cstring>

#include "qelps/Version.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("qelps %s\n", qelps::LibraryVersion());
    return 0;
  }
  std::printf("usage: qelps <command> [options]\n");
  return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
