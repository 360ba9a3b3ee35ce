/*
 * Builds a per-stream summary of a demultiplexed file and renders it as a text table or as JSON.
 * BuildReport runs a DemuxSession whose callbacks feed a ReportBuilder: frames update counts,
 * times and codec details, while navigation packets leave VOBU times and cell numbers. Finish then
 * joins these with the session's pack statistics and must come after the run. Both renderers work
 * from the finished FileReport alone.
 */
#include "StreamReport.h"

#include <algorithm>
#include <cstdio>

#include "AudioHeaders.h"
#include "Progress.h"
#include "qelps/AudioFormatBlock.h"
#include "qelps/NavData.h"
#include "syntax/AudioCodecs.h"

namespace qelps::tool {

namespace {


// Prints three decimals and strips what carries nothing: "29.970" becomes "29.97" and "25.000"
// becomes "25". The decimal point stops the stripping, so "30.000" keeps the zero of its whole
// part.
std::string Fps(double fps) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", fps);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Text that is already wide enough comes back whole, so a long codec or format name shifts the
// rest of its row instead of being cut.
std::string Pad(const std::string& s, size_t width, bool right = false) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

}  // namespace

std::string Ms(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", ms);
  return buf;
}

// The kind given counts only when the entry is created; later calls leave it alone, which
// preserves a kind that Describe has corrected. References into a std::map stay valid as other
// streams are added.
StreamSummary& ReportBuilder::Slot(uint16_t id, StreamKind kind) {
  auto it = byId_.find(id);
  if (it != byId_.end()) return it->second;
  StreamSummary& s = byId_[id];
  s.id = id;
  s.kind = kind;
  return s;
}

// Called for the first frame of a stream, so codec, format and rates reflect that frame even if
// the stream changes later.
void ReportBuilder::Describe(StreamSummary& s, const Frame& f) {
  if (s.kind == StreamKind::kVideo) {
    // This plain name stands, with an empty format, when the session has no video setting for the
    // stream.
    s.codec = "MPEG video";
    if (auto v = ComPtr<IVideoFormatInfo>::Query(session_.Setting(s.id).Get())) {
      int32_t version = 0, ax = 0, ay = 0;
      v->get_Version(&version);
      v->get_Width(&s.width);
      v->get_Height(&s.height);
      v->get_FrameRate(&s.frameRate);
      v->get_AspectX(&ax);
      v->get_AspectY(&ay);
      v->get_BitRate(&s.bitRate);
      s.codec = version == 1 ? "MPEG-1 video" : version == 2 ? "MPEG-2 video" : version == 4 ? "MPEG-4 video" : "MPEG video";
      s.format = std::to_string(s.width) + "x" + std::to_string(s.height) + ", " + Fps(s.frameRate) + " fps";
      if (ax > 0 && ay > 0) s.format += ", " + std::to_string(ax) + ":" + std::to_string(ay);
    }
    return;
  }
  if (s.kind == StreamKind::kSubpicture) {
    s.codec = "DVD subpicture";
    return;
  }
  // A missing or short block leaves the tag and the figures at zero; the switch below then
  // normally falls back on the kind found from the stream id.
  if (f.formatBlock && f.formatSize >= TAudioFormatBlock::kSize) {
    const TAudioFormatBlock b = TAudioFormatBlock::Read(f.formatBlock);
    s.formatTag = b.formatTag;
    s.channels = b.channels;
    s.sampleRate = static_cast<int>(b.samplesPerSec);
    // The block counts bytes per second: 24000 gives 192000 bit/s, shown as 192 kbit/s.
    s.bitRate = static_cast<int>(b.avgBytesPerSec * 8);
    s.bitsPerSample = b.bitsPerSample;
  }
  MpegAudioHeader mh;
  switch (s.formatTag) {
    case kAudioTagMpeg:
    case kAudioTagMpegLayer3:
      s.codec = "MPEG audio";
      // The tag alone does not tell version and layer, so they come from the frame's own header.
      // Without a readable header the general name stays.
      if (ParseMpegAudioHeader(f.data, f.size, mh)) {
        s.codec = mh.VersionName() + " Layer " + (mh.layer == 1 ? "I" : mh.layer == 2 ? "II" : "III");
        // The format block has precedence; the header only fills in figures that are still zero.
        if (s.channels == 0) s.channels = mh.channels;
        if (s.bitRate == 0) s.bitRate = mh.bitrateKbps * 1000;
      }
      break;
    // The tag can overrule the kind derived from the stream id, as it also does for ADTS below, so
    // that the group name and the JSON fields follow the actual codec.
    case kAudioTagAc3: s.codec = "AC-3"; s.kind = StreamKind::kAc3; break;
    case kAudioTagDts: s.codec = "DTS"; break;
    case kAudioTagLpcm:
    case kAudioTagPcm: s.codec = "LPCM"; break;
    case kAudioTagAdts: s.codec = "AAC (ADTS)"; s.kind = StreamKind::kAac; break;
    default: s.codec = s.kind == StreamKind::kAc3 ? "AC-3" : s.kind == StreamKind::kDts ? "DTS" : "audio"; break;
  }
  s.format = std::to_string(s.sampleRate) + " Hz, " + std::to_string(s.channels) + " ch";
  if (s.codec == "LPCM")
    s.format += ", " + std::to_string(s.bitsPerSample) + " bit";
  else if (s.bitRate > 0)
    s.format += ", " + std::to_string(s.bitRate / 1000) + " kbit/s";
}

void ReportBuilder::OnFrame(const Frame& f) {
  StreamSummary& s = Slot(f.streamId, f.kind);
  if (s.frames == 0) Describe(s, f);
  ++s.frames;
  s.bytes += f.size;
  s.durationSum += f.durationMs;
  // A single frame without a time makes DurationMs use the summed durations instead of the time
  // span.
  if (!f.hasTime) s.allTimed = false;
  if (f.hasTime) {
    // The first time seen has to set the bounds: taking the minimum against the initial 0 would
    // pin firstMs to 0 for a stream that starts at 500 ms.
    if (!s.anyTime) {
      s.firstMs = s.lastMs = f.timeMs;
      s.endMs = f.timeMs + f.durationMs;
      s.anyTime = true;
    }
    s.firstMs = std::min(s.firstMs, f.timeMs);
    s.lastMs = std::max(s.lastMs, f.timeMs);
    // Frames may arrive out of time order, so the end is the largest time plus duration, not that
    // of the last frame handled.
    s.endMs = std::max(s.endMs, f.timeMs + f.durationMs);
  }
}

void ReportBuilder::OnNav(const NavPacket& n) {
  StreamSummary& s = Slot(n.streamId, n.kind);
  s.codec = n.kind == StreamKind::kPci ? "DVD PCI" : n.kind == StreamKind::kDsi ? "DVD DSI" : "DVD RDI";
  ++s.frames;
  // The object's interface decides what is stored: a PCI packet adds VOBU times and a DSI packet
  // cell numbers. Finish pairs the two lists by index, so both must keep stream order.
  if (auto pci = ComPtr<IQELDVDPCIPacket>::Query(n.object)) {
    uint32_t start = 0, end = 0;
    pci->get_VOBUStartPTS(&start);
    pci->get_VOBUEndPTS(&end);
    vobuTimes_.emplace_back(start, end);
  } else if (auto dsi = ComPtr<IQELDVDDSIPacket>::Query(n.object)) {
    int32_t vob = 0, cell = 0;
    dsi->get_VOBNumber(&vob);
    dsi->get_CELLNumber(&cell);
    vobuCells_.emplace_back(vob, cell);
  }
}

FileReport ReportBuilder::Finish() {
  FileReport r;
  r.path = session_.Name();
  // The read position stands for the size, which is why the session must have run before this is
  // called.
  r.fileSize = session_.Input().Position();
  r.elementary = session_.IsElementary();
  r.packs = session_.Packs();
  // From the navigation objects; the pack walk's count when the library handed out none.
  r.vobus = r.packs.vobus;
  r.cells = r.packs.cells;
  if (!vobuCells_.empty()) {
    for (size_t k = 0; k < vobuCells_.size(); ++k) {
      const auto [vob, cell] = vobuCells_[k];
      // A new entry starts whenever the number pair changes. The pairs (1,1), (1,1), (1,2), (1,1)
      // give three entries, because a cell that comes back later is not merged with its earlier
      // run.
      if (r.cellList.empty() || r.cellList.back().vob != vob || r.cellList.back().cell != cell)
        r.cellList.push_back(CellSummary{vob, cell});
      CellSummary& c = r.cellList.back();
      ++c.vobus;
      if (k < vobuTimes_.size()) {  // the PCI of the same NAV pack
        // PTM values tick at 90 kHz, so 90 ticks are one millisecond: 45045 becomes 500.5 ms.
        const double start = vobuTimes_[k].first / 90.0, end = vobuTimes_[k].second / 90.0;
        // The start is kept from the first timed VOBU of the run, while the end moves on with each
        // further one.
        if (!c.timed) c.startMs = start;
        c.endMs = end;
        c.timed = true;
      }
    }
    r.vobus = vobuCells_.size();
    r.cells = r.cellList.size();
  }
  // The session's order is used because byId_ is sorted by id. Streams that were found but
  // delivered nothing still get a row, marked "(no frames)".
  for (uint16_t id : session_.Streams()) {
    auto it = byId_.find(id);
    if (it != byId_.end()) {
      r.streams.push_back(it->second);
    } else {
      StreamSummary s;
      s.id = id;
      // In an elementary stream the id does not come from a program stream, so it is not decoded.
      s.kind = session_.IsElementary() ? StreamKind::kVideo : KindOfStreamId(id);
      s.codec = "(no frames)";
      r.streams.push_back(s);
    }
  }
  return r;
}

FileReport BuildReport(const std::string& path, bool quiet) {
  return BuildReport(std::make_unique<InputFile>(path), quiet);
}

FileReport BuildReport(std::unique_ptr<InputFile> input, bool quiet) {
  DemuxSession session(std::move(input));
  ReportBuilder builder(session);
  // The bar is handed to Run and finished before the report is built, so its line is gone when the
  // caller prints.
  Progress progress("info", session.FileSize(), Progress::Wanted(quiet));
  session.Run([&](const Frame& f) { builder.OnFrame(f); }, [&](const NavPacket& n) { builder.OnNav(n); }, &progress);
  progress.Finish();
  return builder.Finish();
}

std::string ReportText(const FileReport& r) {
  std::string out = r.path + ": " + std::to_string(r.fileSize) + " bytes, ";
  if (r.elementary) {
    out += "MPEG video elementary stream\n";
  } else {
    out += (r.packs.mpegVersion == 1 ? "MPEG-1 system stream" : "MPEG-2 program stream");
    // The mux rate counts units of 50 bytes per second, hence the factor 400 for bits: 25200 means
    // 10080000 bit/s.
    out += ", " + std::to_string(r.packs.packs) + " packs, mux rate " + std::to_string(r.packs.firstMuxRate) + " (" +
           std::to_string(static_cast<uint64_t>(r.packs.firstMuxRate) * 400) + " bit/s)";
    if (r.packs.minMuxRate != r.packs.maxMuxRate)
      out += " varying " + std::to_string(r.packs.minMuxRate) + "-" + std::to_string(r.packs.maxMuxRate);
    out += "\n";
    if (r.vobus) out += "VOBUs: " + std::to_string(r.vobus) + ", cells: " + std::to_string(r.cells) + "\n";
    for (const CellSummary& c : r.cellList) {
      out += "  VOB " + std::to_string(c.vob) + " cell " + std::to_string(c.cell) + ": " + std::to_string(c.vobus) +
             " VOBUs";
      if (c.timed) out += ", " + Ms(c.startMs) + " to " + Ms(c.endMs) + " ms (" + Ms(c.endMs - c.startMs) + " ms)";
      out += "\n";
    }
  }
  // The widths here must match those of the row loop below, or headings and columns drift apart.
  out += Pad("stream", 8) + Pad("kind", 12) + Pad("codec", 17) + Pad("format", 26) + Pad("frames", 8, true) +
         Pad("first ms", 11, true) + Pad("last ms", 11, true) + Pad("duration ms", 13, true) + "\n";
  for (const StreamSummary& s : r.streams) {
    out += Pad(StreamIdText(s.id), 8) + Pad(KindGroupName(s.kind), 12) + Pad(s.codec, 17) + Pad(s.format, 26) +
           Pad(std::to_string(s.frames), 8, true) + Pad(s.anyTime ? Ms(s.firstMs) : "none", 11, true) +
           Pad(s.anyTime ? Ms(s.lastMs) : "none", 11, true) + Pad(Ms(s.DurationMs()), 13, true) +
           "\n";
  }
  return out;
}

nlohmann::ordered_json ReportJson(const FileReport& r) {
  // The ordered type keeps the keys in the order they are assigned, which makes the output stable
  // for readers.
  nlohmann::ordered_json j;
  j["file"] = r.path;
  j["size"] = r.fileSize;
  if (r.elementary) {
    j["container"] = "video elementary stream";
  } else {
    j["container"] = r.packs.mpegVersion == 1 ? "MPEG-1 system stream" : "MPEG-2 program stream";
    j["mpegVersion"] = r.packs.mpegVersion;
    j["packs"] = r.packs.packs;
    j["muxRate"] = r.packs.firstMuxRate;
    j["muxRateMin"] = r.packs.minMuxRate;
    j["muxRateMax"] = r.packs.maxMuxRate;
    j["vobus"] = r.vobus;
    j["cells"] = r.cells;
    nlohmann::ordered_json cells = nlohmann::ordered_json::array();
    for (const CellSummary& c : r.cellList) {
      nlohmann::ordered_json o;
      o["vob"] = c.vob;
      o["cell"] = c.cell;
      o["vobus"] = c.vobus;
      // An untimed cell gets null, since 0 would read as a real time.
      o["startMs"] = c.timed ? nlohmann::ordered_json(c.startMs) : nlohmann::ordered_json(nullptr);
      o["endMs"] = c.timed ? nlohmann::ordered_json(c.endMs) : nlohmann::ordered_json(nullptr);
      o["durationMs"] = c.timed ? nlohmann::ordered_json(c.endMs - c.startMs) : nlohmann::ordered_json(nullptr);
      cells.push_back(o);
    }
    j["cellTable"] = cells;
  }
  nlohmann::ordered_json streams = nlohmann::ordered_json::array();
  for (const StreamSummary& s : r.streams) {
    nlohmann::ordered_json o;
    o["id"] = StreamIdText(s.id);
    o["kind"] = KindGroupName(s.kind);
    o["codec"] = s.codec;
    if (s.kind == StreamKind::kVideo) {
      o["width"] = s.width;
      o["height"] = s.height;
      // Only video and audio streams get format fields; subpicture, navigation and other streams
      // go straight on to the counts.
      o["frameRate"] = s.frameRate;
    } else if (std::string(KindGroupName(s.kind)) == "audio") {
      o["sampleRate"] = s.sampleRate;
      o["channels"] = s.channels;
      o["bitRate"] = s.bitRate;
      if (s.bitsPerSample) o["bitsPerSample"] = s.bitsPerSample;
    }
    o["frames"] = s.frames;
    o["bytes"] = s.bytes;
    if (s.anyTime) {
      o["firstMs"] = s.firstMs;
      o["lastMs"] = s.lastMs;
    } else {
      o["firstMs"] = nullptr;
      o["lastMs"] = nullptr;
    }
    o["durationMs"] = s.DurationMs();
    streams.push_back(o);
  }
  j["streams"] = streams;
  return j;
}

}  // namespace qelps::tool
