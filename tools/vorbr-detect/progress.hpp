// A progress bar on standard error for work that takes a while. The
// detection is one library call that reports nothing while it runs, so the
// bar follows a model of the expected time and stays below 100 % until the
// work is really done. It appears only when standard error is a terminal
// and the work has run for a second, and erases itself when done.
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

  // Starts timing a stage expected to last `expected` seconds.
  void begin(const std::string& label, double expected);
  // Ends the stage and erases the bar if one was drawn.
  void end();

 private:
  void run();
  void draw(double elapsed);

  bool enabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool active_ = false, drawn_ = false;
  std::string label_;
  double expected_ = 1.0;
  std::chrono::steady_clock::time_point start_;
};

// Expected seconds of a detection call, measured on this code: the stretch
// costs dominate, about n * ncand^2 / 2 grid-point updates at ~4 ns each,
// shared by the threads.
double expected_detection_seconds(std::size_t n, std::size_t ncand, int threads);

}  // namespace vorbr::cli
