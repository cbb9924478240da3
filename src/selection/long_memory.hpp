// Dependence that an AR(1) does not describe, from the ranks within the
// segments of an answer. The calibrated penalty holds for AR(1) noise at
// the series' lag-one rank autocorrelation; long memory (autocorrelations
// that decay like a power of the lag, as in fractionally integrated noise)
// wanders further on long series than any AR(1) row allows, and gets
// changes that are only that memory. This check compares the rank
// autocorrelations at lags where the AR(1) at the estimate has died out
// with what it leaves there, and the answer says so when they stay above.
#pragma once

#include <vector>

namespace vorbr::engine {

struct LongMemoryCheck {
  bool checked = false;  // false: too short, or nothing to compare
  int first_lag = 0;     // the lags compared, first_lag..last_lag
  int last_lag = 0;
  double excess = 0.0;  // mean over those lags of (r_k - the AR(1)'s), pooled within segments
  double z = 0.0;       // excess over its sd under the AR(1)
  bool fires = false;   // z above long_memory_z
};

// Series shorter than this are not checked: too few far lags.
inline constexpr int long_memory_min_n = 100;
// Lags compared: from where the AR(1) at the estimate falls below
// long_memory_lag_floor, as many as long_memory_lags, all within a fifth
// of the series.
inline constexpr int long_memory_lags = 32;
inline constexpr int long_memory_least_lags = 8;
inline constexpr double long_memory_lag_floor = 0.05;
// The z beyond which the answer is flagged. The excess is near normal
// under an AR(1) and biased below zero there (each segment's own mean), so
// a one-sided 3.5 keeps AR(1) and independent series almost free of the note
// (the dependence benchmark measures the rate).
inline constexpr double long_memory_z = 3.5;

// rnk[1..n]: the ranks; change_points: the answer's (1-based first
// observations of new segments, ascending); rho: the lag-one rank
// autocorrelation within those segments, unclamped. The r_k are pooled as
// the lag-one estimate is: sum over segments of sum_t (R_t - m)(R_{t-k} - m)
// over sum over segments of sum_t (R_t - m)^2, m the segment's mean. Under
// a Gaussian AR(1) with coefficient a = 2 sin(pi rho / 6) the rank
// autocorrelation at lag k is (6 / pi) asin(a^k / 2), and (Bartlett) the
// mean of the r_k over M far lags has sd ((1 + a) / (1 - a)) / sqrt(N M),
// N the observations. One pass a lag, each in a fixed order, the lags
// shared among up to `threads`: the same bits on any machine and thread
// count.
LongMemoryCheck check_long_memory(const int* rnk, int n, const std::vector<int>& change_points,
                                  double rho, int threads = 1);

}  // namespace vorbr::engine

#include "selection/library_selection.hpp"

namespace vorbr::engine {

// A calibrated answer (alpha) whose segments hold dependence beyond an
// AR(1)'s gets the note in its penalty source, once, whichever interface
// asked; a series already said to wander is not flagged twice.
void note_long_memory(const SeriesFacts& series, const SelectionOptions& options, Detection& d);

}  // namespace vorbr::engine
