#include "cost_matrix.hpp"

#include <algorithm>

namespace vorbr::engine {

// By length when the pairs of distinct positions outnumber 4n: there are
// at most n lengths, so lengths then recur (four pairs a length on average)
// and scoring by length computes each length's levels once and rescores
// neighbours incrementally. Below it most lengths occur once, and scoring
// from each start costs the same per pair with scratch that does not grow
// with n.
ScoringPlan plan_scoring(const Boundaries& bounds, int n) {
  const std::int64_t m = static_cast<std::int64_t>(bounds.distinct.size());
  ScoringPlan plan{Walk::by_start, {}};
  if (m * (m - 1) / 2 > 4 * static_cast<std::int64_t>(n)) {
    plan.walk = Walk::by_length;
    plan.lengths.resize(n);
    for (int e = 1; e <= n; ++e) plan.lengths[e - 1] = e;
  }
  return plan;
}

}  // namespace vorbr::engine
