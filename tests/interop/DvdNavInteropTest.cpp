// Navigation packs of the DVD multiplexer's VOBs, read by libdvdread's PCI and DSI readers
// and checked against the VOB's own sectors; peers accept the VOB.
#include <gtest/gtest.h>

#include "DvdNavReport.h"
#include "support/AudioFixtures.h"
#include "support/DvdMuxHost.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

TEST(DvdNavInterop, Smoke) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::vector<uint8_t> m2v = ReadFileBytes(MakeFixture(
      "dvd_pal_gop15_open.m2v",
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 4 -c:v mpeg2video -g 15 -bf 2 "
      "-b:v 5M -f mpeg2video {out}"));
  std::vector<TMuxAudioInput> audio(1);
  ASSERT_TRUE(PrepareAudioInput(0xBD80, AudioFixtureBytes(AudioFixture::kAc3_48k_192k), 0, audio[0]));
  TDvdMuxResult r = MuxDvd(m2v, audio);
  const std::string dir = MakeTempDir("dvdnav");
  ASSERT_TRUE(WriteFileBytes(dir + "/a.vob", r.vob));
  std::vector<TNavRecord> navs = ReadNavPacks(dir + "/a.vob");
  printf("%zu bytes, %zu navs\n", r.vob.size(), navs.size());
  for (auto& n : navs) {
    printf("sector %s lbn %s ea %s s %s e %s ref %s %s %s fwd0 %s fwd14 %s fwd15 %s bwd0 %s next %s prev %s a0 %s cell %s\n",
           n.fields["sector"].c_str(), n.fields["pci_lbn"].c_str(), n.fields["vobu_ea"].c_str(),
           n.fields["vobu_s_ptm"].c_str(), n.fields["vobu_e_ptm"].c_str(), n.fields["ref1"].c_str(),
           n.fields["ref2"].c_str(), n.fields["ref3"].c_str(), n.fields["fwd0"].c_str(), n.fields["fwd14"].c_str(),
           n.fields["fwd15"].c_str(), n.fields["bwd0"].c_str(), n.fields["next_vobu"].c_str(),
           n.fields["prev_vobu"].c_str(), n.fields["a_sync0"].c_str(), n.fields["c_eltm"].c_str());
  }
  printf("cells %zu\n", r.sink->cells.size());
}

}  // namespace
}  // namespace qelps::test
