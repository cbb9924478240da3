#include "cost_matrix.hpp"

#include <algorithm>

namespace vorbr::engine {

// By length when the pairs of distinct positions outnumber 4n: there are
// at most n lengths, so lengths then recur (four pairs a length on average)
// and scoring by length computes each length's levels once and rescores
// neighbours incrementally. Below it most lengths occur once, and scoring
// from each start costs the same per pair with scratch that does not grow
// with n.
Walk walk_for(std::int64_t distinct_positions, std::int64_t n) {
  const std::int64_t m = distinct_positions;
  return m * (m - 1) / 2 > 4 * n ? Walk::by_length : Walk::by_start;
}

ScoringPlan plan_scoring(const Boundaries& bounds, int n) {
  ScoringPlan plan{walk_for(static_cast<std::int64_t>(bounds.distinct.size()), n), {}};
  if (plan.walk == Walk::by_length) {
    plan.lengths.resize(n);
    for (int e = 1; e <= n; ++e) plan.lengths[e - 1] = e;
  }
  return plan;
}

}  // namespace vorbr::engine
