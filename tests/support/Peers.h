#pragma once
// Helpers for tests that use real peers (ffmpeg, ffprobe, mplex, dvdauthor) and files they make.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qelps::test {

struct CommandResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a shell command line that the test itself composed (paths of its own fixtures only).
CommandResult RunCommand(const std::string& commandLine);

// True when the named program is on PATH.
bool HavePeer(const std::string& program);

// Folder for peer-made inputs: $QELPS_FIXTURE_DIR, else <build>/fixtures. Created on demand.
std::string FixtureDir();

// A fresh, empty folder for one test's outputs (under the build tree).
std::string MakeTempDir(const std::string& tag);

// Returns FixtureDir()/name, making it first when missing by running `commandLine` with every
// "{out}" replaced by a temporary path that is renamed into place on success, so parallel
// test processes never see a half-written file. Returns "" (and records a failure) on error.
std::string MakeFixture(const std::string& name, const std::string& commandLine);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qelps::test

// A test that needs a peer fails (never skips) when the peer is missing.
#define QELPS_REQUIRE_PEER(program) \
  ASSERT_TRUE(::qelps::test::HavePeer(program)) << "required peer program missing: " << (program)
