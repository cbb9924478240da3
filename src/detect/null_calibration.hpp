// The per-change penalty calibrated on change-free data. With
// T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / (K * phi), where C_K is
// the least total cost with K change points and phi the serial-dependence
// factor of the series, the penalty is the (1 - alpha) quantile of T over
// series with no change; a series then gets a change point exactly when the
// selection with per-change penalty (penalty * phi) picks K > 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "candidate_rule.hpp"

namespace vorbr::engine {

struct NullPenalty {
  double per_change = 0.0;         // before the dependence factor
  double monte_carlo_error = 0.0;  // of the quantile, on the penalty's scale
  std::string source;              // says where the figure comes from
};

NullPenalty calibrated_penalty(int n, const CandidateRule& rule, int min_size, double alpha);

// Most change points the statistic looks at.
inline constexpr int null_statistic_changes = 9;

// T from the least total costs C_0, C_1, ... (total[k]; +infinity where no
// segmentation has k) and the dependence factor. The selection and the
// calibration both use this, so that "a change iff T > penalty" holds to
// the last bit.
inline double null_statistic(const std::vector<double>& total, double factor) {
  double t = 0.0;
  const std::size_t last = std::min<std::size_t>(null_statistic_changes, total.size() - 1);
  for (std::size_t k = 1; k <= last; ++k)
    t = std::max(t, (total[0] - total[k]) / (static_cast<double>(k) * factor));
  return t;
}

}  // namespace vorbr::engine
