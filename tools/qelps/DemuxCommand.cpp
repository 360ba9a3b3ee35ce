#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "Commands.h"
#include "DemuxSession.h"
#include "FileIO.h"
#include "NavJson.h"
#include "Progress.h"
#include "ToolError.h"
#include "Wav.h"

namespace qelps::tool {

namespace {

constexpr uint16_t kTagAdts = 0xA106;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

struct StreamOutput {
  std::unique_ptr<OutputFile> file;
  std::unique_ptr<WavWriter> wav;
};

}  // namespace

int RunDemux(const DemuxOptions& o, const GlobalOptions& g) {
  std::set<uint16_t> wanted;
  for (const auto& s : o.streams) wanted.insert(ParseStreamId(s));
  DemuxSession session(o.file);
  if (session.IsElementary()) Fail(o.file, "is a video elementary stream already; nothing to demultiplex");
  EnsureDirectory(o.outDir);
  session.Select(wanted);

  std::map<uint16_t, StreamOutput> outputs;
  std::unique_ptr<OutputFile> nav;
  auto pathFor = [&](const std::string& name) { return o.outDir + "/" + name; };

  auto onFrame = [&](const Frame& f) {
    StreamOutput& out = outputs[f.streamId];
    if (!out.file) {
      const char* ext = ExtensionOf(f.kind);
      if (f.formatBlock && f.formatSize >= 18 && Le16(f.formatBlock) == kTagAdts) ext = "aac";
      out.file = std::make_unique<OutputFile>(pathFor(StreamIdText(f.streamId) + "." + ext));
      if (f.kind == StreamKind::kLpcm && f.formatBlock && f.formatSize >= 18) {
        int channels = Le16(f.formatBlock + 2), rate = static_cast<int>(Le32(f.formatBlock + 4)),
            bits = Le16(f.formatBlock + 14);
        if (channels > 0 && rate > 0 && (bits == 16 || bits == 20 || bits == 24))
          out.wav = std::make_unique<WavWriter>(pathFor(StreamIdText(f.streamId) + ".wav"), rate, channels, bits);
      }
    }
    out.file->Write(f.data, f.size);
    if (out.wav) out.wav->AddLpcm(f.data, f.size);
  };
  auto onNav = [&](const NavPacket& n) {
    if (!nav) nav = std::make_unique<OutputFile>(pathFor("nav.jsonl"));
    nav->Write(NavToJson(n).dump() + "\n");
  };

  Progress progress("demux", session.FileSize(), Progress::Wanted(g.quiet));
  session.Run(onFrame, onNav, &progress);
  progress.Finish();
  for (auto& [id, out] : outputs) {
    out.file->Close();
    if (out.wav) out.wav->Finish();
  }
  if (nav) nav->Close();
  if (outputs.empty() && !nav)
    Fail(o.file, wanted.empty() ? "no frames found in any stream" : "none of the selected streams holds frames");
  for (uint16_t id : wanted)
    if (std::find(session.Streams().begin(), session.Streams().end(), id) == session.Streams().end())
      std::fprintf(stderr, "qelps: note: %s: stream %s not found\n", o.file.c_str(), StreamIdText(id).c_str());
  for (uint16_t id : session.Streams()) {
    bool isNav = IsNavigation(KindOfStreamId(id));
    if (session.Wanted(id) && !outputs.count(id) && !(isNav && nav))
      std::fprintf(stderr, "qelps: note: %s: the library handed out no %s of stream %s; nothing written for it\n",
                   o.file.c_str(), isNav ? "packets" : "frames", StreamIdText(id).c_str());
  }
  return 0;
}

}  // namespace qelps::tool
