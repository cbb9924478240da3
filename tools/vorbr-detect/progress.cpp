#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace vorbr::cli {

using Clock = std::chrono::steady_clock;

double expected_detection_seconds(std::size_t n, std::size_t ncand, int threads) {
  const double c = static_cast<double>(ncand);
  // Neighbouring candidates let the engine rescore a shifted stretch
  // cheaply, so dense lists cost about a third as much per pair.
  const double per_update = 2 * ncand > n ? 0.6e-9 : 2e-9;
  return per_update * static_cast<double>(n) * c * c / std::max(threads, 1);
}

Progress::Progress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { end(); }

void Progress::begin(const std::string& label, double expected) {
  if (!enabled_) return;
  end();
  std::lock_guard<std::mutex> lock(mutex_);
  label_ = label;
  expected_ = std::max(expected, 0.1);
  start_ = Clock::now();
  active_ = true;
  drawn_ = false;
  thread_ = std::thread([this] { run(); });
}

void Progress::end() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;
    active_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void Progress::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Nothing for the first second: quick work stays silent.
  if (wake_.wait_until(lock, start_ + std::chrono::seconds(1), [this] { return !active_; })) return;
  while (active_) {
    draw(std::chrono::duration<double>(Clock::now() - start_).count());
    wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return !active_; });
  }
}

void Progress::draw(double elapsed) {
  // Past the estimate the share creeps towards 99 % rather than stopping.
  const double share =
      elapsed < expected_ ? 0.99 * elapsed / expected_ : 0.99 - 0.09 * expected_ / elapsed;
  const int width = 30, filled = static_cast<int>(share * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = 0;
  char left[32];
  if (elapsed < expected_) {
    std::snprintf(left, sizeof left, "about %.0f s left", std::max(1.0, expected_ - elapsed));
  } else {
    std::snprintf(left, sizeof left, "finishing");
  }
  std::fprintf(stderr, "\r%s [%s] %3.0f%%  %s\033[K", label_.c_str(), bar, 100 * share, left);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace vorbr::cli
