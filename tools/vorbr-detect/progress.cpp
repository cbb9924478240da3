/*
 * Draws a one-line bar on standard error from a worker thread that begin() starts and end() stops
 * and joins. report() just stores the phase and fraction; run() wakes about five times a second
 * and has draw() print them. mutex_ guards what the threads share, and wake_ cuts the worker's
 * sleep short once active_ is cleared.
 */
#include "progress.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vorbr::cli {

using Clock = std::chrono::steady_clock;

Progress::Progress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { end(); }

void Progress::begin() {
  if (!enabled_) return;
  end();
  std::lock_guard<std::mutex> lock(mutex_);
  phase_ = "starting";
  fraction_ = 0.0;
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
  // Joined after the lock is released, because run() must take the mutex again to leave its wait.
  // With the worker gone, drawn_ can be read without the lock.
  if (thread_.joinable()) thread_.join();
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void Progress::report(void* self, const char* phase, double fraction) {
  auto* p = static_cast<Progress*>(self);
  if (p == nullptr || !p->enabled_) return;
  std::lock_guard<std::mutex> lock(p->mutex_);
  p->phase_ = phase;
  p->fraction_ = std::max(p->fraction_, std::clamp(fraction, 0.0, 1.0));  // never backwards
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
  const double share = fraction_;
  const int width = 30, filled = static_cast<int>(share * width);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = 0;
  char left[40];
  // Below 2% the extrapolation would swing wildly. At a share of 0.25 after 10 s, rest is 10 *
  // 0.75 / 0.25 = 30 s.
  if (share >= 0.02) {
    // The work done so far took `elapsed`; the rest goes at the same pace.
    const double rest = elapsed * (1 - share) / share;
    if (rest < 60)
      std::snprintf(left, sizeof left, "about %.0f s left", std::max(1.0, rest));
    else
      std::snprintf(left, sizeof left, "about %.0f min left", rest / 60);
  } else {
    std::snprintf(left, sizeof left, "estimating time left");
  }
  std::fprintf(stderr, "\r%-9s [%s] %3.0f%%  %s\033[K", phase_.c_str(), bar,
               std::min(99.0, 100 * share), left);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace vorbr::cli
