#pragma once
// What a demultiplexed file holds, stream by stream: gathered from the frames and format
// descriptions the library hands out (and the pack walk), for `info`, the round-trip checks
// and the demo.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DemuxSession.h"

namespace qelps::tool {

struct StreamSummary {
  uint16_t id = 0;
  StreamKind kind = StreamKind::kOther;
  std::string codec;   // "MPEG-2 video", "MPEG-1 Layer II", "AC-3", ...
  std::string format;  // "720x576, 25 fps, 4:3" or "48000 Hz, 2 ch, 192 kbit/s"
  int width = 0, height = 0;
  double frameRate = 0;
  int sampleRate = 0, channels = 0, bitsPerSample = 0, bitRate = 0;
  uint16_t formatTag = 0;
  uint64_t frames = 0;
  uint64_t bytes = 0;
  bool anyTime = false;
  double firstMs = 0, lastMs = 0, endMs = 0;  // earliest time, latest time, latest time + duration
  bool allTimed = true;
  double durationSum = 0;  // of every frame's own duration
  // From the times when every frame has one, else the frames' durations added up.
  double DurationMs() const { return anyTime && allTimed ? endMs - firstMs : durationSum; }
};

// One cell as its navigation packets describe it: the VOBUs whose DSI carries its (VOB, cell)
// numbers, and the time from the first VOBU's start to the last one's end (PCI PTMs).
struct CellSummary {
  int32_t vob = 0, cell = 0;
  uint64_t vobus = 0;
  bool timed = false;  // a PCI packet was read for its VOBUs
  double startMs = 0, endMs = 0;
};

struct FileReport {
  std::string path;
  uint64_t fileSize = 0;
  bool elementary = false;
  TPackStats packs;
  uint64_t vobus = 0;  // DSI packets seen
  uint64_t cells = 0;  // runs of one (VOB, cell) number pair in the DSI packets
  std::vector<CellSummary> cellList;  // from the navigation objects, in stream order
  std::vector<StreamSummary> streams;  // in the order the library found them
};

// Accumulates a report from a running demultiplexer session.
class ReportBuilder {
 public:
  explicit ReportBuilder(const DemuxSession& session) : session_(session) {}
  void OnFrame(const Frame& f);
  void OnNav(const NavPacket& n);
  FileReport Finish();

 private:
  StreamSummary& Slot(uint16_t id, StreamKind kind);
  void Describe(StreamSummary& s, const Frame& first);
  const DemuxSession& session_;
  std::map<uint16_t, StreamSummary> byId_;
  std::vector<std::pair<uint32_t, uint32_t>> vobuTimes_;  // PCI: VOBU start and end PTM
  std::vector<std::pair<int32_t, int32_t>> vobuCells_;    // DSI: VOB and cell number
};

// Demultiplexes the whole file and reports on it.
FileReport BuildReport(const std::string& path, bool quiet);
FileReport BuildReport(std::unique_ptr<InputFile> input, bool quiet);

std::string ReportText(const FileReport& r);
nlohmann::ordered_json ReportJson(const FileReport& r);

// Time in ms with three decimals.
std::string Ms(double ms);

}  // namespace qelps::tool
