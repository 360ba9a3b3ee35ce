#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "AtomicOutput.h"
#include "Commands.h"
#include "DemuxSession.h"
#include "DiscInput.h"
#include "FileIO.h"
#include "NavJson.h"
#include "Progress.h"
#include "ToolError.h"
#include "Wav.h"
#include "qelps/AudioFormatBlock.h"
#include "syntax/AudioCodecs.h"

namespace qelps::tool {

namespace {

// Frames are copied into the writer's blocks rather than handed over by reference: a reference
// keeps a whole picture sample alive until it is written, which with several output files more
// than doubled what a demux holds, for no gain in speed. Blocks of half a mebibyte per output
// file keep a 600 s title's run near 14 MB resident at the same speed as larger ones.
constexpr size_t kDemuxBlockBytes = 512 * 1024;

struct StreamOutput {
  OutputFile* file = nullptr;
  std::unique_ptr<WavWriter> wav;
  std::unique_ptr<LpcmUngrouper> raw;  // LPCM of 20 or 24 bits: .lpcm holds raw samples
  OutputFile* times = nullptr;         // subpicture: one line per unit, its PTS in ms
};

// Names a demux run may write: "<4 hex digits>.<ext>" for streams and "nav.<ext>".
bool IsOutputName(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return false;
  std::string stem = name.substr(0, dot);
  if (stem == "nav") return true;
  if (stem.size() != 4) return false;
  return std::all_of(stem.begin(), stem.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Entries of the folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The input must not be a file this run could replace in the output folder.
void RefuseInputInOutputFolder(const std::string& input, const std::string& dir) {
  FileIdentity in = IdentityOf(input);
  if (!in.valid) return;
  for (const std::string& name : FolderEntries(dir)) {
    if (!IsOutputName(name)) continue;
    if (IdentityOf(dir + "/" + name) == in)
      throw ToolError(dir + "/" + name + ": is also the input " + InputName(input) +
                          ", and demux may write a file of that name; refusing to overwrite it (choose another folder)",
                      kExitUsage);
  }
}

// A unit's time for the .times file: milliseconds to the microsecond, rounded up, so that a
// multiplexer taking trunc(ms * 90) gets the unit's PTS back exactly.
std::string UnitTimeText(const Frame& f) {
  if (!f.hasTime) return "none";
  char text[40];
  std::snprintf(text, sizeof text, "%.3f", std::ceil(f.timeMs * 1000.0) / 1000.0);
  return text;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

int RunDemux(const DemuxOptions& o, const GlobalOptions& g) {
  std::set<uint16_t> wanted;
  for (const auto& s : o.streams) wanted.insert(ParseStreamId(s));
  int rc = 0;
  // Several titles of a folder: each into a folder of its own, DIR/VTS_01 ...
  if (ForEachDiscTitle(o, rc, [&](DemuxOptions one, const DiscTitle& t, size_t titles) {
        if (titles > 1) one.outDir = o.outDir + (t.number < 10 ? "/VTS_0" : "/VTS_") + std::to_string(t.number);
        return RunDemux(one, g);
      }))
    return rc;
  RefuseInputInOutputFolder(o.file, o.outDir);
  DemuxSession session(OpenInput(o.file, o.disc));
  const std::string& in = session.Name();
  if (session.IsElementary()) Fail(in, "is a video elementary stream already; nothing to demultiplex");
  std::vector<std::string> before = FolderEntries(o.outDir);
  OutputSet outputs(kDemuxBlockBytes);
  outputs.Protect(session.Input().Identity(), in);
  if (EnsureDirectory(o.outDir)) outputs.RemoveIfEmpty(o.outDir);
  session.Select(wanted);

  std::map<uint16_t, StreamOutput> streams;
  OutputFile* nav = nullptr;
  auto pathFor = [&](const std::string& name) { return o.outDir + "/" + name; };

  auto onFrame = [&](const Frame& f) {
    StreamOutput& out = streams[f.streamId];
    if (!out.file) {
      const char* ext = ExtensionOf(f.kind);
      if (f.kind == StreamKind::kVideo && IsMpeg4Video(f.object)) ext = "m4v";
      if (f.formatBlock && f.formatSize >= TAudioFormatBlock::kSize && TAudioFormatBlock::Read(f.formatBlock).formatTag == kAudioTagAdts) ext = "aac";
      out.file = &outputs.Create(pathFor(StreamIdText(f.streamId) + "." + ext));
      if (f.kind == StreamKind::kSubpicture) out.times = &outputs.Create(pathFor(StreamIdText(f.streamId) + ".times"));
      if (f.kind == StreamKind::kLpcm && f.formatBlock && f.formatSize >= TAudioFormatBlock::kSize) {
        const TAudioFormatBlock block = TAudioFormatBlock::Read(f.formatBlock);
        int channels = block.channels, rate = static_cast<int>(block.samplesPerSec), bits = block.bitsPerSample;
        if (channels > 0 && rate > 0 && (bits == 16 || bits == 20 || bits == 24)) {
          out.wav = std::make_unique<WavWriter>(outputs.Create(pathFor(StreamIdText(f.streamId) + ".wav")), rate, channels,
                                                bits);
          if (bits != 16) out.raw = std::make_unique<LpcmUngrouper>(channels, bits);
        }
      }
    }
    if (out.raw) {
      const std::vector<uint8_t>& raw = out.raw->Add(f.data, f.size);
      out.file->Write(raw.data(), raw.size());
    } else {
      out.file->Write(f.data, f.size);
    }
    if (out.wav) out.wav->AddLpcm(f.data, f.size);
    if (out.times) out.times->Write(UnitTimeText(f) + "\n");
  };
  auto onNav = [&](const NavPacket& n) {
    if (!nav) nav = &outputs.Create(pathFor("nav.jsonl"));
    nav->Write(NavToJson(n).dump() + "\n");
  };

  Progress progress("demux", session.FileSize(), Progress::Wanted(g.quiet));
  session.Run(onFrame, onNav, &progress);
  progress.Finish();

  std::vector<uint16_t> missing;
  for (uint16_t id : wanted)
    if (std::find(session.Streams().begin(), session.Streams().end(), id) == session.Streams().end()) missing.push_back(id);
  std::string found;
  for (uint16_t id : session.Streams()) found += (found.empty() ? "" : ", ") + StreamIdText(id);
  if (streams.empty() && !nav) {
    if (!missing.empty())
      Fail(in, "stream " + StreamIdText(missing.front()) + " not found (the file holds " + found + ")");
    Fail(in, wanted.empty() ? "no frames found in any stream" : "none of the selected streams holds frames");
  }
  for (auto& [id, out] : streams)
    if (out.wav) out.wav->Finish();
  outputs.Commit();

  for (uint16_t id : missing)
    std::fprintf(stderr, "qelps: note: %s: stream %s not found (the file holds %s)\n", in.c_str(), StreamIdText(id).c_str(),
                 found.c_str());
  for (uint16_t id : session.Streams()) {
    bool isNav = IsNavigation(KindOfStreamId(id));
    if (session.Wanted(id) && !streams.count(id) && !(isNav && nav))
      std::fprintf(stderr, "qelps: note: %s: the library handed out no %s of stream %s; nothing written for it\n",
                   in.c_str(), isNav ? "packets" : "frames", StreamIdText(id).c_str());
  }
  if (!before.empty()) {
    std::set<std::string> written;
    for (const auto& f : outputs.Files()) written.insert(f->Path().substr(o.outDir.size() + 1));
    std::vector<std::string> replaced, kept;
    for (const auto& name : before) (written.count(name) ? replaced : kept).push_back(name);
    std::string note = "qelps: note: " + o.outDir + ": the folder already held " + std::to_string(before.size()) + " file(s)";
    if (!replaced.empty()) note += "; replaced: " + JoinNames(replaced);
    if (!kept.empty()) note += "; left as they were: " + JoinNames(kept);
    std::fprintf(stderr, "%s\n", note.c_str());
  }
  return 0;
}

}  // namespace qelps::tool
