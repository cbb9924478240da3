#include "cost_matrix.hpp"

#include <algorithm>

namespace vorbr::engine {

// Every length 1..n when the pairs of distinct positions outnumber 4n:
// then one rebuild per length plus the one- and two-observation shifts
// (about 4 n^2 grid points for dense positions) costs less than a full
// grid per pair. Otherwise each pair is scored from its start.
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
