// Choosing the number of change points k from the least total costs C_k
// with a per-change penalty beta: k minimises C_k + k * beta, the smallest
// k on ties. The choice and the penalty ranges of the path come from one
// set of figures, so they always agree:
//   low_k  = max over j > k of (C_k - C_j) / (j - k)   (0 when no j > k is
//            reachable), the least penalty at which k beats every larger j;
//   the penalty picks the smallest k with low_k <= beta, so k is picked
//   exactly for beta in [low_k, high_k), high_k = min over j < k of low_j
//   (+infinity for k = 0). That range is empty (reported NaN, NaN) for the
//   points off the lower convex hull of (k, C_k).
#pragma once

#include <vector>

namespace vorbr::engine {

struct PenaltyRange {
  double low, high;  // NaN, NaN when no penalty picks k
};

class PenaltyPath {
 public:
  // total[k] = C_k, +infinity where no segmentation has k change points.
  explicit PenaltyPath(const std::vector<double>& total);

  // The k that penalty (>= 0) picks.
  int pick(double penalty) const;
  PenaltyRange range(int k) const;

 private:
  std::vector<double> low_;  // +infinity for unreachable k
};

}  // namespace vorbr::engine
