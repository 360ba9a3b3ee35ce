// Regular files are read, and their packs walked, on a thread ahead of the demultiplexer; pipes
// are read in the plain way, piece by piece as the bytes arrive. The plain way is the oracle:
// every report, note, per-stream frame list and extracted stream of a file must be what the same
// bytes give through a pipe, also where damage or a cut falls across the pieces the reading
// thread hands over. (How the frame list interleaves the streams follows the piece sizes.)

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "ToolRunner.h"

namespace qelps::test {
namespace {

constexpr size_t kPiece = 256 * 1024;  // what the tool reads at a time; damage is put across it

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The frame list with each stream's lines together, in their order (the heading first).
std::string ByStream(const std::string& listing) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::stable_sort(lines.begin() + (lines.empty() ? 0 : 1), lines.end(),
                   [](const std::string& a, const std::string& b) { return a.substr(0, 4) < b.substr(0, 4); });
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

struct Variant {
  const char* name;
  void (*change)(std::vector<uint8_t>&);
  bool noted;  // a note about damaged data is expected
};

const Variant kVariants[] = {
    {"whole", [](std::vector<uint8_t>&) {}, false},
    {"overwritten_across_a_piece",
     [](std::vector<uint8_t>& b) { std::fill(b.begin() + kPiece - 700, b.begin() + kPiece + 2500, 0xFF); }, true},
    {"foreign_bytes_inserted_at_a_piece",
     [](std::vector<uint8_t>& b) { b.insert(b.begin() + kPiece - 3, 5000, 0x47); }, true},
    {"damage_in_two_pieces",
     [](std::vector<uint8_t>& b) {
       std::fill(b.begin() + 5000, b.begin() + 9000, 0x00);
       std::fill(b.begin() + 2 * kPiece - 10, b.begin() + 2 * kPiece + 10, 0xB9);
     },
     true},
    {"cut_inside_a_pack", [](std::vector<uint8_t>& b) { b.resize(2 * kPiece + 1000); }, false},
};

TEST(ReadAhead, FilesReportWhatThePlainPipeReadingReports) {
  QELPS_REQUIRE_PEER("ffmpeg");
  const std::string peer = PeerLpcmPs();
  const std::string video = VideoM2v();
  ASSERT_FALSE(peer.empty());
  ASSERT_FALSE(video.empty());
  const std::string dir = MakeTempDir("tool_read_ahead");
  std::vector<uint8_t> ps = ReadFileBytes(peer);
  ASSERT_GT(ps.size(), 2 * kPiece + 4096);  // spans three pieces
  // A video elementary stream repeated (still a valid stream) to span several pieces too.
  std::vector<uint8_t> m2v, once = ReadFileBytes(video);
  while (m2v.size() < 3 * kPiece) m2v.insert(m2v.end(), once.begin(), once.end());

  struct Input {
    std::string path;
    bool noted;
    bool programStream = true;
  };
  std::vector<Input> inputs;
  for (const Variant& v : kVariants) {
    std::vector<uint8_t> bytes = ps;
    v.change(bytes);
    inputs.push_back({dir + "/" + v.name + ".vob", v.noted});
    ASSERT_TRUE(WriteFileBytes(inputs.back().path, bytes));
  }
  inputs.push_back({dir + "/video.m2v", false, false});
  ASSERT_TRUE(WriteFileBytes(inputs.back().path, m2v));

  for (const Input& in : inputs) {
    SCOPED_TRACE(in.path);
    for (const char* command : {"info", "info --json", "frames"}) {
      SCOPED_TRACE(command);
      CommandResult file = RunTool(std::string("-q ") + command + " " + Quote(in.path));
      CommandResult pipe = RunCommand("cat " + Quote(in.path) + " | '" + ToolPath() + "' -q " + command + " -");
      EXPECT_EQ(file.exitCode, 0) << file.err;
      EXPECT_EQ(file.exitCode, pipe.exitCode);
      const std::string fileOut = Replace(file.out, in.path, "standard input");
      const bool listing = std::string(command) == "frames";
      EXPECT_TRUE((listing ? ByStream(fileOut) : fileOut) == (listing ? ByStream(pipe.out) : pipe.out))
          << "file:\n" << fileOut.substr(0, 2000) << "\npipe:\n" << pipe.out.substr(0, 2000);
      EXPECT_EQ(Replace(file.err, in.path, "standard input"), pipe.err);
      EXPECT_EQ(file.err.find("outside packs were skipped") != std::string::npos, in.noted) << file.err;
    }
    if (!in.programStream) continue;  // nothing to demultiplex
    const std::string fromFile = in.path + ".es", fromPipe = in.path + ".pipe.es";
    CommandResult file = RunTool("-q demux -o " + Quote(fromFile) + " " + Quote(in.path));
    CommandResult pipe =
        RunCommand("cat " + Quote(in.path) + " | '" + ToolPath() + "' -q demux -o " + Quote(fromPipe) + " -");
    ASSERT_EQ(file.exitCode, 0) << file.err;
    ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
    size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fromFile)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(ReadFileBytes(entry.path().string()), ReadFileBytes(fromPipe + "/" + name)) << name;
      ++compared;
    }
    EXPECT_EQ(compared, static_cast<size_t>(std::distance(std::filesystem::directory_iterator(fromPipe),
                                                          std::filesystem::directory_iterator())));
    EXPECT_GT(compared, 0u);
  }
}

}  // namespace
}  // namespace qelps::test
