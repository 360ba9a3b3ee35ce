#pragma once
// The subcommands. Each returns the process exit code or throws ToolError.

#include <string>
#include <vector>

namespace qelps::tool {

struct GlobalOptions {
  bool quiet = false;
};

// Reading DVD-Video folders and VOB sets (DiscInput.h).
struct DiscOptions {
  bool vobSet = false;  // the file is the first VOB of a set: read the set's files as one
  int title = 0;        // a folder's title set number; 0 = all
  int readPreset = -1;  // reading preset for unreadable sectors; -1 = the library's default
};

struct InfoOptions {
  std::string file;
  DiscOptions disc;
  bool json = false;
};

struct DemuxOptions {
  std::string file;
  DiscOptions disc;
  std::string outDir;
  std::vector<std::string> streams;
};

struct FramesOptions {
  std::string file;
  DiscOptions disc;
  std::vector<std::string> streams;
  bool json = false;
};

struct MuxSettings {
  std::string preset = "mpeg2";
  int muxRate = -1;      // in 50 bytes per second; -1 = the preset's
  int sectorSize = -1;   // bytes
  int videoDelay = -1;   // ms
  int audioDelay = -1;   // ms
  bool noEndCode = false;
  int align = -1;        // AlignMode for every stream
  bool noCheck = false;  // skip the check of the output
  double cellEvery = 0;  // preset dvd: a new cell at the first group of pictures after every so many seconds
};

struct MuxOptions {
  std::string out;
  std::vector<std::string> inputs;
  std::string subTimes;  // times of the (one) subpicture input
  MuxSettings settings;
};

struct RemuxOptions {
  std::string in;
  std::string out;
  MuxSettings settings;
};

int RunInfo(const InfoOptions& o, const GlobalOptions& g);
int RunDemux(const DemuxOptions& o, const GlobalOptions& g);
int RunFrames(const FramesOptions& o, const GlobalOptions& g);
int RunMux(const MuxOptions& o, const GlobalOptions& g);
int RunRemux(const RemuxOptions& o, const GlobalOptions& g);
int RunDemo(const GlobalOptions& g);

}  // namespace qelps::tool
