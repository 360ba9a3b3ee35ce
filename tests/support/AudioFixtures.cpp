/*
 * Builds the test media by pairing a file name with an ffmpeg command and handing both to
 * MakeFixture, which gives back a path. The audio is a two-second 440 Hz sine in several codecs
 * and rates, and the video is a PAL-sized test pattern of a chosen length. Callers take either the
 * path or, for audio, the bytes, where an empty path becomes an empty vector.
 */
#include "support/AudioFixtures.h"

#include "support/Peers.h"

namespace qelps::test {
namespace {

const char* kSine48 = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2";
const char* kSine44 = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2";

struct Recipe {
  const char* name;
  std::string args;
};

Recipe RecipeFor(AudioFixture f) {
  const std::string s48 = kSine48, s44 = kSine44;
  switch (f) {
    case AudioFixture::kMp2_48k_192k:
      return {"audio_48k_192k.mp2", s48 + " -ac 2 -c:a mp2 -b:a 192k -f mp2"};
    case AudioFixture::kMp3_44k_128k:
      // The Xing frame and both ID3 tags are turned off so that the file holds nothing but audio
      // frames.
      return {"audio_44k_128k.mp3", s44 + " -ac 2 -c:a libmp3lame -b:a 128k -write_xing 0 "
                                          "-id3v2_version 0 -write_id3v1 0 -f mp3"};
    case AudioFixture::kAc3_48k_192k:
      return {"audio_48k_192k.ac3", s48 + " -ac 2 -c:a ac3 -b:a 192k -f ac3"};
    case AudioFixture::kAc3_48k_448k:
      // The sine source is mono, so the filter spreads it to 5.1 before encoding.
      return {"audio_48k_448k_51.ac3", s48 + " -af aformat=channel_layouts=5.1 -c:a ac3 -b:a 448k -f ac3"};
    case AudioFixture::kAc3_44k_192k:
      return {"audio_44k_192k.ac3", s44 + " -ac 2 -c:a ac3 -b:a 192k -f ac3"};
    case AudioFixture::kDts_48k:
      // ffmpeg marks its dca encoder experimental and refuses to run it without -strict -2.
      return {"audio_48k.dts", s48 + " -ac 2 -c:a dca -strict -2 -f dts"};
    case AudioFixture::kLpcm_48k_16:
      // Raw big-endian samples with no header: 48000 x 2 channels x 2 bytes x 2 s = 384000 bytes.
      return {"audio_48k_s16be.pcm", s48 + " -ac 2 -f s16be"};
    case AudioFixture::kAdts_48k:
      return {"audio_48k.aac", s48 + " -ac 2 -c:a aac -b:a 128k -f adts"};
    case AudioFixture::kMp2_24k:
      return {"audio_24k.mp2",
              "-f lavfi -i sine=frequency=440:sample_rate=24000:duration=2 -ac 2 -c:a mp2 "
              "-b:a 64k -f mp2"};
    case AudioFixture::kMp3_22k:
      return {"audio_22k_mono.mp3",
              "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -ac 1 -c:a "
              "libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 -write_id3v1 0 -f mp3"};
  }
  return {"", ""};
}

}  // namespace

std::string AudioFixturePath(AudioFixture f) {
  const Recipe r = RecipeFor(f);
  return MakeFixture(r.name, "ffmpeg -nostdin -v error -y " + r.args + " {out}");
}

std::vector<uint8_t> AudioFixtureBytes(AudioFixture f) {
  const std::string p = AudioFixturePath(f);
  return p.empty() ? std::vector<uint8_t>{} : ReadFileBytes(p);
}

std::string VideoFixturePath(int seconds) {
  // The length is part of the name, so clips of different lengths do not share a file name.
  const std::string name = "video_pal_" + std::to_string(seconds) + "s.m2v";
  return MakeFixture(name, "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t " +
                               std::to_string(seconds) +
                               " -c:v mpeg2video -b:v 4M -g 12 -bf 2 -f mpeg2video {out}");
}

}  // namespace qelps::test
