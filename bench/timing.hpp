// Wall-clock timing and medians shared by the benchmarks that print figures.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace vorbr_bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The seconds a call spends scoring, from its progress reports: pass
// phase_heard as the call's progress callback and a PhaseClock as its
// data. since_change is when the phase last changed.
struct PhaseClock {
  std::string phase;
  Clock::time_point since_change = Clock::now();
  double scoring = 0;
  double screening = 0;  // both screens, the first and the one at every scale
};

inline void phase_heard(void* data, const char* phase, double) {
  auto* c = static_cast<PhaseClock*>(data);
  if (c->phase == phase) return;
  if (c->phase == "scoring") c->scoring += since(c->since_change);
  if (c->phase == "screening") c->screening += since(c->since_change);
  c->phase = phase;
  c->since_change = Clock::now();
}

}  // namespace vorbr_bench
