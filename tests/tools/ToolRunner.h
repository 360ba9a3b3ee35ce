#pragma once
// Running the qelps binary and making its peer-made inputs.

#include <string>

#include "support/Peers.h"

namespace qelps::test {

inline std::string ToolPath() { return QELPS_TOOL_PATH; }

// Runs `qelps ARGS` (ARGS already quoted as needed).
inline CommandResult RunTool(const std::string& args) { return RunCommand("'" + ToolPath() + "' " + args); }

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Number of lines in `text` (a last line without newline counts).
inline int LineCount(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

// Peer-made inputs, made once into the shared fixture folder.
// MPEG-2 video elementary stream, 720x576, 25 fps, 1 s, GOP 12 with B pictures.
inline std::string VideoM2v() {
  return MakeFixture("tool_video.m2v",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video -qscale:v 10 "
                     "-g 12 -bf 2 -f mpeg2video {out}");
}
// MPEG-1 Layer II, 48 kHz stereo, 192 kbit/s, 1 s.
inline std::string AudioMp2() {
  return MakeFixture("tool_audio.mp2",
                     "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a mp2 "
                     "-b:a 192k -f mp2 {out}");
}
// AC-3, 48 kHz stereo, 192 kbit/s, 1 s.
inline std::string AudioAc3() {
  return MakeFixture("tool_audio.ac3",
                     "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a ac3 "
                     "-b:a 192k -f ac3 {out}");
}
// A DVD-style VOB made by ffmpeg: MPEG-2 video and AC-3, 2 s.
inline std::string PeerVob() {
  return MakeFixture("tool_peer.vob",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi "
                     "-i sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -qscale:v 8 -g 12 -bf 2 "
                     "-c:a ac3 -b:a 192k -ac 2 -f vob {out}");
}
// A DVD program stream made by ffmpeg's dvd muxer: navigation packs, MPEG-2 video, MPEG-1
// Layer II and LPCM (16-bit stereo), 2 s.
inline std::string PeerLpcmPs() {
  return MakeFixture("tool_peer_dvd_lpcm.vob",
                     "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi "
                     "-i sine=frequency=440:sample_rate=48000 -t 2 -map 0:v -map 1:a -map 1:a -c:v mpeg2video "
                     "-qscale:v 8 -g 12 -bf 2 -c:a:0 mp2 -b:a:0 192k -c:a:1 pcm_s16be -ac 2 -f dvd {out} 2>/dev/null");
}

}  // namespace qelps::test
