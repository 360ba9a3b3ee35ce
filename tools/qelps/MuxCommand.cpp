/*
 * Runs the mux, remux and demo commands. Mux opens and checks its inputs, adds their streams to a
 * MuxEngine, then repeatedly lets the feeder whose next unit is earliest send. Remux takes frames
 * from a DemuxSession instead and holds them until the streams are known, since streams have to be
 * added before the first frame is sent. Demo runs the mux path on sample files in a temporary
 * folder and reports on the result. In both paths the engine is finished before the closing text
 * is built.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "AudioHeaders.h"
#include "Commands.h"
#include "DemuxSession.h"
#include "InputCheck.h"
#include "InputFeeder.h"
#include "MuxEngine.h"
#include "Presets.h"
#include "Progress.h"
#include "StreamReport.h"
#include "SubTimes.h"
#include "ToolError.h"
#include "Wav.h"
#include "qelps/Factory.h"
#include "qelps/AudioFormatBlock.h"
#include "qelps/Muxer.h"
#include "syntax/AudioCodecs.h"

namespace fs = std::filesystem;

namespace qelps::tool {

namespace {

constexpr size_t kSniffBytes = 64 * 1024;

bool IsDvdPreset(int preset) { return preset == kPresetDvd || preset == kPresetDvdNoNav; }

// The lines that describe a finished run.
std::string Summary(const MuxEngine& engine, bool listStreams) {
  std::string text = "wrote " + std::string(engine.OutPath() == "-" ? "standard output" : engine.OutPath()) + ": " + std::to_string(engine.BytesWritten()) + " bytes, preset " +
                     PresetName(engine.Preset()) + " (" + std::to_string(engine.Preset()) + ")\n";
  if (listStreams)
    for (const auto& s : engine.Streams())
      text += "  " + StreamIdText(s.id) + "  " + s.description + "  <- " + s.source + "\n";
  return text;
}

// Tells only whether the check was switched on, not how it went; both callers build this text
// after engine.Finish has returned.
std::string CheckText(const MuxEngine& engine) {
  if (!engine.Checked()) return "not demultiplexed again (--no-check)\n";
  return "demultiplexed again, every stream arrived whole:\n" + engine.CheckSummary();
}

// Multiplexes the inputs into o.out; returns the lines describing what was written.
std::string MuxFiles(const MuxOptions& o, const GlobalOptions& g) {
  std::vector<InputSpec> specs;
  for (const auto& arg : o.inputs) specs.push_back(ParseInputArgument(arg));
  int preset = ParsePreset(o.settings.preset);  // wrong presets are argument errors before any work
  std::vector<std::string> paths;
  for (const InputSpec& spec : specs) paths.push_back(spec.path);
  RefuseOutputThatIsAnInput(o.out, paths);

  // The window keeps a reference to the file, so file is declared first and destroyed last. Both
  // live on the heap, so their addresses stay the same when the inputs vector grows and the
  // feeders can refer to them.
  struct OpenInput {
    std::unique_ptr<InputFile> file;
    std::unique_ptr<InputWindow> window;
  };
  std::vector<AcceptedInput> accepted;
  std::vector<OpenInput> inputs;
  size_t subpictureInputs = 0;
  for (InputSpec& spec : specs) {
    OpenInput in;
    in.file = std::make_unique<InputFile>(spec.path);
    in.window = std::make_unique<InputWindow>(*in.file);
    size_t avail = 0;
    const uint8_t* head = in.window->At(0, kSniffBytes, avail);
    if (avail == 0) Fail(in.file->Name(), in.file->Seekable() ? "file is empty" : "the pipe gave no bytes");
    // The sniff works on at most the first 64 KiB and has to come before anything that reads
    // spec.type. A pipe keeps these bytes in its window, so the check and the feeder can start at
    // offset 0 again.
    SniffInput(spec, head, avail);
    if (spec.type == StreamType::kSubpicture) {
      // The count advances only when --sub-times was given, so without that option any number of
      // subpicture inputs is accepted.
      if (!o.subTimes.empty() && ++subpictureInputs > 1)
        UsageError("--sub-times names the times of one subpicture input; give the others a .times file each");
      std::error_code ec;
      const std::string beside = SubTimesPathFor(spec.path);
      // An explicit --sub-times wins, then a times file found beside the input; an empty path
      // means neither exists. The error_code form makes a failed lookup count as not found instead
      // of throwing.
      spec.timesPath = !o.subTimes.empty() ? o.subTimes : std::filesystem::exists(beside, ec) ? beside : "";
    }
    accepted.push_back(CheckInput(spec, *in.window));
    inputs.push_back(std::move(in));
    const AcceptedInput& a = accepted.back();
    if (a.bytesLeftOut)
      std::fprintf(stderr, "qelps: note: %s: the last %llu bytes are %s and are not multiplexed\n", spec.path.c_str(),
                   static_cast<unsigned long long>(a.bytesLeftOut), a.leftOutReason.c_str());
  }

  MuxEngine engine(o.out, o.settings, paths);
  // The multiplexer starts every stream at the first picture (the earliest over the video
  // inputs) and drops audio timed before it; that loss is said here, and the check after
  // multiplexing expects exactly those units to be missing.
  int64_t firstPicture = -1;
  // Works in 90 kHz ticks: with no video delay, a first picture of temporal reference 2 at 25
  // frames per second gives 2 * 3600 = 7200. Without a video input firstPicture stays -1, and no
  // audio is counted as dropped.
  for (const AcceptedInput& a : accepted) {
    if (a.spec.type != StreamType::kMpeg12Video && a.spec.type != StreamType::kMpeg4Video) continue;
    int64_t t = static_cast<int64_t>(engine.VideoDelayMs() * 90.0 + a.firstTemporalReference * (90000.0 / a.frameRate));
    if (firstPicture < 0 || t < firstPicture) firstPicture = t;
  }
  std::vector<std::unique_ptr<InputFeeder>> feeders;
  std::vector<uint16_t> used;
  uint64_t total = 0;
  for (size_t i = 0; i < accepted.size(); ++i) {
    AcceptedInput& a = accepted[i];
    // The same moment in milliseconds: temporal reference 2 at 25 frames per second is 2 * 40 = 80
    // ms after the video delay. The feeder takes its own copy of the input, so this must be set
    // before MakeFeeder.
    if (a.frameRate > 0) a.firstPictureMs = engine.VideoDelayMs() + a.firstTemporalReference * (1000.0 / a.frameRate);
    uint16_t id = StreamIdFor(a.spec.type, used, a.spec.path, IsDvdPreset(preset));
    // Recorded at once, so that the next input of the same type is given a different id.
    used.push_back(id);
    engine.AddStream(id, a.extType, a.spec.path, a.description, a.channels,
                     a.spec.type == StreamType::kLpcm ? a.bitsPerSample : 0);
    // With audio units of 2160 ticks (24 ms), no audio delay and a first picture at 7200, the
    // units at 0, 2160, 4320 and 6480 lie before it, so skip is 4. The feeder still sends them but
    // does not count them as expected.
    size_t skip = firstPicture >= 0 ? LeadingUnitsBefore(a, firstPicture, engine.AudioDelayMs()) : 0;
    if (skip)
      std::fprintf(stderr,
                   "qelps: note: %s: the first %zu units (%.3f ms) lie before the first picture; the multiplexer "
                   "starts every stream at the first picture and drops them\n",
                   a.spec.path.c_str(), skip, skip * a.unitMs);
    feeders.push_back(MakeFeeder(a, *inputs[i].window, id, skip, engine.Checked()));
    total += inputs[i].file->Size();
  }

  Progress progress("mux", total, Progress::Wanted(g.quiet));
  for (;;) {
    InputFeeder* next = nullptr;
    // Done is tested first because NextTimeMs means nothing for a feeder that has run out. The
    // comparison is strict, so of two feeders with equal times the one named earlier on the
    // command line goes first.
    for (auto& f : feeders)
      if (!f->Done() && (!next || f->NextTimeMs() < next->NextTimeMs())) next = f.get();
    if (!next) break;
    next->SendNext(engine);
    uint64_t done = 0;
    // For a video file this counts what the cutting thread has read, which can be ahead of what
    // has been sent.
    for (auto& f : feeders) done += f->BytesRead();
    progress.Update(done);
  }
  progress.Finish();
  // Digests made on the feeders' threads have to reach the engine before its own Finish.
  for (auto& f : feeders) f->Finish(engine);
  engine.Finish();
  return Summary(engine, true) + CheckText(engine);
}

// The run's report goes to standard error when standard output carries the stream itself.
void Report(const std::string& out, const std::string& text) {
  if (out == "-") {
    std::fputs(text.c_str(), stderr);
  } else {
    std::fputs(text.c_str(), stdout);
  }
}

// What the multiplexer would drop of a demultiplexed audio stream, checked frame by frame.
class AudioGate {
 public:
  // Empty when the frame is fine; otherwise the reason.
  std::string Check(StreamKind kind, const uint8_t* d, size_t n) {
    // Needs one gate per stream, because the bit rate and channel mode of later frames are
    // compared with the first ones seen. A frame whose header does not parse gives no reason and
    // leaves that state alone.
    if (kind == StreamKind::kMpegAudio) {
      MpegAudioHeader h;
      if (!ParseMpegAudioHeader(d, n, h)) return "";  // the library cut it; damaged frames pass as they came
      if (!h.IsMpeg1()) return h.VersionName() + " audio: only MPEG-1 audio can be multiplexed";
      if (h.layer == 1) return "MPEG-1 Layer I audio: only Layer II, or Layer III at one bit rate, can be multiplexed";
      if (h.layer == 3) {
        // The first Layer III frame sets the index; a later frame with another index is refused.
        // Layer II frames never get here, so their bit rate may change.
        if (bitrateIndex_ < 0) bitrateIndex_ = h.bitrateIndex;
        if (h.bitrateIndex != bitrateIndex_) return "MPEG-1 Layer III with a variable bit rate: only one bit rate can be multiplexed";
      }
    } else if (kind == StreamKind::kAc3) {
      Ac3Header h;
      if (!ParseAc3Header(d, n, h)) return "";
      if (h.bsid > 8) return "E-AC-3 or reduced-rate AC-3: only AC-3 at 48 kHz can be multiplexed";
      if (h.fscod != 0) return "AC-3 at " + std::to_string(h.sampleRate) + " Hz: only 48 kHz AC-3 can be multiplexed";
      if (h.acmod == 0) return "dual-mono AC-3: the multiplexer cannot learn its format";
      if (acmod_ < 0) acmod_ = h.acmod;
      if (h.acmod != acmod_) return "the AC-3 channel mode changes: the multiplexer would merge those frames";
    } else if (kind == StreamKind::kDts) {
      DtsHeader h;
      if (ParseDtsHeader(d, n, h) && h.sampleRate != 48000) return "DTS other than 48 kHz cannot be multiplexed";
    }
    return "";
  }

 private:
  // -1 stands for no frame seen yet, in both fields.
  int bitrateIndex_ = -1;
  int acmod_ = -1;
};

bool Multiplexable(StreamKind k) {
  return k == StreamKind::kVideo || k == StreamKind::kMpegAudio || k == StreamKind::kAc3 || k == StreamKind::kDts ||
         k == StreamKind::kLpcm || k == StreamKind::kSubpicture;
}

// Input position from which the streams are declared: 4194304 bytes. A shorter input is declared
// after the whole of it has been read.
constexpr uint64_t kDiscoveryBytes = 4 * 1024 * 1024;

}  // namespace

int RunMux(const MuxOptions& o, const GlobalOptions& g) {
  Report(o.out, MuxFiles(o, g));
  return 0;
}

int RunRemux(const RemuxOptions& o, const GlobalOptions& g) {
  // The result is not needed here; the call rejects a wrong preset before the input is opened.
  ParsePreset(o.settings.preset);
  RefuseOutputThatIsAnInput(o.out, {o.in});
  DemuxSession session(o.in);
  if (session.IsElementary()) Fail(session.Name(), "is a video elementary stream; use `qelps mux`");
  MuxEngine engine(o.out, o.settings, {o.in});
  const std::string& in = session.Name();
  // LPCM of 20 and 24 bits is checked as samples: the raw form of what is sent.
  std::map<uint16_t, std::unique_ptr<LpcmUngrouper>> lpcm;
  // The sample itself goes out unchanged in both branches; for streams in lpcm only the bytes
  // handed over for the check are replaced by their ungrouped form. Each call counts as one unit.
  auto send = [&](uint16_t id, IUnknown* sample, const uint8_t* data, size_t size) {
    auto it = lpcm.find(id);
    if (it != lpcm.end()) {
      const std::vector<uint8_t>& raw = it->second->Add(data, size);
      engine.Send(id, sample, raw.data(), raw.size(), 1);
    } else {
      engine.Send(id, sample, data, size, 1);
    }
  };

  // Streams must all be declared before multiplexing starts, so frames are held back until
  // the first few megabytes have shown which streams the input has.
  struct Held {
    // A frame waiting for declare. The sample is kept by reference count and the bytes are copied,
    // so neither depends on pointers in the Frame after the callback returns.
    uint16_t id;
    ComPtr<IUnknown> sample;
    std::vector<uint8_t> bytes;
    bool video;
    int64_t ticks;  // 90 kHz, -1 without a time
    int channels, bits;  // LPCM
    bool mpeg4;          // MPEG-4 video (added with ExtType 1)
  };
  std::vector<Held> held;
  bool declared = false;
  std::map<uint16_t, AudioGate> gates;
  std::map<uint16_t, bool> added;
  std::map<uint16_t, bool> skippedNav;

  // Runs once, either when enough input has been read or after the end. It adds all usable streams
  // first and only then sends the held frames in arrival order; the LPCM converters must exist by
  // then because send looks them up.
  auto declare = [&]() {
    std::set<uint16_t> withFrames;
    for (const Held& h : held) withFrames.insert(h.id);
    for (uint16_t id : session.Streams()) {
      StreamKind kind = KindOfStreamId(id);
      if (IsNavigation(kind)) continue;
      if (!Multiplexable(kind)) Fail(in, "stream " + StreamIdText(id) + " cannot be multiplexed");
      if (added.count(id)) continue;
      if (!withFrames.count(id)) {
        // A declared stream that never gets data would hold the multiplexer back.
        std::fprintf(stderr, "qelps: note: %s: stream %s gave no frames at the start; it is left out\n", in.c_str(),
                     StreamIdText(id).c_str());
        continue;
      }
      int channels = 0, bits = 0;
      int32_t extType = 0;
      // One held MPEG-4 frame is enough to mark the stream, while the LPCM format below is taken
      // from the stream's first held frame.
      for (const Held& h : held)
        if (h.id == id && h.mpeg4) extType = 1;
      for (const Held& h : held)
        if (h.id == id && kind == StreamKind::kLpcm) {
          channels = h.channels;
          bits = h.bits;
          break;
        }
      engine.AddStream(id, extType, in + ":" + StreamIdText(id), KindGroupName(kind), channels, bits);
      if (bits == 20 || bits == 24) lpcm[id] = std::make_unique<LpcmUngrouper>(channels, bits);
      added[id] = true;
    }
    if (added.empty()) Fail(in, "no stream with frames to multiplex");
    declared = true;
    // The multiplexer starts at the first picture and drops what other streams hold before
    // it; such leading frames are left out here, and said so.
    int64_t firstPicture = -1;
    // The first video frame in arrival order decides. If it carries no time, firstPicture remains
    // -1 and nothing is left out.
    for (const Held& h : held)
      if (h.video) {
        firstPicture = h.ticks;
        break;
      }
    std::map<uint16_t, int> leading;  // frames left out per stream
    std::set<uint16_t> begun;
    for (Held& h : held) {
      // Frames are left out only until their stream has begun. With the first picture at 3600,
      // audio at 0 and 2160 is left out and audio at 4320 is sent; after that, even an earlier
      // time in that stream would be sent. A frame without a time, or exactly at 3600, also begins
      // its stream.
      if (!h.video && firstPicture >= 0 && !begun.count(h.id) && h.ticks >= 0 && h.ticks < firstPicture) {
        ++leading[h.id];
        continue;
      }
      begun.insert(h.id);
      send(h.id, h.sample.Get(), h.bytes.data(), h.bytes.size());
    }
    for (const auto& [id, count] : leading)
      std::fprintf(stderr,
                   "qelps: note: %s: stream %s: the first %d frame(s) begin before the first picture and are left "
                   "out (the multiplexer starts every stream at the first picture)\n",
                   in.c_str(), StreamIdText(id).c_str(), count);
    held.clear();
  };

  auto onFrame = [&](const Frame& f) {
    if (!Multiplexable(f.kind)) Fail(in, "stream " + StreamIdText(f.streamId) + " cannot be multiplexed");
    if (f.formatBlock && f.formatSize >= TAudioFormatBlock::kSize && TAudioFormatBlock::Read(f.formatBlock).formatTag == kAudioTagAdts)
      Fail(in, "stream " + StreamIdText(f.streamId) + ": AAC (ADTS) audio: the multiplexer has no AAC parser");
    // The gate sees frames both before and after declaring, so a format change deep in the input
    // still stops the run.
    std::string why = gates[f.streamId].Check(f.kind, f.data, f.size);
    if (!why.empty()) Fail(in, "stream " + StreamIdText(f.streamId) + ": " + why);
    if (!declared) {
      int channels = 0, bits = 0;
      if (f.kind == StreamKind::kLpcm && f.formatBlock && f.formatSize >= TAudioFormatBlock::kSize) {
        const TAudioFormatBlock block = TAudioFormatBlock::Read(f.formatBlock);
        channels = block.channels;
        bits = block.bitsPerSample;
      }
      // A time of 40 ms becomes 3600 ticks, the unit declare compares in.
      held.push_back({f.streamId, ComPtr<IUnknown>::Query(f.object), std::vector<uint8_t>(f.data, f.data + f.size),
                      f.kind == StreamKind::kVideo, f.hasTime ? static_cast<int64_t>(f.timeMs * 90.0) : -1, channels, bits,
                      f.kind == StreamKind::kVideo && IsMpeg4Video(f.object)});
      return;
    }
    // Also catches a stream that was left out by declare for having no frames at the start and
    // delivers some later.
    if (!added.count(f.streamId))
      Fail(in, "stream " + StreamIdText(f.streamId) +
                   " first appears after multiplexing started; streams can only be added at the start");
    send(f.streamId, f.object, f.data, f.size);
  };
  auto onNav = [&](const NavPacket& n) { skippedNav[n.streamId] = true; };

  Progress progress("remux", session.FileSize(), Progress::Wanted(g.quiet));
  session.Run(onFrame, onNav, &progress, [&](uint64_t position) {
    // declared is set inside declare, so later progress calls do not run it again.
    if (!declared && position >= kDiscoveryBytes) declare();
  });
  // Covers inputs that end before the discovery limit. It has to precede engine.Finish, since the
  // held frames are sent from here; an input that gave no usable frames fails inside it.
  if (!declared) declare();
  progress.Finish();
  engine.Finish();
  std::string text = Summary(engine, false);
  if (!skippedNav.empty())
    text += std::string("navigation packets of the input were not copied") +
            (engine.Preset() == kPresetDvd ? " (the DVD multiplexer builds its own)" : "") + "\n";
  Report(o.out, text + CheckText(engine));
  return 0;
}

int RunDemo(const GlobalOptions& g) {
  // The built-in data directory is tried first, then a path relative to the program:
  // /usr/local/bin/qelps leads to /usr/local/share/qelps.
  std::vector<std::string> candidates = {QELPS_DATA_DIR};
  char self[4096];
  // readlink does not terminate the string, so one byte of the buffer is held back for the zero
  // written below. If the call fails, only the first candidate remains.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    candidates.push_back((fs::path(self).parent_path().parent_path() / "share" / "qelps").string());
  }
  std::string dataDir;
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::exists(fs::path(c) / "sample.m2v", ec)) {
      dataDir = c;
      break;
    }
  }
  if (dataDir.empty()) Fail(candidates.front() + "/sample.m2v", "built-in sample not found");

  std::string tmp = MakeTemporaryDirectory("demo");
  // The temporary folder goes again however the demo ends.
  struct RemoveOnExit {
    std::string path;
    // The error_code form keeps a failed removal from throwing out of the destructor, which could
    // otherwise end the program while another error is being handled.
    ~RemoveOnExit() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{tmp};
  MuxOptions m;
  m.out = tmp + "/demo.mpg";
  m.inputs = {dataDir + "/sample.m2v", dataDir + "/sample.mpa"};
  // A DVD VOB with navigation packs once the library has the DVD multiplexer.
  ComPtr<IUnknown> dvd;
  // The object is created only to learn whether the class is available and is released at once;
  // MuxFiles gets just the preset name.
  bool haveDvd = QelCreateInstance(CLSID_QELDVDMuxer, dvd.Out()) == S_OK;
  dvd.Reset();
  m.settings.preset = haveDvd ? "dvd" : "dvd-nonav";
  std::printf("qelps demo: multiplexing the built-in sample into a DVD-compatible program stream\n");
  std::fputs(MuxFiles(m, g).c_str(), stdout);
  std::printf("\n");
  // Reads the finished file back, so it must run before cleanup goes out of scope and removes the
  // folder.
  std::fputs(ReportText(BuildReport(m.out, g.quiet)).c_str(), stdout);
  return 0;
}

}  // namespace qelps::tool
