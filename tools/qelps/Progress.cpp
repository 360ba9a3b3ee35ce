/*
 * Draws a throttled status line on standard error. Update measures the elapsed time, lets Format
 * build the text and overwrites the previous line in place. Finish erases the line and turns the
 * bar off for good; the destructor calls it too, so an early exit leaves no half-drawn bar behind.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace qelps::tool {

namespace {
constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
  return buf;
}
}  // namespace

// Backdating lastDraw_ by one interval lets the first Update draw at once. It is computed from
// start_, which must therefore stay declared before it.
Progress::Progress(std::string label, uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_ - kRedrawInterval) {}

Progress::~Progress() { Finish(); }

bool Progress::Wanted(bool quiet) { return !quiet && ::isatty(STDERR_FILENO) == 1; }

// 50 MB of 200 MB after 10 s: the fraction 0.25 gives 6 '#' and 18 '-', the rate is 5 MB/s, and
// the 150 MB to go give "0:30".
std::string Progress::Format(const std::string& label, uint64_t done, uint64_t total, double seconds) {
  double fraction = total ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  if (fraction > 1.0) fraction = 1.0;
  int filled = static_cast<int>(fraction * kBarWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  char buf[160];
  std::string left = "--:--";
  // Besides avoiding a division by zero, this keeps the unsigned total - done from wrapping when
  // more was done than announced; "--:--" stays in that case.
  if (rate > 0 && total >= done) {
    long secs = static_cast<long>(static_cast<double>(total - done) / rate + 0.5);
    char t[32];
    std::snprintf(t, sizeof t, "%ld:%02ld", secs / 60, secs % 60);
    left = t;
  }
  std::snprintf(buf, sizeof buf, "%s [%s] %3d%% %s/%s MB %.1f MB/s %s left", label.c_str(), bar.c_str(),
                static_cast<int>(fraction * 100.0), Megabytes(done).c_str(), Megabytes(total).c_str(), rate / 1e6,
                left.c_str());
  return buf;
}

void Progress::Update(uint64_t done) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  std::fprintf(stderr, "\r%s\033[K", Format(label_, done, total_, seconds).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Finish() {
  if (drawn_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }
  enabled_ = false;
}

}  // namespace qelps::tool
