// Progress of one call, as a fraction of its whole estimated work. The
// phases (ranking, screening, scoring, searching) are planned up front with
// an estimate of their time; each then reports the units of work it has
// actually finished. The fraction never decreases: a phase that ends early,
// or a plan revised downwards, only moves it on. Reports go to the caller's
// function on the calling thread only, and at most once per thousandth.
//
// A call can also be stopped: the caller's stop function is asked on the
// calling thread as work is reported (at most every few milliseconds),
// and once it says stop every member of a team sees stopped() and leaves
// its share; the phase's owner then unwinds the call (CallStopped).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace vorbr::engine {

enum class Phase { ranking, screening, scoring, searching };
inline constexpr int kPhases = 4;
const char* phase_name(Phase phase);

// The steps of a call in order, each a phase and its estimated seconds
// (call/detection_plan.hpp makes them from the call's sizes).
struct WorkPlan {
  struct Step {
    Phase phase = Phase::ranking;
    double seconds = 0.0;
  };
  std::array<Step, 6> steps{};
  int count = 0;
  void add(Phase phase, double seconds) {
    steps[static_cast<std::size_t>(count++)] = {phase, seconds};
  }
  double seconds_of(Phase phase) const;  // the last step of that phase
};
// Thrown on the calling thread, between phases or after a team has
// finished, once the caller asked the call to stop.
struct CallStopped {};

class Progress {
 public:
  using Callback = void (*)(void* data, const char* phase, double fraction);
  using StopCheck = int (*)(void* data);

  Progress(Callback callback, void* data, const WorkPlan& plan, StopCheck stop = nullptr,
           void* stop_data = nullptr);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether the caller asked to stop: asks its stop function when the last
  // question is a few milliseconds old. Calling thread only.
  bool should_stop();
  // The answer so far, for any member of a team.
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Throws CallStopped when the caller asked to stop. Calling thread only.
  void stop_here() {
    if (should_stop()) throw CallStopped{};
  }

  // Replaces the plan once the sizes are known, before the first report.
  void replan(const WorkPlan& plan) {
    if (step_ < 0) plan_ = plan;
  }

  // Replaces the estimate of the next step of a phase not yet started (say,
  // scoring once the screen has given fewer candidates than its budget).
  void revise(Phase phase, double seconds);

  // The current or next step of this phase has finished `done` of its
  // `total` units; a report for a step already left is dropped. Calling
  // thread only.
  void report(Phase phase, double done, double total);
  void finish(Phase phase) { report(phase, 1, 1); }
  // The whole call is done: its last step at its end, whichever steps a
  // call that ended early left out. Calling thread only.
  void complete();

 private:
  void show(int step, double share);
  Callback callback_;
  void* data_;
  StopCheck stop_;
  void* stop_data_;
  std::chrono::steady_clock::time_point asked_{};
  std::atomic<bool> stopped_{false};
  WorkPlan plan_;
  int step_ = -1;  // the step reported last
  double last_ = -1.0;
};

// A null reporter is allowed everywhere and costs nothing.
inline void report(Progress* p, Phase phase, double done, double total) {
  if (p != nullptr) p->report(phase, done, total);
}
inline bool stopped(const Progress* p) { return p != nullptr && p->stopped(); }

}  // namespace vorbr::engine
