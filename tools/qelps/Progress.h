#pragma once
// A one-line progress bar on standard error: bytes done of total, rate and time left.
// Drawn only when standard error is a terminal and the user did not ask for quiet.

#include <chrono>
#include <cstdint>
#include <string>

namespace qelps::tool {

class Progress {
 public:
  Progress(std::string label, uint64_t total, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(uint64_t done);
  void Finish();  // clears the line

  // Whether a bar would be drawn: stderr is a terminal and not quiet.
  static bool Wanted(bool quiet);
  // The bar's text for the given figures (exposed for its formatting rules).
  static std::string Format(const std::string& label, uint64_t done, uint64_t total, double seconds);

 private:
  std::string label_;
  uint64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace qelps::tool
