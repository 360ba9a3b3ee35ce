/*
 * Runs external programs through the shell and manages the files tests make with them. MakeFixture
 * ties the parts together: it takes a cached file from FixtureDir or has RunCommand create one,
 * and reports trouble as a test failure. UniqueSuffix keeps temporary names apart between
 * processes and threads.
 */
#include "support/Peers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace qelps::test {

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

}  // namespace

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult r;
  fs::path errFile = fs::temp_directory_path() / ("qelps_cmd_err_" + UniqueSuffix());
  // The parentheses make the redirections cover a whole pipeline or list. Stderr goes to a file
  // because popen gives only one pipe, and the empty stdin keeps a command from waiting for input.
  std::string full = "(" + commandLine + ") 2>'" + errFile.string() + "' </dev/null";
  FILE* p = ::popen(full.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = Slurp(errFile);
  std::error_code ec;
  fs::remove(errFile, ec);
  return r;
}

bool HavePeer(const std::string& program) {
  return RunCommand("command -v '" + program + "' >/dev/null").exitCode == 0;
}

std::string FixtureDir() {
  const char* env = std::getenv("QELPS_FIXTURE_DIR");
  fs::path dir = (env && *env) ? fs::path(env) : fs::path(QELPS_BINARY_DIR) / "fixtures";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir.string();
}

std::string MakeTempDir(const std::string& tag) {
  fs::path dir = fs::path(QELPS_BINARY_DIR) / "testtmp" / (tag + "_" + UniqueSuffix());
  std::error_code ec;
  // A process id can recur in a later run, so a leftover directory of the same name is cleared
  // first.
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir.string();
}

std::string MakeFixture(const std::string& name, const std::string& commandLine) {
  fs::path target = fs::path(FixtureDir()) / name;
  std::error_code ec;
  // The name alone is the key: a changed commandLine still returns the old file until that is
  // deleted or the name changes. An empty file is made again.
  if (fs::exists(target, ec) && fs::file_size(target, ec) > 0) return target.string();
  // Built beside the target so that the rename stays within one directory and other processes see
  // no half-written fixture. The name comes last, which keeps its extension for tools that choose
  // a format by it.
  fs::path tmp = fs::path(FixtureDir()) / (".tmp_" + UniqueSuffix() + "_" + name);
  std::string cmd = commandLine;
  for (size_t pos; (pos = cmd.find("{out}")) != std::string::npos;) cmd.replace(pos, 5, tmp.string());
  CommandResult r = RunCommand(cmd);
  if (r.exitCode != 0 || !fs::exists(tmp, ec)) {
    ADD_FAILURE() << "making fixture " << name << " failed (" << r.exitCode << "): " << cmd << "\n" << r.err;
    fs::remove(tmp, ec);
    return "";
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    ADD_FAILURE() << "cannot move fixture into place: " << target << ": " << ec.message();
    return "";
  }
  return target.string();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace qelps::test
