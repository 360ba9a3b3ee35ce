/*
 * Converts stream ids between text and 16-bit numbers and sorts them into kinds, from which group
 * names and file extensions follow. The high byte holds the stream_id and the low byte a
 * sub-stream id, so private streams need both bytes to be told apart.
 */
#include "StreamIds.h"

#include <cctype>
#include <cstdio>

#include "ToolError.h"
#include "syntax/StreamIds.h"

namespace qelps::tool {

uint16_t ParseStreamId(const std::string& text) {
  std::string t = text;
  // The prefix does not count towards the length check below: "0xE0" becomes "E0", is accepted as
  // two digits and ends as 0xe000.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  bool hex = !t.empty() && (t.size() == 2 || t.size() == 4);
  for (char c : t) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  if (!hex) UsageError("bad stream id '" + text + "' (expected hex such as e000, c000, bd80)");
  // Two or four hex digits are certain here, so stoul cannot throw and the value fits 16 bits.
  // "bd" is shifted to 0xbd00, while "bd80" is taken as it is.
  unsigned v = static_cast<unsigned>(std::stoul(t, nullptr, 16));
  return static_cast<uint16_t>(t.size() == 2 ? v << 8 : v);
}

std::string StreamIdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", id);
  return buf;
}

// The sub id matters only under the two private streams, and one outside the known ranges ends as
// kOther. kAac is not among the answers; the report sets it from the audio format tag.
StreamKind KindOfStreamId(uint16_t id) {
  const uint8_t sid = StreamIdByte(id), sub = SubStreamIdByte(id);
  if (kVideoStreamIds.Contains(sid)) return StreamKind::kVideo;
  if (kMpegAudioStreamIds.Contains(sid)) return StreamKind::kMpegAudio;
  if (sid == kPrivateStream1) {
    if (kSubpictureSubIds.Contains(sub)) return StreamKind::kSubpicture;
    if (kAc3SubIds.Contains(sub)) return StreamKind::kAc3;
    if (kDtsSubIds.Contains(sub)) return StreamKind::kDts;
    if (kLpcmSubIds.Contains(sub)) return StreamKind::kLpcm;
  }
  if (sid == kPrivateStream2) {
    if (sub == kPciSubId) return StreamKind::kPci;
    if (sub == kDsiSubId) return StreamKind::kDsi;
    if (sub == kRdiSubId) return StreamKind::kRdi;
  }
  return StreamKind::kOther;
}

const char* KindGroupName(StreamKind kind) {
  switch (kind) {
    case StreamKind::kVideo: return "video";
    case StreamKind::kMpegAudio:
    case StreamKind::kAc3:
    case StreamKind::kDts:
    case StreamKind::kLpcm:
    case StreamKind::kAac: return "audio";
    case StreamKind::kSubpicture: return "subpicture";
    case StreamKind::kPci:
    case StreamKind::kDsi:
    case StreamKind::kRdi: return "navigation";
    case StreamKind::kOther: break;
  }
  return "other";
}

// Navigation kinds have no extension of their own and share "bin" with kOther.
const char* ExtensionOf(StreamKind kind) {
  switch (kind) {
    case StreamKind::kVideo: return "m2v";
    case StreamKind::kMpegAudio: return "mpa";
    case StreamKind::kAc3: return "ac3";
    case StreamKind::kDts: return "dts";
    case StreamKind::kLpcm: return "lpcm";
    case StreamKind::kAac: return "aac";
    case StreamKind::kSubpicture: return "sub";
    default: break;
  }
  return "bin";
}

bool IsNavigation(StreamKind kind) {
  return kind == StreamKind::kPci || kind == StreamKind::kDsi || kind == StreamKind::kRdi;
}

}  // namespace qelps::tool
