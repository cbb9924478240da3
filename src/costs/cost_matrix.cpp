#include "costs/cost_matrix.hpp"

#include <algorithm>
#include <vector>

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

std::int64_t scoring_work(const Boundaries& bounds, const ScoringPlan& plan, int group) {
  const auto& pos = bounds.distinct;
  const std::int64_t m = static_cast<std::int64_t>(pos.size());
  if (plan.walk == Walk::by_length) return std::max<std::int64_t>(m * (m - 1) / 2, 1);
  std::int64_t work = 0;
  for (const ScoringUnit& u : plan.units) {
    const std::int64_t last = std::min<std::int64_t>(u.first_end + group, m) - 1;
    work += std::max<std::int64_t>(pos[static_cast<std::size_t>(last)] - pos[u.start], 1);
  }
  return std::max<std::int64_t>(work, 1);
}

std::int64_t scoring_units(std::int64_t distinct_positions, int group) {
  std::int64_t units = 0;
  for (std::int64_t ends = distinct_positions - 1; ends > 0; --ends)  // of each start
    units += (ends + group - 1) / group;
  return units;
}

// A unit's cost, roughly: every member walks the whole grid (level counts,
// terms, sums: about a nanosecond a point) and makes 2E levels (about half
// a nanosecond each), so a stretch of E observations costs about n + E.
ScoringPlan plan_scoring(const Boundaries& bounds, int n, int group) {
  const auto& pos = bounds.distinct;
  const std::int64_t m = static_cast<std::int64_t>(pos.size());
  ScoringPlan plan{walk_for(m, n), {}, {}};
  if (plan.walk == Walk::by_length) {
    plan.lengths.resize(n);
    for (int e = 1; e <= n; ++e) plan.lengths[e - 1] = e;
    return plan;
  }
  std::vector<std::int64_t> through(static_cast<std::size_t>(m) + 1, 0);  // sums of positions
  for (std::int64_t j = 0; j < m; ++j) through[j + 1] = through[j] + pos[j];
  auto cost = [&](const ScoringUnit& u) {
    const std::int64_t members = std::min<std::int64_t>(group, m - u.first_end);
    return members * (n - pos[u.start]) + (through[u.first_end + members] - through[u.first_end]);
  };
  plan.units.reserve(static_cast<std::size_t>(scoring_units(m, group)));
  for (std::int32_t i = 0; i < m; ++i)
    for (std::int32_t j0 = i + 1; j0 < m; j0 += group) plan.units.push_back({i, j0});
  // Equal costs keep the units' own order (and need no scratch to sort).
  std::sort(plan.units.begin(), plan.units.end(), [&](const ScoringUnit& a, const ScoringUnit& b) {
    const std::int64_t ca = cost(a), cb = cost(b);
    if (ca != cb) return ca > cb;
    return a.start != b.start ? a.start < b.start : a.first_end < b.first_end;
  });
  return plan;
}

}  // namespace vorbr::engine
