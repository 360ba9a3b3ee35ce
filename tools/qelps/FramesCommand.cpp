/*
 * Lists the frames and navigation packets of a stream file as a text table or a JSON array,
 * printing each item as it is read. RunFrames first offers the input to ForEachDiscTitle, whose
 * callback calls RunFrames again for one title; only when that declines does it open a
 * DemuxSession itself. Select must come before Run, and Run then feeds the two callbacks, which
 * share one flag so that their items form a single list.
 */
#include <cstdio>
#include <set>

#include "Commands.h"
#include "DemuxSession.h"
#include "DiscInput.h"
#include "NavJson.h"
#include "Progress.h"
#include "StreamReport.h"

namespace qelps::tool {

namespace {
const char* PictureTypeName(int type, bool mpeg4) {
  // Tested before the switch, where the same value 4 means a D picture.
  if (mpeg4 && type == 4) return "S";  // an S-VOP (sprite)
  switch (type) {
    case 1: return "I";
    case 2: return "P";
    case 3: return "B";
    case 4: return "D";
    default: return "-";
  }
}
}  // namespace

int RunFrames(const FramesOptions& o, const GlobalOptions& g) {
  // A set, so an id given twice on the command line counts once.
  std::set<uint16_t> wanted;
  for (const auto& s : o.streams) wanted.insert(ParseStreamId(s));
  int rc = 0;
  // True means the titles were handled here and rc holds the result; otherwise the code below
  // reads o.file as one input.
  if (ForEachDiscTitle(o, rc, [&](const FramesOptions& one, const DiscTitle& t, size_t titles) {
        // Each nested run prints its own array, and several in a row would not be one JSON
        // document.
        if (titles > 1 && o.json) UsageError("--json lists one title: choose it with --title N");
        if (titles > 1) std::printf("title set %d: %s\n", t.number, t.path.c_str());
        return RunFrames(one, g);
      }))
    return rc;
  DemuxSession session(OpenInput(o.file, o.disc));
  session.Select(wanted);
  bool first = true;
  if (o.json) std::printf("[\n");
  auto onFrame = [&](const Frame& f) {
    if (o.json) {
      nlohmann::ordered_json j;
      j["stream"] = StreamIdText(f.streamId);
      j["index"] = f.index;
      if (f.kind == StreamKind::kVideo) j["pictureType"] = PictureTypeName(f.pictureType, IsMpeg4Video(f.object));
      j["timeMs"] = f.hasTime ? nlohmann::ordered_json(f.timeMs) : nlohmann::ordered_json(nullptr);
      j["durationMs"] = f.durationMs;
      j["size"] = f.size;
      // The separator goes before an item, never after it, so the last one leaves no trailing
      // comma.
      std::printf("%s  %s", first ? "" : ",\n", j.dump().c_str());
    } else {
      std::printf("%-6s %6llu %-4s %12s %9s %8zu\n", StreamIdText(f.streamId).c_str(),
                  static_cast<unsigned long long>(f.index), f.kind == StreamKind::kVideo ? PictureTypeName(f.pictureType, IsMpeg4Video(f.object)) : "-",
                  f.hasTime ? Ms(f.timeMs).c_str() : "none", Ms(f.durationMs).c_str(), f.size);
    }
    first = false;
  };
  auto onNav = [&](const NavPacket& n) {
    if (o.json) {
      nlohmann::ordered_json j = NavToJson(n);
      std::printf("%s  %s", first ? "" : ",\n", j.dump().c_str());
    } else {
      std::printf("%-6s %6llu %-4s %12s %9s %8s\n", StreamIdText(n.streamId).c_str(), static_cast<unsigned long long>(n.index),
                  n.kind == StreamKind::kPci ? "PCI" : n.kind == StreamKind::kDsi ? "DSI" : "RDI", "none", "-", "-");
    }
    first = false;
  };
  if (!o.json) std::printf("%-6s %6s %-4s %12s %9s %8s\n", "stream", "index", "type", "time ms", "dur ms", "size");
  Progress progress("frames", session.FileSize(), Progress::Wanted(g.quiet));
  session.Run(onFrame, onNav, &progress);
  progress.Finish();
  // With no items this gives "[", then "]" on the next line: still a valid, empty array.
  if (o.json) std::printf("%s]\n", first ? "" : "\n");
  return 0;
}

}  // namespace qelps::tool
