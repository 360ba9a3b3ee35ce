// qelps: multiplex elementary streams into program streams, cut program streams back into
// frames, and show what a file holds, through the library's public interfaces only.

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "AtomicOutput.h"
#include "Commands.h"
#include "DiscInput.h"
#include "RegisterCommand.h"
#include "ToolError.h"
#include "qelps/Version.h"

using namespace qelps::tool;

namespace {

// The mux rate field of a pack header has 22 bits.
constexpr int kMaxMuxRate = (1 << 22) - 1;

// Gives mux and remux the same settings. The options write straight into `s` during parsing, so it
// must outlive app.parse. A value outside a range ends as a parse error, before any command runs.
void AddMuxSettings(CLI::App* cmd, MuxSettings& s, bool presetRequired) {
  auto* preset = cmd->add_option("--preset,-p", s.preset,
                                 "preset by name or number: mpeg1 (0), vcd (1), mpeg2 (2), svcd (3), dvd (4), dvd-nonav (5)");
  // Without the requirement, the preset already in `s` stays in force and is shown in the help as
  // the default.
  if (presetRequired) preset->required();
  else preset->capture_default_str();
  // The highest rate, 4194303 units of 50 bytes, is about 210 MB per second.
  cmd->add_option("--mux-rate", s.muxRate, "mux rate in units of 50 bytes per second (0 = computed)")
      ->check(CLI::Range(0, kMaxMuxRate));
  cmd->add_option("--sector-size", s.sectorSize, "bytes per pack")->check(CLI::Range(256, 65536));
  cmd->add_option("--video-delay", s.videoDelay, "start delay of video streams in ms")->check(CLI::Range(0, 10000));
  cmd->add_option("--audio-delay", s.audioDelay, "start delay of audio streams in ms")->check(CLI::Range(0, 10000));
  cmd->add_flag("--no-end-code", s.noEndCode, "do not end the stream with a program end code");
  cmd->add_option("--align", s.align,
                  "where PES packets start, for every stream: 0 anywhere (a packet ends when full), 1 at every "
                  "access unit, 2 at every I picture")
      ->check(CLI::Range(0, 2));
  // The bounds are floating point, so fractions of a second are accepted, up to one day.
  cmd->add_option("--cell-every", s.cellEvery,
                  "preset dvd: start a new cell at the first group of pictures after every SECONDS of video")
      ->check(CLI::Range(0.0, 86400.0));
  cmd->add_flag("--no-check", s.noCheck, "do not demultiplex the output again to check that every stream arrived whole");
}

}  // namespace

