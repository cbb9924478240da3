/*
 * Turns the units a phase has finished into a fraction of the whole plan's seconds, and polls the
 * caller's stop function on the way, even when there is no callback. A report looks for its phase
 * from the current step onwards, and the step and fraction last shown keep the progress from going
 * back.
 */
#include "run/progress.hpp"

#include <algorithm>
#include <cmath>

namespace vorbr::engine {

const char* phase_name(Phase phase) {
  switch (phase) {
    case Phase::ranking:
      return "ranking";
    case Phase::screening:
      return "screening";
    case Phase::scoring:
      return "scoring";
    case Phase::searching:
      return "searching";
  }
  return "";
}

// Each match overwrites the one before, so a phase planned twice gives its later step; an
// unplanned one gives 0.
double WorkPlan::seconds_of(Phase phase) const {
  double s = 0;
  for (int k = 0; k < count; ++k)
    if (steps[static_cast<std::size_t>(k)].phase == phase)
      s = steps[static_cast<std::size_t>(k)].seconds;
  return s;
}

Progress::Progress(Callback callback, void* data, const WorkPlan& plan, StopCheck stop,
                   void* stop_data)
    : callback_(callback), data_(data), stop_(stop), stop_data_(stop_data), plan_(plan) {}

bool Progress::should_stop() {
  // Once given, a stop is final: the function is not asked again.
  if (stop_ == nullptr || stopped()) return stopped();
  // Often enough that a stop takes effect at once to a person, seldom
  // enough that a host's check (taking its interpreter's lock, say) costs
  // nothing beside the work.
  constexpr auto interval = std::chrono::milliseconds(5);
  const auto now = std::chrono::steady_clock::now();
  if (now - asked_ < interval) return false;
  asked_ = now;
  if (stop_(stop_data_) != 0) stopped_.store(true, std::memory_order_relaxed);
  return stopped();
}

void Progress::revise(Phase phase, double seconds) {
  // Only steps after the one last reported can change; before any report step_ is -1 and the
  // search starts at 0.
  for (int k = std::max(step_ + 1, 0); k < plan_.count; ++k) {
    auto& s = plan_.steps[static_cast<std::size_t>(k)];
    if (s.phase != phase) continue;
    s.seconds = std::max(seconds, 0.0);
    return;
  }
}

void Progress::report(Phase phase, double done, double total) {
  should_stop();
  if (callback_ == nullptr) return;
  int k = std::max(step_, 0);
  while (k < plan_.count && plan_.steps[static_cast<std::size_t>(k)].phase != phase) ++k;
  if (k == plan_.count) return;  // not planned, or a step already left
  show(k, total > 0 ? std::clamp(done / total, 0.0, 1.0) : 1.0);
}

void Progress::complete() {
  should_stop();
  if (callback_ == nullptr || plan_.count == 0) return;
  show(plan_.count - 1, 1.0);
}

void Progress::show(int k, double share) {
  double before = 0, all = 0;
  for (int q = 0; q < plan_.count; ++q) {
    all += plan_.steps[static_cast<std::size_t>(q)].seconds;
    if (q < k) before += plan_.steps[static_cast<std::size_t>(q)].seconds;
  }
  // Steps of 2, 6 and 2 seconds with the second half done give (2 + 0.5 * 6) / 10 = 0.5.
  const double fraction =
      all > 0
          ? std::clamp((before + share * plan_.steps[static_cast<std::size_t>(k)].seconds) / all,
                       0.0, 1.0)
          : 1.0;
  const double shown = std::max(fraction, last_);
  const bool new_step = k != step_;
  // After 0.5, the same step at 0.5004 is dropped and at 0.502 shown; a new step, or first
  // reaching 1.0, is shown however small the gain.
  if (!new_step && shown < last_ + 1e-3 && !(shown == 1.0 && last_ < 1.0)) return;
  step_ = k;
  last_ = shown;
  callback_(data_, phase_name(plan_.steps[static_cast<std::size_t>(k)].phase), shown);
}

}  // namespace vorbr::engine
