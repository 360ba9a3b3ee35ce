#pragma once
// Helpers shared by the throughput benchmarks: running a peer, reading its output, timing.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qelps::bench {

using Clock = std::chrono::steady_clock;

// Runs a command line the benchmark composed itself (its own temporary paths only).
inline bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Repeats `once` until it holds at least `megabytes` MB and writes the result to `path`, so
// the peer reads the very bytes the library was given.
inline std::vector<uint8_t> RepeatToSize(const std::vector<uint8_t>& once, long megabytes, const std::string& path) {
  std::vector<uint8_t> all;
  while (!once.empty() && all.size() < static_cast<size_t>(megabytes) * 1000000) all.insert(all.end(), once.begin(), once.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  return all;
}

}  // namespace qelps::bench