// Declares all commands with their option structs, parses once, then runs the one command chosen.
// The structs are bound by reference and live until the end of main, so the Run functions see the
// parsed values. Every error ends up as an exit code: 0 for success, 1 for a failure, 2 for wrong
// arguments, or whatever code the command returns.
int main(int argc, char** argv) {
  // Samples of a megabyte come and go all the time: keep them in the heap instead of mapping
  // and unmapping fresh pages for each (that doubled the time spent in the kernel).
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Freed memory at the top of the heap goes back to the system only when it exceeds 256 MiB.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // Each growth of the heap asks for 16 MiB extra, so that many small growths become few system
  // calls.
  mallopt(M_TOP_PAD, 16 << 20);
  CLI::App app{"qelps: multiplex, demultiplex and inspect MPEG program streams and DVD VOBs", "qelps"};
  app.set_version_flag("--version,-V", std::string("qelps ") + QELPS_VERSION + " (library " + qelps::LibraryVersion() + ")");
  // Exactly one subcommand must be given; the dispatch below relies on this.
  app.require_subcommand(1);
  // Lets a global option stand after the subcommand, as in "qelps info -q FILE". Subcommands
  // inherit this setting when they are created, so it must come before the first add_subcommand.
  app.fallthrough();
  GlobalOptions global;
  app.add_flag("--quiet,-q", global.quiet, "no progress bar");

  InfoOptions info;
  auto* infoCmd = app.add_subcommand("info", "list the streams of a program stream, VOB or MPEG video file");
  infoCmd->add_option("FILE", info.file, "input file (- for standard input)")->required();
  infoCmd->add_flag("--json", info.json, "print JSON");
  AddDiscOptions(infoCmd, info.disc);

  DemuxOptions demux;
  auto* demuxCmd = app.add_subcommand("demux", "write each stream of a program stream or VOB to DIR/<id>.<ext>");
  demuxCmd->add_option("FILE", demux.file, "input file (- for standard input)")->required();
  demuxCmd->add_option("-o,--output", demux.outDir, "output folder (created when missing)")->required();
  // Each --stream takes a single value. Otherwise the list option would go on collecting, and in
  // "-s e000 movie.vob" it would take the file name as a second stream id.
  demuxCmd->add_option("--stream,-s", demux.streams, "only this stream id (hex, e.g. e000, c000, bd80); repeatable")
      ->allow_extra_args(false);
  AddDiscOptions(demuxCmd, demux.disc);

  FramesOptions frames;
  auto* framesCmd = app.add_subcommand("frames", "list every frame the library hands out");
  framesCmd->add_option("FILE", frames.file, "input file (- for standard input)")->required();
  framesCmd->add_option("--stream,-s", frames.streams, "only this stream id (hex); repeatable")->allow_extra_args(false);
  framesCmd->add_flag("--json", frames.json, "print a JSON array");
  AddDiscOptions(framesCmd, frames.disc);

  MuxOptions mux;
  auto* muxCmd = app.add_subcommand("mux", "multiplex elementary streams into a program stream");
  muxCmd->add_option("-o,--output", mux.out, "output file (- for standard output)")->required();
  // Collects every positional argument in the order given. The type prefixes are plain text to the
  // parser, so a bad one is not noticed at this stage.
  muxCmd->add_option("INPUT", mux.inputs,
                     "elementary stream files, each optionally prefixed with its type: m2v: m4v: mpa: ac3: dts: "
                     "lpcm:RATE:CHANNELS:BITS: sub:")
      ->required();
  muxCmd->add_option("--sub-times", mux.subTimes,
                     "times of the subpicture input's units, one line per unit in milliseconds (default: the "
                     "input's name with .times)");
  // The preset is optional here, but required for remux below.
  AddMuxSettings(muxCmd, mux.settings, false);

  RemuxOptions remux;
  auto* remuxCmd = app.add_subcommand("remux", "demultiplex a program stream and multiplex it again in one pass");
  remuxCmd->add_option("IN", remux.in, "input program stream or VOB (- for standard input)")->required();
  remuxCmd->add_option("-o,--output", remux.out, "output file (- for standard output)")->required();
  AddMuxSettings(remuxCmd, remux.settings, true);

  // No pointer is kept, because demo is what remains when no other command matches in the
  // dispatch.
  app.add_subcommand("demo", "multiplex the built-in sample, demultiplex it again, check it and show it");
  // Must be called before parsing, so that the parser knows these commands; the function it
  // returns is asked after parsing which one, if any, is to run.
  const auto registryCommand = AddRegistryCommands(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive as a ParseError. exit() prints the text and returns 0
    // for them; the parser's various other codes are all reduced to 2, the same as for UsageError.
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  }

  // Comes after parsing, so help and usage errors return without installing the handlers.
  InstallOutputSignalHandlers();
  try {
    int rc = 0;
    // An empty function means that no registry command was chosen, and the test moves on to the
    // commands declared above.
    if (const auto run = registryCommand()) rc = run();
    else if (infoCmd->parsed()) rc = RunInfo(info, global);
    else if (demuxCmd->parsed()) rc = RunDemux(demux, global);
    else if (framesCmd->parsed()) rc = RunFrames(frames, global);
    else if (muxCmd->parsed()) rc = RunMux(mux, global);
    else if (remuxCmd->parsed()) rc = RunRemux(remux, global);
    else rc = RunDemo(global);
    // Stays inside the try, so that an exception thrown here is still reported and changes the
    // exit code.
    FlushStandardOutput();
    return rc;
  } catch (const ToolError& e) {
    // Pushes out buffered output first, so that the message comes after it when both streams go to
    // the same place. This handler must precede the one for std::exception, from which ToolError
    // derives; otherwise a usage error would exit with 1 instead of 2.
    std::fflush(stdout);
    std::fprintf(stderr, "qelps: %s\n", e.what());
    return e.ExitCodeValue();
  } catch (const std::bad_alloc&) {
    // Also derived from std::exception, so caught before it to give a readable message in place of
    // the library's what() text.
    std::fprintf(stderr, "qelps: out of memory\n");
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qelps: %s\n", e.what());
    // Exceptions of other types carry no exit code of their own and count as plain failures.
    return kExitFailure;
  }
}
