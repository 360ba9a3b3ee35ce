#include "support/Peers.h"

#include <gtest/gtest.h>

namespace qelps::test {
namespace {

// The peers every interop test relies on must be installed; a missing one fails here first.
TEST(Peers, AreInstalled) {
  for (const char* p : {"ffmpeg", "ffprobe", "mplex", "dvdauthor"}) {
    EXPECT_TRUE(HavePeer(p)) << p;
  }
}

}  // namespace
}  // namespace qelps::test
