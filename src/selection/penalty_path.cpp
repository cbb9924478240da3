/*
 * Reduces the costs once, in the constructor, to one threshold per k, in time quadratic in their
 * number; pick and range then only scan those thresholds.
 */
#include "selection/penalty_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorbr::engine {

namespace {
constexpr double infinity = std::numeric_limits<double>::infinity();
}

PenaltyPath::PenaltyPath(const std::vector<double>& total) : low_(total.size(), infinity) {
  const int count = static_cast<int>(total.size());
  for (int k = 0; k < count; ++k) {
    if (std::isinf(total[k])) continue;
    double low = 0.0;  // penalties are never negative
    // Costs 10, 4, 3 give thresholds 6, 1, 0: a penalty of 2 picks k = 1, whose range is [1, 6).
    for (int j = k + 1; j < count; ++j)
      if (!std::isinf(total[j])) low = std::max(low, (total[k] - total[j]) / (j - k));
    low_[k] = low;
  }
}

int PenaltyPath::pick(double penalty) const {
  for (int k = 0; k < static_cast<int>(low_.size()); ++k)
    if (low_[k] <= penalty) return k;
  return 0;  // nothing reachable
}

PenaltyRange PenaltyPath::range(int k) const {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double high = infinity;
  for (int j = 0; j < k; ++j) high = std::min(high, low_[j]);
  // An unreachable k holds infinity, which is never below high, so it gets NaN, NaN too.
  if (!(low_[k] < high)) return {nan, nan};
  return {low_[k], high};
}

}  // namespace vorbr::engine
