// A progress bar on standard error for a detection that takes a while. The
// library reports its phase and the fraction of its estimated work done
// (never decreasing); the bar shows both and the time left, extrapolated
// from the time the work done so far has taken. It appears only when
// standard error is a terminal and the work has run for a second, and
// erases itself when done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vorbr::cli {

class Progress {
 public:
  // enabled: the caller's decision (not --quiet); a terminal is checked here.
  explicit Progress(bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Starts timing and drawing (after a second).
  void begin();
  // Ends and erases the bar if one was drawn.
  void end();

  // For vorbr_options::progress, with this object as progress_data.
  static void report(void* self, const char* phase, double fraction);

 private:
  void run();
  void draw(double elapsed);

  bool enabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool active_ = false, drawn_ = false;
  std::string phase_ = "starting";
  double fraction_ = 0.0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vorbr::cli
