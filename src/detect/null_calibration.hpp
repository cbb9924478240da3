// The per-change penalty calibrated on change-free data. With
// T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / (K * phi), where C_K is
// the least total cost with K change points and phi the serial-dependence
// factor of the series, the penalty is the (1 - alpha) quantile of T over
// series with no change; a series then gets a change point exactly when the
// selection with per-change penalty (penalty * phi) picks K > 0.
#pragma once

#include <string>

#include "candidate_rule.hpp"

namespace vorbr::engine {

struct NullPenalty {
  double per_change = 0.0;         // before the dependence factor
  double monte_carlo_error = 0.0;  // of the quantile, on the penalty's scale
  std::string source;              // says where the figure comes from
};

NullPenalty calibrated_penalty(int n, const CandidateRule& rule, int min_size, double alpha);

}  // namespace vorbr::engine
