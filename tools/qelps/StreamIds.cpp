#include "StreamIds.h"

#include <cctype>
#include <cstdio>

#include "ToolError.h"

namespace qelps::tool {

uint16_t ParseStreamId(const std::string& text) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
  bool hex = !t.empty() && (t.size() == 2 || t.size() == 4);
  for (char c : t) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  if (!hex) UsageError("bad stream id '" + text + "' (expected hex such as e000, c000, bd80)");
  unsigned v = static_cast<unsigned>(std::stoul(t, nullptr, 16));
  return static_cast<uint16_t>(t.size() == 2 ? v << 8 : v);
}

std::string StreamIdText(uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", id);
  return buf;
}

StreamKind KindOfStreamId(uint16_t id) {
  uint8_t sid = static_cast<uint8_t>(id >> 8), sub = static_cast<uint8_t>(id);
  if ((sid & 0xF0) == 0xE0) return StreamKind::kVideo;
  if ((sid & 0xE0) == 0xC0) return StreamKind::kMpegAudio;
  if (sid == 0xBD) {
    if ((sub & 0xE0) == 0x20) return StreamKind::kSubpicture;
    if ((sub & 0xF8) == 0x80) return StreamKind::kAc3;
    if ((sub & 0xF8) == 0x88) return StreamKind::kDts;
    if ((sub & 0xF8) == 0xA0) return StreamKind::kLpcm;
  }
  if (id == 0xBF00) return StreamKind::kPci;
  if (id == 0xBF01) return StreamKind::kDsi;
  if (id == 0xBF50) return StreamKind::kRdi;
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
