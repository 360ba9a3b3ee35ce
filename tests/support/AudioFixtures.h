#pragma once
// Peer-made audio (and video) elementary streams shared by the audio tests. Each is a couple
// of seconds long and made once into the fixture folder.

#include <cstdint>
#include <string>
#include <vector>

namespace qelps::test {

enum class AudioFixture {
  kMp2_48k_192k,   // MPEG-1 Layer II, 48 kHz stereo, 192 kbit/s
  kMp3_44k_128k,   // MPEG-1 Layer III, 44.1 kHz stereo, 128 kbit/s, no tags
  kAc3_48k_192k,   // AC-3 48 kHz stereo 192 kbit/s
  kAc3_48k_448k,   // AC-3 48 kHz 5.1 448 kbit/s
  kAc3_44k_192k,   // AC-3 44.1 kHz stereo 192 kbit/s
  kDts_48k,        // DTS core 48 kHz stereo
  kLpcm_48k_16,    // raw big-endian 16-bit stereo samples, 48 kHz
  kAdts_48k,       // AAC-LC in ADTS framing, 48 kHz stereo
  kMp2_24k,        // MPEG-2 Layer II at 24 kHz (lower sampling frequency)
  kMp3_22k,        // MPEG-2 Layer III at 22.05 kHz mono
};

// Path of the fixture (made on first use); "" with a recorded test failure when the peer
// could not make it.
std::string AudioFixturePath(AudioFixture f);
std::vector<uint8_t> AudioFixtureBytes(AudioFixture f);

// An MPEG-2 video elementary stream, 720x576 at 25 frames/s, the given seconds long.
std::string VideoFixturePath(int seconds = 2);

}  // namespace qelps::test
